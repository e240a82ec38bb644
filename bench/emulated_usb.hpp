#pragma once

// The emulated USB bus of the USB benchmarks: umockdev's preload, under which they run, and the
// sensors they plug into it.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "morvex/testing/usb/sensor_maker.hpp"

namespace morvex::bench {

constexpr std::uint8_t emulated_channels = 4;

// True when this process runs under umockdev-wrapper, whose preload redirects device files to
// the emulated bus. Otherwise it starts the same command line again under umockdev-wrapper, and
// returns false (saying so on standard error) only when that cannot start.
inline bool runs_under_umockdev(int argc, char** argv) {
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload != nullptr && std::strstr(preload, "umockdev") != nullptr) {
        return true;
    }
    std::vector<char*> args{const_cast<char*>("umockdev-wrapper")};
    args.insert(args.end(), argv, argv + argc);
    args.push_back(nullptr);
    ::execvp("umockdev-wrapper", args.data());
    fmt::print(stderr, "{}: cannot run under umockdev-wrapper\n", argv[0]);
    return false;
}

// The i-th emulated sensor (serial 100000 + i), answering every one of its channels.
inline std::shared_ptr<testing::usb::sensor_model> numbered_sensor(int i) {
    return testing::usb::make_sensor(
        {.serial = fmt::format("{}", 100000 + i),
         .channels = std::vector<testing::usb::sensor_channel>(emulated_channels, {30, {0x12, 0x34, 0x56, 0x78}})});
}

// umockdev's preload keeps at most this many open files of emulated device nodes in one
// process, those of every bed the process made together; the next open aborts the process with
// "fd_map_add(): overflow".
constexpr int emulator_device_file_limit = 50;

// The open files of the process on USB device nodes of the emulated bus. The preload shows the
// link of such a file as the node's own path, and one whose node is gone (its bed was freed) by
// the path inside the emulator's directory.
inline int emulated_device_files() {
    const char* root = std::getenv("UMOCKDEV_DIR");
    const std::string inside = root == nullptr ? std::string("/tmp/umockdev.") : std::string(root);
    int counted = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::error_code unreadable;
        const auto target = std::filesystem::read_symlink(it->path(), unreadable).string();
        if (target.rfind("/dev/bus/usb/", 0) == 0 ||
            (target.rfind(inside, 0) == 0 && target.find("/dev/bus/usb/") != std::string::npos)) {
            ++counted;
        }
    }
    return counted;
}

// What one case measured: its figures by name, or why it could not take them.
struct case_result {
    std::map<std::string, double> figures;
    std::string error;
};

// Runs one emulated case in a child process of its own and hands back what it measured. Each
// case so starts with no emulated device file open and a libusb of its own, whatever an earlier
// case left behind, and the emulator's limit holds for the case alone. A child that ends
// otherwise than by returning (the preload aborts it, a signal) comes back as an error that
// says how it ended, and failed() is true from then on.
class apart {
public:
    static case_result run(const std::function<case_result()>& body) {
        std::fflush(stdout);
        std::fflush(stderr);
        int pipe_ends[2];
        if (::pipe(pipe_ends) != 0) {
            return lost("cannot make a pipe to the case");
        }
        const pid_t child = ::fork();
        if (child < 0) {
            ::close(pipe_ends[0]);
            ::close(pipe_ends[1]);
            return lost("cannot fork the case");
        }
        if (child == 0) {
            ::close(pipe_ends[0]);
            case_result result;
            try {
                result = body();
            } catch (const std::exception& e) {
                result.error = std::string("the case threw: ") + e.what();
            }
            std::ostringstream out;
            out.precision(17);
            for (const auto& [name, value] : result.figures) {
                out << name << ' ' << value << '\n';
            }
            out << "error " << result.error << '\n';
            const auto text = out.str();
            std::fflush(stdout);
            std::fflush(stderr);
            const bool sent = write_all(pipe_ends[1], text);
            ::_exit(sent ? 0 : 3);
        }
        ::close(pipe_ends[1]);
        std::string text;
        char buffer[4096];
        for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) != 0;) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(pipe_ends[0]);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFSIGNALED(status)) {
            return lost("the case ended by signal " + std::to_string(WTERMSIG(status)));
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            return lost("the case exited with status " + std::to_string(WEXITSTATUS(status)));
        }
        case_result result;
        std::istringstream in(text);
        for (std::string name; in >> name;) {
            if (name == "error") {
                std::getline(in >> std::ws, result.error);
                break;
            }
            in >> result.figures[name];
        }
        return result;
    }

    static bool failed() { return failed_flag(); }

private:
    static bool& failed_flag() {
        static bool flag = false;
        return flag;
    }
    static case_result lost(std::string why) {
        failed_flag() = true;
        return {{}, std::move(why)};
    }
    static bool write_all(int fd, const std::string& text) {
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
            if (wrote < 0 && errno == EINTR) {
                continue;
            }
            if (wrote <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(wrote);
        }
        return true;
    }
};

}  // namespace morvex::bench
