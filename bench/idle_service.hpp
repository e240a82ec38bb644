#pragma once

// The service binary of this build tree, started on its defaults (no configuration file), left
// idle and watched from outside through /proc: how often its "sim thread" is switched out (each
// wake-up ends in one) and what share of a core the whole service takes.
//
// Runs only inside scripts/isolate.sh --net (the service writes /etc/morvex and /var/log/morvex).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "morvex/testing/proc_tasks.hpp"

namespace morvex::bench {

// The service's CPU time so far: utime + stime of /proc/<pid>/stat, in seconds.
inline double service_cpu_seconds(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        throw std::runtime_error("no /proc/<pid>/stat for the service");
    }
    // Fields after the command name, counted from 3 (the state): utime is 14, stime 15.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14) {
            ticks += std::stod(field);
        }
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The service, started with no configuration file, so that it writes and runs its defaults;
// stopped with SIGTERM.
class idle_service {
public:
    explicit idle_service(const std::filesystem::path& binary) {
        pid_ = ::fork();
        if (pid_ < 0) {
            throw std::runtime_error("cannot fork the service");
        }
        if (pid_ == 0) {
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~idle_service() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    idle_service(const idle_service&) = delete;
    idle_service& operator=(const idle_service&) = delete;

    int pid() const { return pid_; }
    bool alive() const {
        int status = 0;
        return ::waitpid(pid_, &status, WNOHANG) == 0;
    }
    // The task of the thread named name, once it exists (up to 20 s).
    std::filesystem::path wait_for_thread(const std::string& name) const {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < limit && alive()) {
            if (auto task = testing::task_named(pid_, name)) {
                return *task;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        throw std::runtime_error("the service runs no thread named \"" + name + "\"");
    }

private:
    int pid_ = -1;
};

// Simulated emissions per second the service's configuration file asks for: its devices at its
// publish interval (0 when the simulator is off).
inline double configured_emissions_per_second(const std::filesystem::path& config_file) {
    std::ifstream in(config_file);
    const auto config = nlohmann::json::parse(in, nullptr, false);
    const nlohmann::json::json_pointer at("/service/sim");
    if (!config.is_object() || !config.contains(at) || !config[at].is_object()) {
        return 0;
    }
    const auto& sim = config[at];
    const double publish_ms = sim.value("publish_interval", 0.0);
    const auto devices = sim.value("devices", nlohmann::json::object());
    if (!sim.value("enable", false) || publish_ms <= 0 || !devices.is_object()) {
        return 0;
    }
    return static_cast<double>(devices.size()) * 1000.0 / publish_ms;
}

}  // namespace morvex::bench
