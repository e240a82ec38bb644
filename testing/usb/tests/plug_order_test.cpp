// A sensor's device node appears only once its emulator listens: umockdev's preload ends the
// process ("Failed to connect to ioctl socket") when a node is opened before that, as libusb
// does with a node it has just been told of.

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "usb_bed.hpp"

namespace {

using namespace usb_bed_test;

// The names created or moved in (as a file written whole arrives) in two watched directories, in
// the order they came.
class creations {
public:
    creations(const std::string& nodes, const std::string& sockets)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          nodes_(::inotify_add_watch(fd_, nodes.c_str(), IN_CREATE | IN_MOVED_TO)),
          sockets_(::inotify_add_watch(fd_, sockets.c_str(), IN_CREATE | IN_MOVED_TO)) {}
    ~creations() { ::close(fd_); }
    creations(const creations&) = delete;
    creations& operator=(const creations&) = delete;

    bool watching() const { return fd_ >= 0 && nodes_ >= 0 && sockets_ >= 0; }

    // "node NNN" or "socket NNN", for what came since the last call.
    std::vector<std::string> take() {
        std::vector<std::string> seen;
        alignas(inotify_event) std::array<char, 8192> buffer{};
        for (ssize_t got; (got = ::read(fd_, buffer.data(), buffer.size())) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                if (event->len > 0) {
                    seen.push_back((event->wd == nodes_ ? "node " : "socket ") + std::string(event->name));
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return seen;
    }

private:
    int fd_;
    int nodes_;
    int sockets_;
};

std::size_t position(const std::vector<std::string>& seen, const std::string& entry) {
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (seen[i] == entry) {
            return i;
        }
    }
    return seen.size();
}

TEST(usb_sensor_bed, a_node_appears_only_once_its_emulator_listens_when_plugged_and_replugged) {
    morvex::testing::usb::sensor_bed bed;
    // The first sensor makes the emulator's directory of bus 1.
    bed.plug(make_sensor(0x289B, 0x0004, "100000"), {1});
    const std::string root = std::getenv("UMOCKDEV_DIR");
    creations watch(root + "/dev/bus/usb/001", root + "/ioctl/dev/bus/usb/001");
    ASSERT_TRUE(watch.watching());

    const auto check = [&](const std::string& what, std::uint8_t address) {
        SCOPED_TRACE(what);
        const auto seen = watch.take();
        const auto name = fmt::format("{:03d}", address);
        const auto socket = position(seen, "socket " + name);
        const auto node = position(seen, "node " + name);
        ASSERT_LT(socket, seen.size()) << "no socket for " << name;
        ASSERT_LT(node, seen.size()) << "no node " << name;
        EXPECT_LT(socket, node) << "node " << name << " appeared before its emulator listened";
    };
    for (std::uint8_t port = 2; port <= 4; ++port) {
        const int id = bed.plug(make_sensor(0x289B, 0x0004, fmt::format("10000{}", port)), {port});
        check(fmt::format("plugged at port {}", port), bed.address(id));
        bed.unplug(id);
        bed.replug(id);
        check(fmt::format("replugged at port {}", port), bed.address(id));
    }
}

}  // namespace
