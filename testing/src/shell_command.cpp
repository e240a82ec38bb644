/*
 * Runs a command through the shell with popen, collects everything it writes to standard output,
 * and reports its exit status. The two helpers return only the output, one of them with standard
 * error merged in.
 */
#include "morvex/testing/shell_command.hpp"

#include <sys/wait.h>

#include <cstdio>

namespace morvex::testing {

command_result run_command(const std::string& command) {
    command_result result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    std::size_t size = 0;
    while ((size = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        result.output.append(buffer, size);
    }
    const int status = ::pclose(pipe);
    // The exit code is -1 when pclose fails or the command did not exit normally, for example when
    // it was killed by a signal.
    result.exit_code = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string command_output(const std::string& command) { return run_command(command).output; }

std::string command_output_with_errors(const std::string& command) { return command_output(command + " 2>&1"); }

}  // namespace morvex::testing
