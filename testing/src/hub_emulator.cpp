/*
 * Runs a Python hub emulator as a child process and talks to it over two pipes. Commands go in as
 * lines, and a reader thread splits the child's output into lines kept under a mutex. The
 * constructor writes the configuration to a temporary file, starts the script after an optional
 * command prefix, and waits up to ten seconds for a "ready" line. Ports are then read from lines
 * of the form "tcp <hub> <port>" or "udp <port>". stop asks the child to quit, kills it after
 * about a second, joins the reader and deletes the file.
 */
#include "morvex/testing/hub_emulator.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "morvex/common/utils/profiler.hpp"
#include "morvex/testing/child_process.hpp"

namespace morvex::testing {

std::string hub_emulator_script() { return std::string(MORVEX_SOURCE_DIR) + "/testing/hub_emulator/hub_emulator.py"; }

hub_emulator::hub_emulator(const std::string& config, std::vector<std::string> prefix) {
    char path_template[] = "/tmp/morvex-hubs-XXXXXX";
    // mkstemp creates the file under a unique name, and the ofstream below reopens it by that
    // path.
    const int fd = mkstemp(path_template);
    if (fd < 0) {
        throw std::runtime_error("hub emulator: cannot write its configuration");
    }
    config_path_ = path_template;
    {
        std::ofstream out(config_path_);
        out << config;
    }
    close(fd);

    int in_pipe[2];
    int out_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("hub emulator: pipe failed");
    }
    std::vector<std::string> words = std::move(prefix);
    words.insert(words.end(), {"/usr/bin/python3", "-u", hub_emulator_script(), config_path_});
    pid_ = spawn_program(words, in_pipe[0], out_pipe[1]);
    // The parent closes the child's ends, so the reader gets end-of-file once the emulator exits.
    close(in_pipe[0]);
    close(out_pipe[1]);
    to_child_ = in_pipe[1];
    from_child_ = out_pipe[0];
    // Non-blocking, so a read after poll cannot hang the reader thread.
    fcntl(from_child_, F_SETFL, fcntl(from_child_, F_GETFL) | O_NONBLOCK);
    reader_ = std::thread([this] { read_lines(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (lines_starting("ready").empty()) {
        if (std::chrono::steady_clock::now() > deadline) {
            stop();
            throw std::runtime_error("hub emulator: not ready");
        }
        usleep(10000);
    }
}

hub_emulator::~hub_emulator() { stop(); }

void hub_emulator::stop() {
    if (to_child_ >= 0) {
        const std::string quit = "quit\n";
        (void)!write(to_child_, quit.data(), quit.size());
        close(to_child_);
    }
    if (pid_ > 0) {
        // Up to 50 checks, 20 ms apart, give the child about one second to quit before SIGKILL.
        for (int i = 0; i < 50; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            usleep(20000);
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    to_child_ = -1;
    // The reader polls with a 50 ms timeout, so it sees this flag within about that time and the
    // join returns.
    stopping_ = true;
    if (reader_.joinable()) {
        reader_.join();
    }
    if (from_child_ >= 0) {
        close(from_child_);
        from_child_ = -1;
    }
    std::remove(config_path_.c_str());
}

void hub_emulator::command(const std::string& line) {
    const std::string text = line + "\n";
    if (write(to_child_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        throw std::runtime_error("hub emulator: command not written");
    }
}

void hub_emulator::read_lines() {
    common::set_thread_name("hub emulator output");
    std::string partial;
    char buffer[4096];
    while (!stopping_) {
        pollfd entry{from_child_, POLLIN, 0};
        if (poll(&entry, 1, 50) <= 0) {
            continue;
        }
        const ssize_t got = read(from_child_, buffer, sizeof(buffer));
        if (got == 0) {
            return;  // the emulator has ended
        }
        if (got < 0) {
            continue;
        }
        partial.append(buffer, static_cast<std::size_t>(got));
        std::vector<std::string> complete;
        // Only complete lines are published. For example, "ready\ntc" publishes "ready" and keeps
        // "tc" until more arrives.
        for (auto end = partial.find('\n'); end != std::string::npos; end = partial.find('\n')) {
            complete.push_back(partial.substr(0, end));
            partial.erase(0, end + 1);
        }
        const std::lock_guard lock(lines_mutex_);
        lines_.insert(lines_.end(), complete.begin(), complete.end());
    }
}

std::vector<std::string> hub_emulator::lines() const {
    const std::lock_guard lock(lines_mutex_);
    return lines_;
}

void hub_emulator::clear_lines() {
    const std::lock_guard lock(lines_mutex_);
    lines_.clear();
    lines_.shrink_to_fit();
}

std::vector<std::string> hub_emulator::lines_starting(const std::string& prefix) const {
    const std::lock_guard lock(lines_mutex_);
    std::vector<std::string> result;
    for (const auto& line : lines_) {
        // rfind starting at position 0 matches only at the start, so this is a prefix test.
        if (line.rfind(prefix, 0) == 0) {
            result.push_back(line);
        }
    }
    return result;
}

std::uint16_t hub_emulator::tcp_port(const std::string& hub) const {
    for (const auto& line : lines_starting("tcp " + hub + " ")) {
        // The first matching line decides, and its last word is the port.
        return static_cast<std::uint16_t>(std::stoi(line.substr(line.rfind(' ') + 1)));
    }
    throw std::runtime_error("hub emulator: no hub " + hub);
}

std::uint16_t hub_emulator::udp_port() const {
    for (const auto& line : lines_starting("udp ")) {
        return static_cast<std::uint16_t>(std::stoi(line.substr(4)));
    }
    // 0 means no udp line has been seen.
    return 0;
}

}  // namespace morvex::testing
