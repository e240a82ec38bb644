#include "service/segv_relay.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace morvex::server::device::segv_relay {

namespace {

std::atomic<int> relay_write_end{-1};
struct sigaction previous_action {};

void on_segv(int signal_number, siginfo_t* info, void*) {
    if (info != nullptr && is_sent_by_process(info->si_code)) {
        const int saved_errno = errno;
        const char byte = static_cast<char>(signal_number);
        // A full pipe means a stop is already pending: the extra signal is absorbed.
        [[maybe_unused]] const auto written = ::write(relay_write_end.load(), &byte, 1);
        errno = saved_errno;
        return;
    }
    // A real fault: returning would run the faulting instruction again, forever.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGSEGV, &fallback, nullptr);
    ::raise(SIGSEGV);
}

}  // namespace

int install() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return -1;
    }
    relay_write_end.store(ends[1]);
    struct sigaction action {};
    action.sa_sigaction = on_segv;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGSEGV, &action, &previous_action) != 0) {
        const int saved_errno = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        relay_write_end.store(-1);
        errno = saved_errno;
        return -1;
    }
    return ends[0];
}

void uninstall() {
    ::sigaction(SIGSEGV, &previous_action, nullptr);
    const int write_end = relay_write_end.exchange(-1);
    if (write_end >= 0) {
        ::close(write_end);
    }
}

}  // namespace morvex::server::device::segv_relay
