/*
 * Runs outside clients against the server through the shell: raw_exchange, ws_scenario and python
 * build python3 command lines around scripts in this test directory or around a temporary program,
 * and each goes through run_command. run_command writes non-empty input to a temporary file,
 * redirects standard input from it and calls the shared morvex::testing::run_command. Each
 * temporary file is removed once its command returns. Script paths are rooted at the
 * MORVEX_SOURCE_DIR environment variable when set, otherwise at the compiled-in MORVEX_SOURCE_DIR.
 */
#include "http/server/client_tools.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace morvex::gateway::http::testing {

namespace {

std::string source_dir() {
    const char* dir = std::getenv("MORVEX_SOURCE_DIR");
    return dir != nullptr ? dir : MORVEX_SOURCE_DIR;
}

std::string write_temp(const std::string& content) {
    // mkstemp replaces the trailing XXXXXX in name in place, so name holds the created file's
    // path; the descriptor is closed and the path reopened as a stream to write content.
    char name[] = "/tmp/morvex-http-test-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) {
        ::close(fd);
    }
    std::ofstream(name, std::ios::binary) << content;
    return name;
}

}  // namespace

std::string test_file(const std::string& name) { return source_dir() + "/gateway/tests/http/server/" + name; }

command_result run_command(const std::string& command, const std::string& input) {
    std::string full = command;
    std::string input_file;
    if (!input.empty()) {
        input_file = write_temp(input);
        full += " < " + input_file;
    }
    auto result = ::morvex::testing::run_command(full);
    if (!input_file.empty()) {
        std::remove(input_file.c_str());
    }
    return result;
}

std::string raw_exchange(std::uint16_t port, const std::string& bytes, double wait_seconds, bool half_close) {
    std::ostringstream command;
    command << "/usr/bin/python3 " << test_file("raw_client.py") << " " << port << " " << wait_seconds
            << (half_close ? " --half-close" : "");
    return run_command(command.str(), bytes.empty() ? std::string("\n") : bytes).output;
}

command_result ws_scenario(std::uint16_t port, const std::string& scenario) {
    return run_command("/usr/bin/python3 " + test_file("ws_client.py") + " " + std::to_string(port) + " " + scenario +
                       " 2>&1");
}

command_result python(std::uint16_t port, const std::string& program) {
    const std::string file = write_temp(program);
    auto result = run_command("PORT=" + std::to_string(port) + " /usr/bin/python3 " + file + " 2>&1");
    std::remove(file.c_str());
    return result;
}

}  // namespace morvex::gateway::http::testing
