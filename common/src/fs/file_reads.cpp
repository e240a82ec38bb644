// Whole-file and piecewise reading, with every failure caught and logged.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "morvex/common/fs/files.hpp"
#include "morvex/common/log/log.hpp"

namespace morvex::common {
namespace {

// Fills size bytes at data; name prefixes the messages ("read_buffer", "read_append").
bool read_exactly(std::ifstream& file, std::size_t& offset, char* data, std::size_t size, const char* name,
                  bool quiet) noexcept {
    try {
        if (!file.is_open()) {
            if (!quiet) {
                MORVEX_LOG(warning, "{}: file is not open", name);
            }
            return false;
        }
        file.read(data, static_cast<std::streamsize>(size));
        const auto count = static_cast<std::size_t>(file.gcount());
        if (count == size) {
            offset += count;
            return true;
        }
        if (!quiet) {
            if (std::string_view(name) == "read_append") {
                MORVEX_LOG(warning, "read_append: size mismatch: expected {} bytes, read {}", size, count);
            } else {
                MORVEX_LOG(warning, "read_buffer: size mismatch: expected {}, read {}", size, count);
            }
        }
    } catch (const std::ios_base::failure& error) {
        if (!quiet) {
            MORVEX_LOG(warning, "{}: failed with error: ({})", name, error.what());
        }
    } catch (...) {
        if (!quiet) {
            MORVEX_LOG(warning, "{}: an unexpected exception was thrown", name);
        }
    }
    return false;
}

// Under except_missing a failure is told only when the path exists; a path whose state cannot
// be read at all counts as existing.
bool should_log(const std::filesystem::path& path, log_failures mode) noexcept {
    if (mode != log_failures::except_missing) {
        return mode == log_failures::all;
    }
    std::error_code error;
    const auto state = std::filesystem::status(path, error);
    return state.type() != std::filesystem::file_type::not_found;
}


std::string errno_text() { return std::generic_category().message(errno); }

// Closes the descriptor when the read is done, whatever its outcome.
struct descriptor {
    int fd;
    ~descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Fills content with the file, or says why not. Opening never blocks (a pipe has no writer to
// wait for), and anything but a regular file is refused before a byte is read, as is a file of
// more than max_size bytes, so its size never decides how much memory is taken.
std::string read_regular_file(const std::filesystem::path& path, std::string& content, std::size_t max_size) {
    const descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) {
        return errno_text();
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        return errno_text();
    }
    if (!S_ISREG(info.st_mode)) {
        return "not a regular file";
    }
    const auto too_large = [&](std::uint64_t size) {
        return fmt::format("file of {} bytes is over the limit of {} bytes", size, max_size);
    };
    if (static_cast<std::uint64_t>(info.st_size) > max_size) {
        return too_large(static_cast<std::uint64_t>(info.st_size));
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[65536];
    for (;;) {
        const auto count = ::read(file.fd, chunk, sizeof chunk);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno_text();
        }
        if (count == 0) {
            break;
        }
        // A file that grows while it is read is held to the same limit.
        if (static_cast<std::size_t>(count) > max_size - bytes.size()) {
            return too_large(bytes.size() + static_cast<std::size_t>(count));
        }
        bytes.append(chunk, static_cast<std::size_t>(count));
    }
    content = std::move(bytes);
    return {};
}

}  // namespace

bool read_buffer(std::ifstream& file, std::size_t& offset, std::string& buffer, bool quiet) noexcept {
    return read_exactly(file, offset, buffer.data(), buffer.size(), "read_buffer", quiet);
}

template <typename T>
    requires(sizeof(T) == 1 && std::is_trivially_copyable_v<T>)
bool read_buffer(std::ifstream& file, std::size_t& offset, std::vector<T>& buffer, bool quiet) noexcept {
    return read_exactly(file, offset, reinterpret_cast<char*>(buffer.data()), buffer.size(), "read_buffer", quiet);
}

template <typename T>
    requires std::is_trivially_copyable_v<T>
bool read_append(std::ifstream& file, std::size_t& offset, T& value, bool quiet) noexcept {
    return read_exactly(file, offset, reinterpret_cast<char*>(&value), sizeof(T), "read_append", quiet);
}

template bool read_buffer<char>(std::ifstream&, std::size_t&, std::vector<char>&, bool) noexcept;
template bool read_buffer<std::uint8_t>(std::ifstream&, std::size_t&, std::vector<std::uint8_t>&, bool) noexcept;
template bool read_append<std::int8_t>(std::ifstream&, std::size_t&, std::int8_t&, bool) noexcept;
template bool read_append<std::uint8_t>(std::ifstream&, std::size_t&, std::uint8_t&, bool) noexcept;
template bool read_append<std::uint16_t>(std::ifstream&, std::size_t&, std::uint16_t&, bool) noexcept;
template bool read_append<std::uint32_t>(std::ifstream&, std::size_t&, std::uint32_t&, bool) noexcept;

bool read_file_content(const std::filesystem::path& path, std::string& content, log_failures mode,
                       std::size_t max_size) noexcept {
    try {
        const auto failure = read_regular_file(path, content, max_size);
        if (failure.empty()) {
            return true;
        }
        if (should_log(path, mode)) {
            MORVEX_LOG(warning, "failed to read file({}) with error: ({})", path.string(), failure);
        }
    } catch (...) {
        if (mode != log_failures::none) {
            MORVEX_LOG(warning, "an unexpected exception was thrown");
        }
    }
    return false;
}

}  // namespace morvex::common
