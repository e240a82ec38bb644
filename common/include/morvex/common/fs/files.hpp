#pragma once

// File helpers that never throw: each reports success by its result and, unless asked to be
// quiet, logs what went wrong at warning severity. Paths are taken as std::filesystem::path, so
// a std::string or a literal serves as well; messages show the path's text unchanged.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "morvex/common/log/log_failures.hpp"

namespace morvex::common {

// The UTF-8 byte-order mark, written first when a writer is asked for it.
inline constexpr std::string_view utf8_bom{"\xEF\xBB\xBF", 3};

// Creates a missing file; empties an existing one when truncate, else keeps its content.
bool touch(const std::filesystem::path& path, bool truncate, bool quiet) noexcept;

// Arms the stream's failure exceptions and opens it: for writing (truncating or appending), or
// for reading. The sized form also stores the file's size in bytes.
bool open_file(std::ofstream& file, const std::filesystem::path& path, bool truncate, bool quiet) noexcept;
bool open_file(std::ifstream& file, const std::filesystem::path& path, bool quiet) noexcept;
bool open_file(std::ifstream& file, std::size_t& size, const std::filesystem::path& path, bool quiet) noexcept;

// Closes the stream; the path serves only the message.
bool close_file(std::ofstream& file, const std::filesystem::path& path, bool quiet) noexcept;
bool close_file(std::ifstream& file, const std::filesystem::path& path, bool quiet) noexcept;

// Writes every line, each followed by a line feed, to an open stream in one call.
bool append_lines(std::ofstream& file, const std::vector<std::string>& lines, bool with_bom, bool quiet) noexcept;

// Fill the whole buffer (or value) from an open stream; offset, a running byte count kept by
// the caller, grows by the bytes read on success only.
bool read_buffer(std::ifstream& file, std::size_t& offset, std::string& buffer, bool quiet) noexcept;

template <typename T>
    requires(sizeof(T) == 1 && std::is_trivially_copyable_v<T>)
bool read_buffer(std::ifstream& file, std::size_t& offset, std::vector<T>& buffer, bool quiet) noexcept;
extern template bool read_buffer<char>(std::ifstream&, std::size_t&, std::vector<char>&, bool) noexcept;
extern template bool read_buffer<std::uint8_t>(std::ifstream&, std::size_t&, std::vector<std::uint8_t>&,
                                               bool) noexcept;

template <typename T>
    requires std::is_trivially_copyable_v<T>
bool read_append(std::ifstream& file, std::size_t& offset, T& value, bool quiet) noexcept;
extern template bool read_append<std::int8_t>(std::ifstream&, std::size_t&, std::int8_t&, bool) noexcept;
extern template bool read_append<std::uint8_t>(std::ifstream&, std::size_t&, std::uint8_t&, bool) noexcept;
extern template bool read_append<std::uint16_t>(std::ifstream&, std::size_t&, std::uint16_t&, bool) noexcept;
extern template bool read_append<std::uint32_t>(std::ifstream&, std::size_t&, std::uint32_t&, bool) noexcept;

// Replaces content with the whole file; failures are logged as mode says, with the system's
// reason. Only a regular file of at most max_size bytes is read (a pipe, a device or a
// directory is refused without waiting on it); content changes on success only.
bool read_file_content(const std::filesystem::path& path, std::string& content, log_failures mode,
                       std::size_t max_size = std::numeric_limits<std::size_t>::max()) noexcept;

// Replaces the file with exactly these bytes (the mark first when with_bom). The bytes go to a
// new file of mode 0600 beside it, with the replaced file's owner and group, which is synced and
// then renamed over the old one, so a failure at any step leaves the old file as it was. Where
// the file cannot be replaced by another (a file bind-mounted on its own, an owner this process
// cannot give) it is overwritten in place and synced instead. A path naming anything but a
// regular file (a directory, a device) is refused; a symbolic link is followed and its target
// replaced, or created when the link dangles: the link itself stays.
bool write_file_content(const std::filesystem::path& path, const std::string& content, bool with_bom,
                        bool quiet) noexcept;
// The same for lines, each followed by a line feed when newline.
bool write_file_content(const std::filesystem::path& path, const std::vector<std::string>& lines, bool with_bom,
                        bool newline, bool quiet) noexcept;

// Writes each non-empty chunk with one write call to an existing device file.
bool write_printer_device(const std::string& device, const std::vector<std::string>& chunks, bool quiet) noexcept;

}  // namespace morvex::common
