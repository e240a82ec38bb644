/*
 * Gives each test a blank view of the service's configuration and log directories. It acts only
 * when the MORVEX_ISOLATE_NET variable is set and the top mounts on /etc and /var/log are
 * overlays. Mount points are read from /proc/self/mountinfo. Every mount at or below a service
 * directory is detached, deepest first, and then the directory trees are removed. A gtest listener
 * can run this before every test and turns a thrown error into a test failure.
 */
#include "morvex/testing/fresh_view.hpp"

#include <sys/mount.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace morvex::testing {
namespace {

// The directories emptied for each test; mounts at or below them are detached as well.
const char* const service_directories[] = {"/etc/morvex", "/var/log/morvex"};

struct mount_entry {
    std::string point;
    std::string type;
};

// Mount points in /proc/self/mountinfo escape blanks and backslashes as octal.
std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            // Three octal digits follow the backslash, so "a\040b" becomes "a b" (octal 40 is 32,
            // a blank).
            out += static_cast<char>(std::stoi(text.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The mounts of this process in mount order: later entries lie over earlier ones.
std::vector<mount_entry> mounts() {
    std::vector<mount_entry> entries;
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point, field;
        // A mountinfo line holds id, parent id, device, root and mount point, then optional fields
        // up to "-", and then the filesystem type.
        fields >> id >> parent >> device >> root >> point;
        while (fields >> field && field != "-") {
        }
        std::string type;
        fields >> type;
        entries.push_back({unescape(point), type});
    }
    return entries;
}

bool overlay_on(const std::vector<mount_entry>& entries, const std::string& point) {
    // Searching from the end makes the latest mount on the point, the one in force, decide.
    const auto top = std::find_if(entries.rbegin(), entries.rend(), [&](const auto& e) { return e.point == point; });
    return top != entries.rend() && top->type == "overlay";
}

bool below(const std::string& point, const std::string& directory) {
    // The appended "/" keeps a sibling such as /etc/morvex2 from counting as below /etc/morvex.
    return point == directory || point.starts_with(directory + "/");
}

class renew_before_each_test : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        try {
            renew_service_directories();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "no fresh view of the service's directories: " << error.what();
        }
    }
};

}  // namespace

bool isolated() {
    const auto entries = mounts();
    return std::getenv("MORVEX_ISOLATE_NET") != nullptr && overlay_on(entries, "/etc") &&
           overlay_on(entries, "/var/log");
}

void renew_service_directories() {
    if (!isolated()) {
        throw std::runtime_error("not under scripts/isolate.sh: the host's directories stay untouched");
    }
    std::vector<std::string> inner;
    for (const auto& entry : mounts()) {
        for (const char* directory : service_directories) {
            if (below(entry.point, directory)) {
                inner.push_back(entry.point);
            }
        }
    }
    // Deepest first, and every layer of a point mounted more than once.
    std::sort(inner.begin(), inner.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const auto& point : inner) {
        ::umount2(point.c_str(), MNT_DETACH);
    }
    for (const char* directory : service_directories) {
        // The mounts are detached first, so the removal reaches the directory's own contents
        // rather than anything mounted inside it.
        std::filesystem::remove_all(directory);
    }
}

void renew_service_directories_before_each_test() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new renew_before_each_test);
}

}  // namespace morvex::testing
