// The HTTP manager's start: whether it listens, and why not when it cannot.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morvex/gateway/http/listen_failure.hpp"
#include "morvex/gateway/http/manager.hpp"
#include "morvex/testing/log_capture.hpp"

namespace {

// A loopback port held by a listener of its own for the life of the object, as another program
// (or a running service) would hold it.
class held_port {
public:
    held_port() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd_, 1) == 0 && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~held_port() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    held_port(const held_port&) = delete;
    held_port& operator=(const held_port&) = delete;

    int port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

// Whether a captured line has the level and ends with the message.
bool logged(const morvex::testing::log_capture& logs, const std::string& level, const std::string& message) {
    const std::string prefix = "[" + level + "] ";
    const std::string ending = "[MSG] " + message;
    for (const auto& line : logs.lines()) {
        if (line.rfind(prefix, 0) == 0 && line.size() >= ending.size() &&
            line.compare(line.size() - ending.size(), ending.size(), ending) == 0) {
            return true;
        }
    }
    return false;
}

struct start_case {
    std::string name;
    int port;
    bool started;
    std::string reason;  // what the failure is put down to; "" when it starts
};

TEST(http_manager, start_listens_or_logs_why_it_cannot) {
    const held_port taken;
    ASSERT_GT(taken.port(), 0);
    const std::string in_use =
        std::string(std::strerror(EADDRINUSE)) + " (another instance of the service or another program holds the port)";
    const std::vector<start_case> cases = {
        {"a port in use", taken.port(), false, in_use},
        {"a port out of range", 70000, false, "the port is out of range (1 to 65535)"},
        {"no port: nothing to listen on", 0, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const morvex::testing::log_capture logs;
        morvex::gateway::http::manager<> http(c.port);
        ASSERT_TRUE(http.init(nullptr, nullptr, nullptr, nullptr, morvex::gateway::ws::handle::manager{}));
        EXPECT_EQ(http.start(), c.started);
        const std::string port = std::to_string(c.port);
        EXPECT_EQ(logged(logs, "info", "http server started on port(" + port + ")"), c.started);
        EXPECT_EQ(logged(logs, "error", "http server failed to start on port(" + port + ")"), !c.started);
        if (!c.reason.empty()) {
            EXPECT_TRUE(logged(logs, "error", "http server cannot listen on 127.0.0.1:" + port + ": " + c.reason));
            EXPECT_EQ(morvex::gateway::http::listen_failure("127.0.0.1", c.port), c.reason);
        }
    }
}

}  // namespace
