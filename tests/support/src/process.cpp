/*
 * Runs a shell command in its own process group, drains its output through a pipe, then reaps the
 * shell. One deadline covers both the reading and the waiting, and passing it kills the group and
 * makes the result -1.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace pvx::test {

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Capped at 1000 ms, so a long time-out is waited out in slices and the value fits poll's int.
    return left <= 0 ? 0 : static_cast<int>(left < 1000 ? left : 1000);
}

}  // namespace

int RunShell(const std::string& command, std::string* out, std::chrono::milliseconds timeout) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Its own process group has no terminal to read: standard input is empty.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The duplicate on standard output does not inherit close-on-exec, so it survives into the
    // shell while both original pipe ends close.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);  // its own group, killed as one
    posix_spawnattr_setpgroup(&attr, 0);

    char sh[] = "/bin/sh";
    char dashC[] = "-c";
    std::string text = command;
    char* argv[] = {sh, dashC, text.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, sh, &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent must drop its write end, or read would never report end of file.
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return -1;
    }

    const auto deadline = Clock::now() + timeout;
    // A process that left the group survives the kill and can hold the pipe open; this later limit
    // ends the reading anyway.
    const auto lastDeadline = deadline + std::chrono::seconds(5);
    bool killed = false;
    auto killIfLate = [&] {
        if (!killed && Clock::now() >= deadline) {
            // The negative pid addresses the whole group, whose id equals the shell's pid.
            kill(-pid, SIGKILL);
            killed = true;
        }
    };
    char buf[4096];
    while (Clock::now() < lastDeadline) {
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, MillisecondsUntil(killed ? lastDeadline : deadline));
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n == 0) break;  // every writer closed it
            if (n > 0) out->append(buf, static_cast<size_t>(n));
            if (n < 0 && errno != EINTR && errno != EAGAIN) break;
        }
        killIfLate();
    }
    close(fds[0]);

    int status = 0;
    for (;;) {
        // The shell can close its output and run on, so the deadline still applies here; once
        // killed, a blocking wait suffices.
        const pid_t r = waitpid(pid, &status, killed ? 0 : WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) return -1;
        if (r == 0) {
            killIfLate();
            if (!killed) usleep(2000);
        }
    }
    if (killed) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace pvx::test
