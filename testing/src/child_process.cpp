/*
 * Forks children for tests. run_in_child sends the child's standard output into a pipe and runs
 * body with a hang alarm. The parent reads the pipe to its end and then reaps the child, turning
 * the wait status into one exit code. spawn_program forks and execs a program, with optional
 * descriptor redirection, and returns without waiting.
 */
#include "morvex/testing/child_process.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <system_error>

namespace morvex::testing {
namespace {

constexpr unsigned hang_guard_seconds = 60;

// Runs only in the child: stdout now points at the pipe, and code stays 125 when body throws.
// Flushing before std::exit makes sure buffered output reaches the parent.
[[noreturn]] void run_child(const std::function<int()>& body, int write_end) {
    alarm(hang_guard_seconds);
    dup2(write_end, STDOUT_FILENO);
    close(write_end);
    int code = 125;
    try {
        code = body();
    } catch (const std::exception& error) {
        std::cerr << "child: exception: " << error.what() << std::endl;
    } catch (...) {
        std::cerr << "child: unknown exception" << std::endl;
    }
    std::cout.flush();
    std::exit(code);
}

// EINTR is retried. End of file or any other error returns what was read so far.
std::string read_all(int fd) {
    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count > 0) {
            output.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            return output;
        }
    }
}

// A child killed by signal 9 gives -9; a status that neither exited nor was signalled gives -1.
int exit_code_of(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? -WTERMSIG(status) : -1;
}

}  // namespace

child_result run_in_child(const std::function<int()>& body) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    // Flushing before the fork keeps buffered output from being written twice, once by each
    // process.
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::system_error(errno, std::generic_category(), "fork");
    }
    if (pid == 0) {
        close(pipe_ends[0]);
        run_child(body, pipe_ends[1]);
    }
    // The parent's copy of the write end must close, or read_all would never see end of file.
    close(pipe_ends[1]);
    child_result result;
    // Reading before waitpid keeps a child that fills the pipe from blocking forever.
    result.output = read_all(pipe_ends[0]);
    close(pipe_ends[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_code = exit_code_of(status);
    return result;
}

pid_t spawn_program(const std::vector<std::string>& words, int stdin_fd, int stdout_fd, int stderr_fd) {
    // Built before the fork: the child of a threaded process should not allocate.
    std::vector<std::string> copies = words;
    std::vector<char*> argv;
    for (auto& word : copies) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::system_error(errno, std::generic_category(), "fork for " + words.at(0));
    }
    if (pid == 0) {
        const int targets[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
        const int sources[] = {stdin_fd, stdout_fd, stderr_fd};
        for (int i = 0; i < 3; ++i) {
            if (sources[i] >= 0) {
                dup2(sources[i], targets[i]);
            }
        }
        execvp(argv[0], argv.data());
        // 127 when exec fails; _exit skips the copied parent's exit handlers and destructors.
        _exit(127);
    }
    return pid;
}

}  // namespace morvex::testing
