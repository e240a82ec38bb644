#include "fs/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace morvex::common::detail {
namespace {

std::string failure(const char* step) { return std::string(step) + ": " + std::generic_category().message(errno); }

// A symbolic link is replaced through its target, so the link itself stays.
std::filesystem::path resolve_target(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
        auto resolved = std::filesystem::weakly_canonical(path, error);
        if (!error) {
            return resolved;
        }
    }
    return path;
}

// Empty when the target is absent or a regular file; renaming over anything else (a directory,
// a device, a pipe) would be wrong.
std::string check_target(const std::filesystem::path& target) {
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) {
        return errno == ENOENT ? std::string() : failure("examine file");
    }
    return S_ISREG(info.st_mode) ? std::string() : std::string("not a regular file");
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Makes the rename itself durable; a failure here leaves a complete file either way.
void sync_directory(const std::filesystem::path& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::string write_and_sync(int fd, std::string_view prefix, std::string_view content) {
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        return failure("set file mode");
    }
    if (!write_all(fd, prefix) || !write_all(fd, content)) {
        return failure("write");
    }
    if (::fsync(fd) != 0) {
        return failure("sync");
    }
    return {};
}

}  // namespace

std::string replace_file(const std::filesystem::path& path, std::string_view prefix, std::string_view content) {
    const auto target = resolve_target(path);
    if (auto refused = check_target(target); !refused.empty()) {
        return refused;
    }
    auto directory = target.parent_path();
    if (directory.empty()) {
        directory = ".";
    }
    std::string temporary = (directory / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return failure("create temporary file");
    }
    auto error = write_and_sync(fd, prefix, content);
    if (::close(fd) != 0 && error.empty()) {
        error = failure("close");
    }
    if (error.empty() && ::rename(temporary.c_str(), target.c_str()) != 0) {
        error = failure("rename");
    }
    if (!error.empty()) {
        ::unlink(temporary.c_str());
        return error;
    }
    sync_directory(directory);
    return {};
}

}  // namespace morvex::common::detail
