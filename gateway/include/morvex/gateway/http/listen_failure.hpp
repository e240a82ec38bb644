#pragma once

// Why the HTTP listener could not be had: the listener itself only says that it failed.

#include <string>

namespace morvex::gateway::http {

// The system's words for a listening socket of our own on host and port, bound as the listener
// binds ("Address already in use", with its usual cause, while another process holds the port);
// empty when such a socket can be had now.
std::string listen_failure(const std::string& host, int port);

}  // namespace morvex::gateway::http
