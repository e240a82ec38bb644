// Whole-file replacement and device writes.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "fs/replace_file.hpp"
#include "morvex/common/fs/files.hpp"
#include "morvex/common/log/log.hpp"

namespace morvex::common {
namespace {

// detail::replace_file returns an empty text on success and otherwise names the step that failed.
// Catching everything else here, such as a failed allocation, keeps the noexcept promise.
bool replace_logged(const std::filesystem::path& path, std::string_view prefix, std::string_view content,
                    bool quiet) noexcept {
    try {
        const auto error = detail::replace_file(path, prefix, content);
        if (error.empty()) {
            return true;
        }
        if (!quiet) {
            MORVEX_LOG(warning, "failed to write to file({}) with error: ({})", path.string(), error);
        }
    } catch (...) {
        if (!quiet) {
            MORVEX_LOG(warning, "an unexpected exception was thrown");
        }
    }
    return false;
}

// Reads errno when called, so it must come directly after the failing system call, before anything
// else can overwrite errno.
std::string last_error_text() { return std::generic_category().message(errno); }

// A failed close is only logged and does not change the caller's result.
void close_device(int fd, const std::string& device, bool quiet) {
    if (::close(fd) != 0 && !quiet) {
        MORVEX_LOG(warning, "failed to close printer device({}) with error: {}", device, last_error_text());
    }
}

// One write call per chunk, no retry: a short or interrupted write is a failure.
bool write_chunk(int fd, const std::string& device, const std::string& chunk, bool quiet) {
    const auto written = ::write(fd, chunk.data(), chunk.size());
    if (written < 0) {
        if (!quiet) {
            MORVEX_LOG(warning, "failed to write to printer device({}) with error: {}", device, last_error_text());
        }
        return false;
    }
    if (static_cast<std::size_t>(written) != chunk.size()) {
        if (!quiet) {
            MORVEX_LOG(warning, "partial write to printer device({}): wrote {} of {} bytes", device, written,
                       chunk.size());
        }
        return false;
    }
    return true;
}

}  // namespace

// With with_bom, the UTF-8 mark is passed as the prefix, so it lands at the very start of the new
// file, ahead of content.
bool write_file_content(const std::filesystem::path& path, const std::string& content, bool with_bom,
                        bool quiet) noexcept {
    return replace_logged(path, with_bom ? utf8_bom : std::string_view(), content, quiet);
}

bool write_file_content(const std::filesystem::path& path, const std::vector<std::string>& lines, bool with_bom,
                        bool newline, bool quiet) noexcept {
    try {
        // Without newline the lines run together. For example, {"a","b"} gives "ab", and with
        // newline it gives "a\nb\n".
        std::string text;
        for (const auto& line : lines) {
            text += line;
            if (newline) {
                text += '\n';
            }
        }
        return replace_logged(path, with_bom ? utf8_bom : std::string_view(), text, quiet);
    } catch (...) {
        if (!quiet) {
            MORVEX_LOG(warning, "an unexpected exception was thrown");
        }
    }
    return false;
}

// The device is opened read-write, never created or truncated. Nonempty chunks go out in order,
// and the first failing chunk stops the run, so the chunks after it are never sent. Empty chunks
// are skipped, and the descriptor is closed on both the success and failure paths.
bool write_printer_device(const std::string& device, const std::vector<std::string>& chunks, bool quiet) noexcept {
    try {
        const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            if (!quiet) {
                MORVEX_LOG(warning, "failed to open printer device({}) with error: {}", device, last_error_text());
            }
            return false;
        }
        for (const auto& chunk : chunks) {
            if (!chunk.empty() && !write_chunk(fd, device, chunk, quiet)) {
                close_device(fd, device, quiet);
                return false;
            }
        }
        close_device(fd, device, quiet);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace morvex::common
