#pragma once

// Real clients for the server tests: curl, python's http.client and websockets, raw sockets.

#include <cstdint>
#include <string>

#include "morvex/testing/shell_command.hpp"

namespace morvex::gateway::http::testing {

using command_result = ::morvex::testing::command_result;

// Runs a shell command; standard output captured, standard input from input when not empty.
command_result run_command(const std::string& command, const std::string& input = {});
// Sends bytes on one connection and returns what came back, ending with "<closed>" when the
// server closed, "<open>" when it stayed silent for wait_seconds.
std::string raw_exchange(std::uint16_t port, const std::string& bytes, double wait_seconds = 2.0,
                         bool half_close = false);
// A scenario of ws_client.py.
command_result ws_scenario(std::uint16_t port, const std::string& scenario);
// Runs a python3 program given as text, with PORT set in its environment.
command_result python(std::uint16_t port, const std::string& program);
// A file of this directory.
std::string test_file(const std::string& name);

}  // namespace morvex::gateway::http::testing
