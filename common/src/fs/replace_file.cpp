#include "fs/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

namespace morvex::common::detail {
namespace {

constexpr int max_link_hops = 40;

std::string failure(const char* step) { return std::string(step) + ": " + std::generic_category().message(errno); }

// Where the bytes belong: a symbolic link is followed to its end, so the link itself stays, also
// when its target does not exist yet (the target is then created, as a shell's ">" would).
// Empty when the chain of links does not end.
std::optional<std::filesystem::path> resolve_target(std::filesystem::path path) {
    for (int hop = 0; hop < max_link_hops; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return path;
        }
        std::string link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const auto length = ::readlink(path.c_str(), link.data(), link.size());
        if (length < 0) {
            return path;
        }
        link.resize(static_cast<std::size_t>(length));
        const std::filesystem::path next(link);
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    errno = ELOOP;
    return std::nullopt;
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
    if (!write_all(fd, prefix) || !write_all(fd, content)) {
        return failure("write");
    }
    if (::fsync(fd) != 0) {
        return failure("sync");
    }
    return {};
}

// The fallback where the file cannot be replaced by another (a file bind-mounted on its own, or
// one whose owner this process cannot give a new file): its bytes are overwritten, cut to the
// new length and synced. The file keeps its owner, group and mode.
std::string write_in_place(const std::filesystem::path& target, std::string_view prefix, std::string_view content) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return failure("open file to write in place");
    }
    struct stat info {};
    std::string error;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "not a regular file";
    } else if (!write_all(fd, prefix) || !write_all(fd, content)) {
        error = failure("write in place");
    } else if (::ftruncate(fd, static_cast<off_t>(prefix.size() + content.size())) != 0) {
        error = failure("truncate in place");
    } else if (::fsync(fd) != 0) {
        error = failure("sync in place");
    }
    if (::close(fd) != 0 && error.empty()) {
        error = failure("close");
    }
    return error;
}

// Gives the new file the owner and group of the one it replaces (a rewrite by root must not hand
// a user's file to root); false when this process may not.
bool give_owner(int fd, const struct stat* replaced) {
    if (replaced == nullptr || (replaced->st_uid == ::geteuid() && replaced->st_gid == ::getegid())) {
        return true;
    }
    return ::fchown(fd, replaced->st_uid, replaced->st_gid) == 0;
}

}  // namespace

std::string replace_file(const std::filesystem::path& path, std::string_view prefix, std::string_view content) {
    const auto resolved = resolve_target(path);
    if (!resolved) {
        return failure("follow link");
    }
    const auto& target = *resolved;
    struct stat replaced {};
    const bool exists = ::stat(target.c_str(), &replaced) == 0;
    if (!exists && errno != ENOENT) {
        return failure("examine file");
    }
    // Renaming over anything else (a directory, a device, a pipe) would be wrong.
    if (exists && !S_ISREG(replaced.st_mode)) {
        return "not a regular file";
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
    std::string error;
    const bool owner_given = give_owner(fd, exists ? &replaced : nullptr);
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        error = failure("set file mode");
    } else if (owner_given) {
        error = write_and_sync(fd, prefix, content);
    }
    if (::close(fd) != 0 && error.empty()) {
        error = failure("close");
    }
    if (error.empty() && owner_given && ::rename(temporary.c_str(), target.c_str()) == 0) {
        sync_directory(directory);
        return {};
    }
    const int rename_errno = errno;
    ::unlink(temporary.c_str());
    if (!error.empty()) {
        return error;
    }
    if (!owner_given || rename_errno == EBUSY) {
        return write_in_place(target, prefix, content);
    }
    errno = rename_errno;
    return failure("rename");
}

}  // namespace morvex::common::detail
