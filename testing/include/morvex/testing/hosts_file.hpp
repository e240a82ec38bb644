#pragma once

// Names that resolve the way a test needs, through the private /etc/hosts that scripts/isolate.sh
// gives every test process (a stock Debian 12 one), and what that isolation offers.

#include <string>
#include <vector>

namespace morvex::testing {

// Whether /etc/hosts is the isolation's private file (bound from its own tmpfs).
bool private_hosts_file();

// Whether the isolated loopback has ::1 (scripts/isolate.sh says so in MORVEX_ISOLATE_IPV6).
bool ipv6_loopback();

// Adds lines such as "::1 name" to the private /etc/hosts for the life of the object and then
// puts the file back as it was. Throws std::runtime_error when /etc/hosts is not private, so
// the host's file is never written.
class hosts_entries {
public:
    explicit hosts_entries(const std::vector<std::string>& lines);
    ~hosts_entries();
    hosts_entries(const hosts_entries&) = delete;
    hosts_entries& operator=(const hosts_entries&) = delete;

private:
    std::string original_;
};

}  // namespace morvex::testing
