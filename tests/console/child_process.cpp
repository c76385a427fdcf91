/*
 * Runs the console as a child process with its standard input and output on two pipes, and records
 * what it printed and how it ended. RunConsole creates the pipes, spawns the child and hands the
 * parent's two ends to Exchange, which pumps both directions in one poll loop until the output
 * ends or the deadline passes. Exchange closes the write end on each of its paths, while the read
 * end stays with RunConsole. The child is reaped only after the exchange.
 */
#include "child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr auto kDeadline = std::chrono::seconds(10);

// Clamped at 0 because poll takes a negative timeout as "wait forever".
int MillisLeft(std::chrono::steady_clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Writes script and reads output at the same time, so that neither side can block the
// other on a full pipe. Returns false when the deadline passed.
bool Exchange(int to_child, int from_child, const std::string& script, std::string& out) {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    std::size_t written = 0;
    // With nothing to write, closing at once is what lets the child see the end of its input.
    if (script.empty()) {
        close(to_child);
        to_child = -1;
    }
    for (;;) {
        pollfd fds[2] = {{from_child, POLLIN, 0}, {to_child, POLLOUT, 0}};
        // Once the write end is closed only the first entry is polled, and fds[1].revents keeps
        // its initial 0.
        const int n = poll(fds, to_child >= 0 ? 2 : 1, MillisLeft(end));
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (to_child >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t w = write(to_child, script.data() + written, script.size() - written);
            if (w > 0) written += static_cast<std::size_t>(w);
            // A failed write ends the feeding but not the reading, so output of a child that quit
            // early is still collected.
            if (w < 0 || written == script.size()) {
                close(to_child);
                to_child = -1;
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[4096];
            const ssize_t r = read(from_child, buf, sizeof buf);
            if (r <= 0) {
                if (to_child >= 0) close(to_child);
                return true;
            }
            out.append(buf, static_cast<std::size_t>(r));
        }
    }
    if (to_child >= 0) close(to_child);
    return false;
}

} // namespace

ConsoleRun RunConsole(const std::string& script, const std::string& workdir) {
    std::signal(SIGPIPE, SIG_IGN); // a console that ended early must not end the test
    ConsoleRun run;
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates lose the close-on-exec flag and survive; the original pipe ends vanish in the
    // child, which would otherwise hold its own input open.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (!workdir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workdir.c_str());
    char* argv[] = {const_cast<char*>(OV_TEST_BINARY), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, OV_TEST_BINARY, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copy of out[1] as well, or read would never report the end of
    // output.
    close(in[0]);
    close(out[1]);
    if (spawned != 0) {
        close(in[1]);
        close(out[0]);
        return run;
    }
    // Writable means only some room: a blocking write of a longer script could stall here while
    // the child waits for its output to be read.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    run.timed_out = !Exchange(in[1], out[0], script, run.out);
    close(out[0]);
    if (run.timed_out) kill(pid, SIGKILL);
    waitpid(pid, &run.status, 0);
    return run;
}

bool EndedCleanly(const ConsoleRun& run) {
    // The exit code has meaning only after WIFEXITED; the initial status of -1, left when no child
    // was spawned, fails that test.
    return !run.timed_out && WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0;
}
