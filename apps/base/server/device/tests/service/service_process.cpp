/*
 * Starts the service binary as a child process with its standard output and error sent to a
 * temporary file, follows it until it ends, and reads what it leaves behind: thread names from
 * /proc, the captured output and the log's messages. The constructor forks and execs. reap records
 * the exit code or the terminating signal only once, and wait_until_serving, wait_for_exit and the
 * destructor all go through it. The destructor kills a child that has not been reaped and removes
 * the output file. configured_service writes the configuration before it starts the process, and
 * run_until_serving_then_stop runs start, wait, SIGTERM and exit in that order.
 */
#include "service/service_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "morvex/testing/eventually.hpp"

namespace morvex::testing {

const std::vector<std::string>& pool_thread_names() {
    // Each name here is at most 15 characters, the length the kernel keeps for a thread's comm, so
    // the longer names appear already cut.
    static const std::vector<std::string> names{"veskonet thread", "usb execution t", "usb detection t",
                                                "vault Json thre", "sleep thread",    "mqtt thread",
                                                "ws thread",       "sim thread"};
    return names;
}

service_process::service_process(const std::string& binary, const std::vector<std::string>& arguments,
                                 const std::function<void()>& in_child) {
    // mkstemp replaces the trailing XXXXXX in place and opens the file, so pattern holds the real
    // path once the call returns.
    char pattern[] = "/tmp/morvex-service-output.XXXXXX";
    const int output = ::mkstemp(pattern);
    output_path_ = pattern;
    // The child inherits the open descriptor. The parent closes its own copy after the fork, while
    // the child keeps it as its standard output and error.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(output, STDOUT_FILENO);
        ::dup2(output, STDERR_FILENO);
        // execv takes char* const[], hence the const_casts. The array needs the binary as argv[0]
        // and a final nullptr.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(binary.c_str()));
        for (const auto& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        // The streams are already redirected by this point, so anything in_child prints also ends
        // up in the output file.
        if (in_child) {
            in_child();
        }
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(output);
}

service_process::~service_process() {
    // pid_ stays -1 when the fork failed. A child that is still running gets SIGKILL and then a
    // blocking reap, so no zombie is left behind.
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
    std::filesystem::remove(output_path_);
}

bool service_process::reap(bool block) {
    // A reaped pid cannot be waited for a second time, so the first result is cached and every
    // later call returns true.
    if (ended_) {
        return true;
    }
    int status = 0;
    const pid_t result = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    // With WNOHANG, waitpid returns 0 while the child is still running and -1 on error. Either way
    // ended_ stays false.
    if (result != pid_) {
        return false;
    }
    ended_ = true;
    // A normal exit fills exit_code_. A death by signal leaves it empty and records the signal,
    // which is why wait_for_exit then returns no value.
    if (WIFEXITED(status)) {
        exit_code_ = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        terminating_signal_ = WTERMSIG(status);
    }
    return true;
}

std::vector<std::string> service_process::thread_names() const {
    std::vector<std::string> names;
    // Uses the error_code overload, so a process whose /proc entry has already gone yields no
    // names instead of throwing.
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        // A thread that exits between the listing and the read gives a failed getline, and that
        // thread is skipped.
        if (std::getline(comm, name)) {
            names.push_back(name);
        }
    }
    return names;
}

bool service_process::wait_until_serving() {
    bool serving = false;
    // Bounded only so that a broken build ends the test instead of hanging it.
    eventually(
        [&] {
            // Once the process has ended, polling stops with serving still false. That value was
            // set by an earlier pass whose check failed.
            if (reap(false)) {
                return true;
            }
            const auto names = thread_names();
            const auto running = [&names](const std::string& n) {
                return std::find(names.begin(), names.end(), n) != names.end();
            };
            // The HTTP server starts last of all, with its worker thread: after it no thread is
            // created, so a signal sent from here on meets a process whose threads are all set up.
            serving =
                std::all_of(pool_thread_names().begin(), pool_thread_names().end(), running) && running("http worker");
            return serving;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(20));
    return serving;
}

void service_process::send(int signal_number) const { ::kill(pid_, signal_number); }

std::optional<int> service_process::wait_for_exit() {
    // Blocks until the child ends. The result is empty when a signal ended the child.
    reap(true);
    return exit_code_;
}

std::string service_process::output() const { return read_text(output_path_); }

configured_service::configured_service(const std::string& config_text) {
    write_text(default_config_file, config_text);
    // The process starts only after the configuration file is written, so its first read sees
    // config_text.
    process.emplace();
    serving = process->wait_until_serving();
}

int configured_service::stop() {
    process->send(SIGTERM);
    return process->wait_for_exit().value_or(-1);
}

std::optional<int> run_until_serving_then_stop(const std::string& binary) {
    service_process service(binary);
    // When the service is not serving, no SIGTERM is sent. The result is whatever exit the process
    // comes to on its own.
    if (!service.wait_until_serving()) {
        return service.wait_for_exit();
    }
    service.send(SIGTERM);
    return service.wait_for_exit();
}

std::vector<std::string> log_messages(const std::string& log_file) {
    std::vector<std::string> messages;
    std::istringstream in(read_text(log_file));
    const std::string marker = "[MSG] ";
    for (std::string line; std::getline(in, line);) {
        // A line without the marker is kept whole. For example, "x [MSG] hello" gives "hello", and
        // "plain" gives "plain".
        const auto at = line.find(marker);
        messages.push_back(at == std::string::npos ? line : line.substr(at + marker.size()));
    }
    return messages;
}

// Matches only a whole message; mentions below matches any substring.
bool has_message(const std::vector<std::string>& messages, const std::string& message) {
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

bool mentions(const std::vector<std::string>& messages, const std::string& text) {
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& m) { return m.find(text) != std::string::npos; });
}

}  // namespace morvex::testing
