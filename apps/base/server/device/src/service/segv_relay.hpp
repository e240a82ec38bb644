#pragma once

// Our own SIGSEGV disposition: a SIGSEGV sent by a process is relayed as one byte on a pipe; a
// real fault is reported on standard error and then crashes the process with the disposition
// that was in place before (the default action, or a sanitizer's report). The handler runs on an
// alternate signal stack, so a stack overflow of the installing thread is reported too.

namespace morvex::server::device::segv_relay {

// Installs the handler (and the calling thread's alternate stack) and returns the read end of
// the relay pipe (non-blocking, close-on-exec), or -1 with the reason in errno. Only one relay
// exists at a time.
int install();

// Restores the disposition that install replaced; the relay's pipe stays open for a handler that
// may still be running. The read end install returned belongs to the caller.
void uninstall();

// Whether a SIGSEGV with this si_code was sent by a process rather than raised by a fault.
constexpr bool is_sent_by_process(int si_code) { return si_code <= 0; }

}  // namespace morvex::server::device::segv_relay
