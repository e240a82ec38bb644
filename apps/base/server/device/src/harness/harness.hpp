#pragma once

// The spine of the service: validates the settings, builds the pools and managers, runs the main
// loop until a signal stops it, and stops everything in order.

#include <string>

#include "config/config.hpp"

namespace asio {
class io_context;
}

namespace morvex::server::device {

class harness {
public:
    // Copies a loaded record in. True when it was taken, or a record was already held.
    bool load(const config& record);
    // One run on the calling thread; returns after shutdown. True when the main loop ran and
    // returned, false on a refusal, an invalid setting or a failed initialisation or start.
    bool run(const std::string& service_name, asio::io_context& main_loop);

    bool is_loaded() const { return is_loaded_; }
    bool is_running() const { return is_running_; }

private:
    bool on_run(const std::string& service_name, asio::io_context& main_loop);

    bool is_loaded_ = false;
    bool is_running_ = false;
    config config_;
};

}  // namespace morvex::server::device
