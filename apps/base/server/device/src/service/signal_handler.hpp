#pragma once

#include <functional>
#include <string>
#include <system_error>

namespace morvex::server::device {

// The line logged for a caught signal: "SIGINT signal caught" and its siblings.
std::string signal_caught_message(int signal_number);

// What the service does when its termination wait completes: logs the error (if any) and the
// signal, calls stop (which releases the work guard and stops the main loop), logs that it is done.
void on_termination_signal(const std::error_code& error, int signal_number, const std::function<void()>& stop);

}  // namespace morvex::server::device
