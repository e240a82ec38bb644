#pragma once

// Shell commands a test runs against what it tests (curl, python3 clients) and what they print.

#include <string>

namespace morvex::testing {

struct command_result {
    int exit_code = -1;  // -1 when the command could not start or a signal ended it
    std::string output;  // standard output, whole
};

// Runs command through /bin/sh and waits for its end.
command_result run_command(const std::string& command);
// The standard output of command.
std::string command_output(const std::string& command);
// Its standard output and error together, as a reader of the terminal would see them.
std::string command_output_with_errors(const std::string& command);

}  // namespace morvex::testing
