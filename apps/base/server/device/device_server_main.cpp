// The morvex-device-service process: names itself after its executable, logs, loads its
// configuration and runs the harness until SIGINT, SIGTERM or a SIGSEGV sent by another process.

#include <signal.h>

#include <string>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <spdlog/logger.h>

#include "config/config.hpp"
#include "harness/harness.hpp"
#include "morvex/common/config.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/common/log/log_setup.hpp"
#include "morvex/common/string/strings.hpp"
#include "service/banner.hpp"
#include "service/signal_handler.hpp"
#include "service/termination_signals.hpp"

namespace {

// The main event loop carries only the signal wait; the work guard keeps it running until then.
asio::io_context main_loop;
asio::executor_work_guard<asio::io_context::executor_type> main_work_guard = asio::make_work_guard(main_loop);

constexpr const char* service_name = "morvex-device-service";
constexpr const char* log_pattern = "%^%^[%Y-%m-%d %H:%M:%S.%e] [%l] %v%$%$";
constexpr std::uint64_t log_file_size = 100000000;

// The executable's name without directory and extension; the service's own name when the
// command line is empty.
std::string executable_name(int argc, char* argv[]) {
    if (argc < 1 || argv[0] == nullptr || argv[0][0] == '\0') {
        return service_name;
    }
    return morvex::common::file_stem(argv[0]);
}

void stop_main_loop() {
    main_work_guard.reset();
    main_loop.stop();
}

// Lines written just before the process ends must reach the file.
int finish(int exit_code) {
    if (auto& logger = morvex::common::get_logger()) {
        logger->flush();
    }
    return exit_code;
}

}  // namespace

int main(int argc, char* argv[]) {
    using namespace morvex::server::device;
    // A closed standard output or peer is an error for the writer to handle, never a death.
    ::signal(SIGPIPE, SIG_IGN);
    const std::string name = executable_name(argc, argv);
    std::string log_file;
    if (!morvex::common::logs_init(name, log_pattern, true, log_file_size, true, log_file)) {
        MORVEX_LOG(warning, "failed to initialize logging: exiting");
        return 1;
    }
    log_banner(name);

    termination_signals signals(main_loop);
    signals.async_wait([](const std::error_code& error, int signal_number) {
        on_termination_signal(error, signal_number, stop_main_loop);
    });

    config record;
    morvex::common::load_config(name, true, true, record);

    harness service;
    if (!service.load(record)) {
        MORVEX_LOG(error, "unable to load config into harness");
        return finish(1);
    }
    if (!service.run(service_name, main_loop)) {
        MORVEX_LOG(error, "harness run has finished with error");
        return finish(1);
    }
    MORVEX_LOG(info, "application gracefully exited");
    return finish(0);
}
