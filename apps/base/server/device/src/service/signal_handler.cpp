/*
 * Turns a caught termination signal into log lines and calls the stop callback.
 */
#include "service/signal_handler.hpp"

#include <signal.h>

#include <fmt/format.h>

#include "morvex/common/log/log.hpp"

namespace morvex::server::device {

namespace {

struct signal_name {
    int number;
    const char* message;
};

constexpr signal_name known_signals[] = {
    {SIGSEGV, "SIGSEGV signal caught"},
    {SIGTERM, "SIGTERM signal caught"},
    {SIGINT, "SIGINT signal caught"},
};

}  // namespace

// Searches the three known signals; any other number gets a generic line, so 10 gives "signal 10
// caught".
std::string signal_caught_message(int signal_number) {
    for (const auto& known : known_signals) {
        if (known.number == signal_number) {
            return known.message;
        }
    }
    return fmt::format("signal {} caught", signal_number);
}

// An error is only logged: the signal line and the stop call still follow. An empty stop is
// skipped.
void on_termination_signal(const std::error_code& error, int signal_number, const std::function<void()>& stop) {
    if (error) {
        MORVEX_LOG(warning, "signals error: ({})", error.message());
    }
    MORVEX_LOG(warning, "{}", signal_caught_message(signal_number));
    if (stop) {
        stop();
    }
    MORVEX_LOG(warning, "signal handling done");
}

}  // namespace morvex::server::device
