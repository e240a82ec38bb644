#pragma once

// Runs the real service binary inside the test's private view and reads what it leaves behind.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "morvex/testing/files.hpp"

namespace morvex::testing {

// The names of the eight pool threads as the operating system shows them.
const std::vector<std::string>& pool_thread_names();

class service_process {
public:
    // Starts binary with the extra arguments; standard output and error go to a file. in_child
    // runs in the new process just before the binary replaces it.
    explicit service_process(const std::string& binary = MORVEX_SERVICE_BINARY,
                             const std::vector<std::string>& arguments = {},
                             const std::function<void()>& in_child = {});
    ~service_process();
    service_process(const service_process&) = delete;
    service_process& operator=(const service_process&) = delete;

    pid_t pid() const { return pid_; }
    // Waits until every pool thread and the HTTP worker exist (every manager has started and the
    // main loop is about to run) or the process has ended; true in the first case.
    bool wait_until_serving();
    // The names of the process's threads, from /proc.
    std::vector<std::string> thread_names() const;
    void send(int signal_number) const;
    // Waits for the end; the exit code, or none when a signal ended it.
    std::optional<int> wait_for_exit();
    int terminating_signal() const { return terminating_signal_; }
    std::string output() const;

private:
    bool reap(bool block);

    pid_t pid_ = -1;
    std::string output_path_;
    bool ended_ = false;
    std::optional<int> exit_code_;
    int terminating_signal_ = 0;
};

// The service binary over a configuration file written just before it starts, waited for until
// it serves.
struct configured_service {
    explicit configured_service(const std::string& config_text);
    // Sends SIGTERM and waits for the end; the exit code, or -1 when a signal ended it.
    int stop();

    std::optional<service_process> process;
    bool serving = false;
};

// Starts, waits until serving, sends SIGTERM and waits for the exit code.
std::optional<int> run_until_serving_then_stop(const std::string& binary = MORVEX_SERVICE_BINARY);

// The messages of the log file (the text after "[MSG] " of each line).
std::vector<std::string> log_messages(const std::string& log_file);
bool has_message(const std::vector<std::string>& messages, const std::string& message);
bool mentions(const std::vector<std::string>& messages, const std::string& text);

inline const std::string config_directory = "/etc/morvex";
inline const std::string log_directory = "/var/log/morvex";
inline const std::string default_config_file = "/etc/morvex/morvex-device-service-config.json";
inline const std::string default_log_file = "/var/log/morvex/morvex-device-service-log.log";

}  // namespace morvex::testing
