#pragma once

#include <memory>
#include <string>
#include <vector>

#include <spdlog/logger.h>

namespace morvex::testing {

// Installs a logger that writes "[level] text" lines into memory for the life of the object,
// and restores the previous logger afterwards.
class log_capture {
public:
    explicit log_capture(spdlog::level::level_enum level = spdlog::level::trace);
    ~log_capture();
    log_capture(const log_capture&) = delete;
    log_capture& operator=(const log_capture&) = delete;

    // Every line written so far, without line ends.
    std::vector<std::string> lines() const;
    // Whether any line contains the text.
    bool contains(const std::string& text) const;
    void clear();
    spdlog::logger& logger() { return *logger_; }

private:
    class memory_sink;
    std::string text() const;

    std::shared_ptr<memory_sink> sink_;
    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<spdlog::logger> previous_;
};

}  // namespace morvex::testing
