#pragma once

// A second network namespace held by a sleeping child, joined to the test's own by a veth pair:
// here 10.77.0.1/24, there 10.77.0.2 and 10.77.0.3 (two hubs) and 10.88.0.2 (outside the
// subnet). Needs CAP_NET_ADMIN, which the isolation's own namespaces give; ready() says whether
// it could be made.

#include <sys/types.h>

#include <string>
#include <vector>

namespace morvex::testing {

class hub_namespace {
public:
    hub_namespace();
    ~hub_namespace();
    hub_namespace(const hub_namespace&) = delete;
    hub_namespace& operator=(const hub_namespace&) = delete;

    bool ready() const { return ready_; }
    std::string net_path() const;
    // The words that run a program inside the namespace (a prefix for hub_emulator).
    std::vector<std::string> enter() const { return {"nsenter", "--net=" + net_path()}; }

private:
    pid_t pid_{-1};
    bool ready_{false};
};

}  // namespace morvex::testing
