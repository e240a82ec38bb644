/*
 * Reads a JSON file through read_file_content and parse_bounded, and writes one as a dump indented
 * by four spaces. The log_failures mode decides which read and parse failures are logged:
 * except_missing stays silent only when the file does not exist. Each failure returns false.
 */
#include <nlohmann/json.hpp>

#include "json/bounded_parse.hpp"
#include "morvex/common/fs/files.hpp"
#include "morvex/common/json/document.hpp"
#include "morvex/common/log/log.hpp"

namespace morvex::common::json {
namespace {

bool read_failure_is_told(const std::filesystem::path& path, log_failures mode) {
    if (mode != log_failures::except_missing) {
        // all logs every failure and none logs nothing.
        return mode == log_failures::all;
    }
    std::error_code error;
    // status reports not_found only for a path that is absent. Any other failure to read the
    // status is still logged.
    return std::filesystem::status(path, error).type() != std::filesystem::file_type::not_found;
}

}  // namespace

bool read_file(const std::filesystem::path& path, nlohmann::json& out, log_failures mode, std::size_t max_size) {
    std::string content;
    if (!read_file_content(path, content, mode, max_size)) {
        if (read_failure_is_told(path, mode)) {
            MORVEX_LOG(warning, "unable to read json file");
        }
        return false;
    }
    const auto result = detail::parse_bounded(content, out);
    // With mode none, only the outcome is returned and nothing is logged.
    if (result.outcome == detail::parse_outcome::parsed || mode == log_failures::none) {
        return result.outcome == detail::parse_outcome::parsed;
    }
    // The file may hold passwords: its length and the error's place, not its text.
    if (result.outcome == detail::parse_outcome::malformed) {
        MORVEX_LOG(warning, "failed to parse json from file({}) of length({}) with error at byte({})", path.string(),
                   content.size(), result.byte);
    } else {
        MORVEX_LOG(warning, "an unexpected exception was thrown");
    }
    return false;
}

bool write_file(const std::filesystem::path& path, const nlohmann::json& document, bool quiet) {
    try {
        // dump replaces invalid UTF-8 instead of throwing, so only other library errors reach the
        // handlers below.
        return write_file_content(path, dump(document, 4), false, quiet);
    } catch (const nlohmann::json::type_error& error) {
        if (!quiet) {
            MORVEX_LOG(warning, "failed to write json to file({}) with error: ({})", path.string(), error.what());
        }
    } catch (...) {
        if (!quiet) {
            MORVEX_LOG(warning, "an unexpected exception was thrown");
        }
    }
    return false;
}

}  // namespace morvex::common::json
