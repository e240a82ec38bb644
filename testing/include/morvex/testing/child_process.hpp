#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace morvex::testing {

// What a child process left behind: its exit code (or -signal when a signal ended it) and all
// it wrote to standard output.
struct child_result {
    int exit_code = -1;
    std::string output;
};

// Runs body in a forked child with standard output captured, for state that a process can set
// only once. The child exits with body's result through exit(), so static destructors run; an
// escaping exception gives 125, and a child still running after a minute is ended by SIGALRM.
child_result run_in_child(const std::function<int()>& body);

// Starts the program words[0] (looked up in PATH) with the other words as its arguments. Each
// descriptor given (not -1) becomes the child's standard input, output or error; the others are
// inherited. Gives the child's pid; throws when it cannot fork.
pid_t spawn_program(const std::vector<std::string>& words, int stdin_fd = -1, int stdout_fd = -1,
                    int stderr_fd = -1);

}  // namespace morvex::testing
