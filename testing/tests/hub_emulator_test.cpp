#include "morvex/testing/hub_emulator.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace {

// The emulator prints a line per request; far more of them than a pipe holds must not stop it,
// however seldom its owner looks at the lines.
TEST(hub_emulator, keeps_answering_past_a_pipe_full_of_output) {
    morvex::testing::hub_emulator hubs(R"({"hubs": [{"id": "a", "serial": "HUB0001", "name": "A"}]})");
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    timeval limit{10, 0};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(hubs.tcp_port("a"));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    // 20,000 pings print 200 kB of "recv a 07" lines.
    constexpr std::size_t pings = 20000;
    const std::string requests(pings, '\x07');
    ASSERT_EQ(write(sock, requests.data(), requests.size()), static_cast<ssize_t>(requests.size()));
    std::size_t pongs = 0;
    char buffer[4096];
    while (pongs < pings) {
        const ssize_t got = read(sock, buffer, sizeof(buffer));
        if (got <= 0) {
            break;
        }
        pongs += static_cast<std::size_t>(got);
    }
    close(sock);
    EXPECT_EQ(pongs, pings);
    // Every line printed before its pong reaches the reader soon after.
    for (int i = 0; i < 500 && hubs.lines_starting("recv a 07").size() < pings; ++i) {
        usleep(10000);
    }
    EXPECT_EQ(hubs.lines_starting("recv a 07").size(), pings);
}

}  // namespace
