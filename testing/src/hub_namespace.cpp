/*
 * Builds a second network namespace for tests. It is held open by a child that runs "sleep 600"
 * under unshare --net and is linked to this namespace by a veth pair. The constructor waits up to
 * five seconds (500 tries of 10 ms) for the child's namespace to differ from its own. It then sets
 * addresses and routes with ip, and ready_ stays true only if every step succeeds. The destructor
 * deletes the link and kills the child.
 */
#include "morvex/testing/hub_namespace.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace morvex::testing {

namespace {

// Output is discarded; only exit status 0 counts as success.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace

hub_namespace::hub_namespace() {
    pid_ = fork();
    if (pid_ == 0) {
        execlp("unshare", "unshare", "--net", "sleep", "600", static_cast<char*>(nullptr));
        _exit(127);
    }
    const std::string own = std::filesystem::read_symlink("/proc/self/ns/net");
    for (int i = 0; i < 500 && !ready_; ++i) {
        std::error_code error;
        const auto theirs = std::filesystem::read_symlink(net_path(), error);
        // Until unshare has run, the child's link still names this process's namespace.
        ready_ = !error && theirs.string() != own;
        if (!ready_) {
            usleep(10000);
        }
    }
    const std::string there = "nsenter --net=" + net_path() + " ";
    ready_ = ready_ && run("ip link add mvx0 type veth peer name mvx1 netns " + std::to_string(pid_)) &&
             run("ip addr add 10.77.0.1/24 broadcast 10.77.0.255 dev mvx0") && run("ip link set mvx0 up") &&
             run("ip route add 10.88.0.0/24 dev mvx0") && run(there + "ip link set lo up") &&
             run(there + "ip addr add 10.77.0.2/24 broadcast 10.77.0.255 dev mvx1") &&
             run(there + "ip addr add 10.77.0.3/24 broadcast 10.77.0.255 dev mvx1") &&
             run(there + "ip addr add 10.88.0.2/24 dev mvx1") && run(there + "ip link set mvx1 up");
}

hub_namespace::~hub_namespace() {
    run("ip link del mvx0");  // at once: a namespace's own clean-up runs later
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::string hub_namespace::net_path() const { return "/proc/" + std::to_string(pid_) + "/ns/net"; }

}  // namespace morvex::testing
