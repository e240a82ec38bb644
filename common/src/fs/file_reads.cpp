// Whole-file and piecewise reading, with every failure caught and logged.

#include <fstream>

#include "morvex/common/fs/files.hpp"
#include "morvex/common/log/log.hpp"

namespace morvex::common {
namespace {

constexpr auto armed = std::ios_base::failbit | std::ios_base::badbit;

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

bool read_file_content(const std::filesystem::path& path, std::string& content, log_failures mode) noexcept {
    try {
        std::ifstream file;
        file.exceptions(armed);
        file.open(path, std::ios_base::in | std::ios_base::binary);
        const auto size = std::filesystem::file_size(path);
        content.resize(static_cast<std::size_t>(size));
        file.read(content.data(), static_cast<std::streamsize>(content.size()));
        file.close();
        return true;
    } catch (const std::ios_base::failure& error) {
        if (should_log(path, mode)) {
            MORVEX_LOG(warning, "failed to read file({}) with error: ({})", path.string(), error.what());
        }
    } catch (const std::filesystem::filesystem_error& error) {
        if (should_log(path, mode)) {
            MORVEX_LOG(warning, "filesystem error reading file({}): {}", path.string(), error.what());
        }
    } catch (...) {
        if (mode != log_failures::none) {
            MORVEX_LOG(warning, "an unexpected exception was thrown");
        }
    }
    return false;
}

}  // namespace morvex::common
