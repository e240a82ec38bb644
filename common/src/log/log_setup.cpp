#include "morvex/common/log/log_setup.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>
#include <vector>

#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include "log/log_flusher.hpp"
#include "morvex/common/log/log.hpp"

namespace morvex::common {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t rotated_files = 3;

// Set once the logger is in place; never cleared.
bool initialized = false;

void report_failure(const std::string& what, const std::string& path, const std::string& reason) {
    std::cout << "Error: Unable to create " << what << ": " << path << " (" << reason << ")" << std::endl;
}

// The log directory: system-wide, under HOME, or in the temporary directory without HOME.
std::optional<fs::path> log_directory(bool system_wide) {
    if (system_wide) {
        return fs::path("/var/log/morvex");
    }
    if (const char* home = std::getenv("HOME")) {
        return fs::path(home) / ".local" / "share" / "Morvex";
    }
    std::error_code error;
    const fs::path temp = fs::temp_directory_path(error);
    if (error) {
        report_failure("log directory", "Morvex in the temporary directory", error.message());
        return std::nullopt;
    }
    return temp / "Morvex";
}

// Creates the directory with its parents when it is missing; an existing path is used as it is.
bool ensure_directory(const fs::path& directory) {
    std::error_code error;
    const bool exists = fs::exists(directory, error);
    if (!error && !exists) {
        fs::create_directories(directory, error);
    }
    if (error) {
        report_failure("log directory", directory.string(), error.message());
        return false;
    }
    return true;
}

// The log file is no business of a program this process starts: its descriptor closes on exec,
// also after each rotation reopens it.
void close_on_exec(const spdlog::filename_t& file, std::FILE* stream) {
    const int fd = ::fileno(stream);
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags == -1 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == -1) {
        throw spdlog::spdlog_ex("cannot make the log file close on exec: " + file, errno);
    }
}

std::shared_ptr<spdlog::logger> make_logger(const std::string& file, bool console, std::uint64_t max_file_size) {
    spdlog::file_event_handlers handlers;
    handlers.after_open = close_on_exec;
    std::vector<spdlog::sink_ptr> sinks;
    sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink<std::mutex>>(file, max_file_size, rotated_files,
                                                                                    false, handlers));
    if (console) {
        sinks.push_back(std::make_shared<spdlog::sinks::ansicolor_stdout_sink<spdlog::details::console_mutex>>(
            spdlog::color_mode::automatic));
    }
    return std::make_shared<spdlog::logger>("morvex", sinks.begin(), sinks.end());
}

void install_logger(const std::string& file, const std::string& pattern, bool console, std::uint64_t max_file_size) {
    auto& holder = get_logger();
    holder = make_logger(file, console, max_file_size);
    holder->set_pattern(pattern, spdlog::pattern_time_type::local);
    holder->set_level(spdlog::level::info);
    // The lines that say why a process died must not wait for the next periodic flush.
    holder->flush_on(spdlog::level::err);
    spdlog::set_default_logger(holder);
    detail::start_log_flusher(holder);
}

}  // namespace

bool logs_init(const std::string& app_name, const std::string& pattern, bool console, std::uint64_t max_file_size,
               bool system_wide, std::string& log_file) {
    if (initialized) {
        return true;
    }
    const auto directory = log_directory(system_wide);
    if (!directory || !ensure_directory(*directory)) {
        return false;
    }
    const std::string file = (*directory / (app_name + "-log.log")).string();
    log_file = file;
    try {
        install_logger(file, pattern, console, max_file_size);
        initialized = true;
        MORVEX_LOG(info, "=============================================================");
        MORVEX_LOG(info, "logs initialized using log app file({})", file);
    } catch (const std::exception& error) {
        report_failure("log file", file, error.what());
        return false;
    }
    return true;
}

}  // namespace morvex::common
