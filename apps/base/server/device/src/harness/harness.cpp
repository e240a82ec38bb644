/*
 * Holds a copy of the loaded configuration and runs the service on it: load accepts a record only
 * when it is marked loaded, run needs a prior load and allows one run at a time, and on_run
 * applies the log flags, validates, builds and starts the managers, then blocks in the main loop
 * until it stops.
 */
#include "harness/harness.hpp"

#include <asio/io_context.hpp>

#include "harness/default_units.hpp"
#include "harness/managers.hpp"
#include "harness/thread_pools.hpp"
#include "harness/validation.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/common/log/log_setup.hpp"
#include "morvex/common/utils/scope_guard.hpp"

namespace morvex::server::device {

bool harness::load(const config& record) {
    if (is_loaded_) {
        MORVEX_LOG(warning, "config is already loaded: skipping...");
        // A second load keeps the first record and still reports success.
        return true;
    }
    if (!record.is_loaded) {
        MORVEX_LOG(warning, "unloaded config({}) provided: skipping...", record.to_string());
        return false;
    }
    config_ = record;
    is_loaded_ = true;
    return true;
}

bool harness::run(const std::string& service_name, asio::io_context& main_loop) {
    if (is_running_) {
        MORVEX_LOG(warning, "harness is already running: skipping...");
        return false;
    }
    if (!is_loaded_) {
        MORVEX_LOG(warning, "config not already loaded: skipping...");
        return false;
    }
    is_running_ = true;
    if (!on_run(service_name, main_loop)) {
        MORVEX_LOG(warning, "on_run failed");
        // Cleared on failure so run may be tried again; after a successful run it stays set, so
        // later calls are refused.
        is_running_ = false;
        return false;
    }
    MORVEX_LOG(info, "harness run finished");
    return true;
}

bool harness::on_run(const std::string& service_name, asio::io_context& main_loop) {
    common::logs_enable_debug(config_.logs_enable_debug);
    common::logs_enable_trace(config_.logs_enable_trace);
    if (!validate(config_)) {
        return false;
    }
    // The ten default unit names become unit codes here, in category order, for the vault.
    const default_units units = parse_default_units(config_);

    thread_pools pools;
    managers all = create_managers(config_, pools, service_name);

    // From here on every way out stops the managers and joins the pools.
    common::scope_guard exit_guard({}, [&all, &pools] { stop_managers(all, pools); });
    exit_guard.enter();
    bool served = false;
    try {
        // Managers start only after all have initialised; on either failure the loop never runs
        // and served stays false.
        served = init_managers(all, units) && start_managers(all);
        if (served) {
            main_loop.run();
        }
    } catch (...) {
        // The stop runs before release on this thrown path too, and the exception then goes on to
        // the caller.
        exit_guard.exit();
        release_managers(all);
        throw;
    }
    exit_guard.exit();
    release_managers(all);
    return served;
}

}  // namespace morvex::server::device
