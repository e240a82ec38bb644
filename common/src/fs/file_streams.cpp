// Opening, closing and appending on streams, with every failure caught and logged.

#include <fstream>

#include "morvex/common/fs/files.hpp"
#include "morvex/common/log/log.hpp"

namespace morvex::common {
namespace {

// Arming failbit and badbit makes a failed open, write or close throw std::ios_base::failure,
// which the functions below catch and log. Without it, a failure would only set a flag and they
// would report success.
constexpr auto armed = std::ios_base::failbit | std::ios_base::badbit;

// truncate chooses between emptying an existing file and appending at its end. Either mode creates
// a missing file, and binary keeps every '\n' as written.
std::ios_base::openmode output_mode(bool truncate) {
    return std::ios_base::out | std::ios_base::binary | (truncate ? std::ios_base::trunc : std::ios_base::app);
}

void log_unexpected(bool quiet) {
    if (!quiet) {
        MORVEX_LOG(warning, "an unexpected exception was thrown");
    }
}

void log_open_failure(const std::filesystem::path& path, const std::exception& error, bool quiet) {
    if (!quiet) {
        MORVEX_LOG(warning, "failed to touch file({}) with error: ({})", path.string(), error.what());
    }
}

// Returns false only when close throws, which needs the stream's exceptions armed, as open_file
// arms them.
template <typename Stream>
bool close_stream(Stream& file, const std::filesystem::path& path, bool quiet) noexcept {
    try {
        file.close();
        return true;
    } catch (const std::ios_base::failure& error) {
        if (!quiet) {
            MORVEX_LOG(warning, "failed to close file({}) with error: ({})", path.string(), error.what());
        }
    } catch (...) {
        log_unexpected(quiet);
    }
    return false;
}

}  // namespace

// Opening and closing at once creates a missing file or, with truncate, empties it. In append mode
// an existing file keeps its bytes because nothing is written.
bool touch(const std::filesystem::path& path, bool truncate, bool quiet) noexcept {
    try {
        std::ofstream file;
        file.exceptions(armed);
        file.open(path, output_mode(truncate));
        file.close();
        return true;
    } catch (const std::ios_base::failure& error) {
        if (!quiet) {
            MORVEX_LOG(warning, "failed to touch file({}) with error: ({})", path.string(), error.what());
        }
    } catch (...) {
        log_unexpected(quiet);
    }
    return false;
}

// The exceptions stay armed on the caller's stream, so later writes through it, such as
// append_lines, throw and are reported as failures there.
bool open_file(std::ofstream& file, const std::filesystem::path& path, bool truncate, bool quiet) noexcept {
    try {
        file.exceptions(armed);
        file.open(path, output_mode(truncate));
        return true;
    } catch (const std::ios_base::failure& error) {
        log_open_failure(path, error, quiet);
    } catch (...) {
        log_unexpected(quiet);
    }
    return false;
}

bool open_file(std::ifstream& file, const std::filesystem::path& path, bool quiet) noexcept {
    try {
        file.exceptions(armed);
        file.open(path, std::ios_base::in | std::ios_base::binary);
        return true;
    } catch (const std::ios_base::failure& error) {
        log_open_failure(path, error, quiet);
    } catch (...) {
        log_unexpected(quiet);
    }
    return false;
}

// The size comes from the file system after the open, not from the stream. When file_size throws,
// the stream stays open and the caller must close it.
bool open_file(std::ifstream& file, std::size_t& size, const std::filesystem::path& path, bool quiet) noexcept {
    if (!open_file(file, path, quiet)) {
        return false;
    }
    try {
        size = static_cast<std::size_t>(std::filesystem::file_size(path));
        return true;
    } catch (...) {
        log_unexpected(quiet);
    }
    return false;
}

bool close_file(std::ofstream& file, const std::filesystem::path& path, bool quiet) noexcept {
    return close_stream(file, path, quiet);
}

bool close_file(std::ifstream& file, const std::filesystem::path& path, bool quiet) noexcept {
    return close_stream(file, path, quiet);
}

// The mark is written at the current position on every call where with_bom is set. The lines are
// joined, each ending in '\n', and sent in one write, so an empty list writes only the mark. A
// failed write is reported only on a stream whose exceptions are armed.
bool append_lines(std::ofstream& file, const std::vector<std::string>& lines, bool with_bom, bool quiet) noexcept {
    try {
        if (with_bom) {
            file.write(utf8_bom.data(), static_cast<std::streamsize>(utf8_bom.size()));
        }
        std::string text;
        for (const auto& line : lines) {
            text += line;
            text += '\n';
        }
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        return true;
    } catch (const std::ios_base::failure& error) {
        if (!quiet) {
            MORVEX_LOG(warning, "failed to append to file with error: ({})", error.what());
        }
    } catch (...) {
        log_unexpected(quiet);
    }
    return false;
}

}  // namespace morvex::common
