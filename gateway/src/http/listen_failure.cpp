/*
 * Explains why listening on host and port fails by trying the same steps on a throwaway IPv4 TCP
 * socket: range check, address parse, socket, bind, listen. An empty text means every step worked;
 * otherwise the text is the first failing step's reason.
 */
#include "morvex/gateway/http/listen_failure.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace morvex::gateway::http {

std::string listen_failure(const std::string& host, int port) {
    if (port < 1 || port > 65535) {
        return "the port is out of range (1 to 65535)";
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // inet_pton returns 1 only for a numeric dotted IPv4 address, so a name such as "localhost" or
    // any IPv6 literal is refused here.
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        return "the address(" + host + ") is not an IPv4 address";
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::strerror(errno);
    }
    const int reuse = 1;
    std::string reason;
    // The chain stops at the first call that fails, so errno belongs to that call; SO_REUSEADDR
    // keeps a port still in TIME_WAIT from being reported as taken.
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0) {
        const int error = errno;
        reason = std::strerror(error);
        if (error == EADDRINUSE) {
            // The usual cause: the service runs already.
            reason += " (another instance of the service or another program holds the port)";
        }
    }
    // The socket is closed on both paths, whether or not a reason was found.
    close(fd);
    return reason;
}

}  // namespace morvex::gateway::http
