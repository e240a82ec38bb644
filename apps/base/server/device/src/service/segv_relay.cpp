#include "service/segv_relay.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morvex::server::device::segv_relay {

namespace {

std::atomic<int> relay_write_end{-1};
struct sigaction previous_action {};

// The pipe is made once and never closed: a handler still running on another thread while the
// relay is uninstalled must not write into a closed descriptor, nor into another file that was
// given its number since.
struct relay_pipe {
    int read_end = -1;
    int write_end = -1;
    int error = 0;
};

const relay_pipe& the_relay_pipe() {
    static const relay_pipe made = [] {
        relay_pipe ends;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            ends.error = errno;
            return ends;
        }
        ends.read_end = fds[0];
        ends.write_end = fds[1];
        return ends;
    }();
    return made;
}

// Bytes a relay before this one left unread would otherwise stop the new one at once.
void drain(int read_end) {
    char bytes[64];
    while (::read(read_end, bytes, sizeof bytes) > 0) {
    }
}

// The stack the handler runs on, so that it runs even when the fault is a stack overflow. Kept
// for the life of the process: a signal may still arrive on it while the relay is uninstalled.
constexpr std::size_t alternate_stack_size = 64 * 1024;
alignas(16) char alternate_stack[alternate_stack_size];

// Gives the calling thread the alternate stack unless it has one already (a sanitizer's).
void ensure_alternate_stack() {
    stack_t current {};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) {
        return;
    }
    stack_t ours {};
    ours.ss_sp = alternate_stack;
    ours.ss_size = sizeof alternate_stack;
    ours.ss_flags = 0;
    ::sigaltstack(&ours, nullptr);
}

void write_text(const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, text, length);
}

// The fault's address in hexadecimal, with nothing but what a signal handler may call.
void report_fault(const void* address) {
    char line[] = "fatal: SIGSEGV, a memory fault at 0x0000000000000000: the process ends\n";
    constexpr const char* digits = "0123456789abcdef";
    auto value = reinterpret_cast<std::uintptr_t>(address);
    char* last_digit = line + std::string_view(line).find("0x") + 17;
    for (int i = 0; i < 16; ++i, value >>= 4) {
        *(last_digit - i) = digits[value & 0xF];
    }
    write_text(line);
}

void on_segv(int signal_number, siginfo_t* info, void*) {
    const int saved_errno = errno;
    if (info != nullptr && is_sent_by_process(info->si_code)) {
        const char byte = static_cast<char>(signal_number);
        // A full pipe means a stop is already pending: the extra signal is absorbed.
        [[maybe_unused]] const auto written = ::write(relay_write_end.load(), &byte, 1);
        errno = saved_errno;
        return;
    }
    // A real fault. Returning would run the faulting instruction again: with the disposition we
    // replaced back in place (the default, which ends the process with a core, or a sanitizer's
    // handler, which reports the fault), that second fault ends the process where it happened.
    report_fault(info != nullptr ? info->si_addr : nullptr);
    struct sigaction fallback = previous_action;
    if (fallback.sa_handler == SIG_IGN) {
        fallback.sa_handler = SIG_DFL;
    }
    ::sigaction(SIGSEGV, &fallback, nullptr);
    errno = saved_errno;
}

}  // namespace

int install() {
    const relay_pipe& ends = the_relay_pipe();
    if (ends.read_end < 0) {
        errno = ends.error;
        return -1;
    }
    drain(ends.read_end);
    // The caller owns (and closes) its own descriptor for the read end.
    const int read_end = ::fcntl(ends.read_end, F_DUPFD_CLOEXEC, 0);
    if (read_end < 0) {
        return -1;
    }
    relay_write_end.store(ends.write_end);
    ensure_alternate_stack();
    struct sigaction action {};
    action.sa_sigaction = on_segv;
    action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGSEGV, &action, &previous_action) != 0) {
        const int saved_errno = errno;
        ::close(read_end);
        relay_write_end.store(-1);
        errno = saved_errno;
        return -1;
    }
    return read_end;
}

void uninstall() {
    ::sigaction(SIGSEGV, &previous_action, nullptr);
    relay_write_end.store(-1);
}

}  // namespace morvex::server::device::segv_relay
