#pragma once

// The hub emulator (testing/hub_emulator/hub_emulator.py) as a child process: started with a JSON
// description of its hubs, told what to do on its standard input, and watched through the lines
// it prints on its standard output. A thread of its own reads those lines as they come: the
// emulator prints one per request, and a full pipe would stop every hub it serves.

#include <chrono>
#include <cstdint>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace morvex::testing {

class hub_emulator {
public:
    // config: the JSON text of the hubs; prefix: words run before python3 (such as an nsenter
    // into another network namespace). Waits until the emulator says "ready"; throws when it
    // does not within a few seconds.
    explicit hub_emulator(const std::string& config, std::vector<std::string> prefix = {});
    ~hub_emulator();
    hub_emulator(const hub_emulator&) = delete;
    hub_emulator& operator=(const hub_emulator&) = delete;

    // The TCP port of a hub, and the emulator's discovery port (0 when none).
    std::uint16_t tcp_port(const std::string& hub) const;
    std::uint16_t udp_port() const;

    // Sends one command line ("connect a DEV0001").
    void command(const std::string& line);
    // Lines are read as they arrive; kept for callers that poll between steps.
    void pump() {}
    // Every line printed so far.
    std::vector<std::string> lines() const;
    // Forgets the lines seen so far (a long run keeps its memory flat).
    void clear_lines();
    // The lines that start with a prefix, in order.
    std::vector<std::string> lines_starting(const std::string& prefix) const;

private:
    void read_lines();
    void stop();

    int pid_{-1};
    int to_child_{-1};
    int from_child_{-1};
    std::string config_path_;
    mutable std::mutex lines_mutex_;
    std::vector<std::string> lines_;
    std::atomic<bool> stopping_{false};
    std::thread reader_;
};

// The emulator script's path in the source tree.
std::string hub_emulator_script();

}  // namespace morvex::testing
