#include "morvex/testing/hosts_file.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "morvex/testing/files.hpp"
#include "morvex/testing/fresh_view.hpp"

namespace morvex::testing {
namespace {

constexpr const char* hosts_path = "/etc/hosts";
// The name scripts/isolate.sh gives its tmpfs.
constexpr const char* isolation_source = "morvex-isolated";

}  // namespace

bool private_hosts_file() {
    if (!isolated()) {
        return false;
    }
    // The last mount on /etc/hosts is the one in force.
    bool found = false;
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point, field;
        fields >> id >> parent >> device >> root >> point;
        while (fields >> field && field != "-") {
        }
        std::string type, source;
        fields >> type >> source;
        if (point == hosts_path) {
            found = type == "tmpfs" && source == isolation_source;
        }
    }
    return found;
}

bool ipv6_loopback() {
    const char* value = std::getenv("MORVEX_ISOLATE_IPV6");
    return value != nullptr && std::string(value) == "1";
}

hosts_entries::hosts_entries(const std::vector<std::string>& lines) {
    if (!private_hosts_file()) {
        throw std::runtime_error("/etc/hosts is not the isolation's private file: not writing it");
    }
    original_ = read_text(hosts_path);
    std::string text = original_;
    for (const auto& line : lines) {
        text += line + "\n";
    }
    // In place: the file is a mount point and cannot be replaced by a rename.
    std::ofstream(hosts_path, std::ios::trunc) << text;
}

hosts_entries::~hosts_entries() { std::ofstream(hosts_path, std::ios::trunc) << original_; }

}  // namespace morvex::testing
