/*
 * Starts a program from an argument vector and waits for it to end, optionally collecting what it
 * prints. RunProgram and RunCapture share Start and Wait; both block until the child has been
 * reaped, and the wait status they hand back can be judged with ExitedWith0.
 */
#include "ps_spawn.h"

#include <cerrno>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

bool Start(const char *const args[], int stdoutFd, pid_t *pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    int rc = posix_spawnp(pid, args[0], &actions, nullptr, const_cast<char *const *>(args), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // posix_spawnp returns its error instead of setting errno, which callers are told to read.
        errno = rc;
        return false;
    }
    return true;
}

int Wait(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return status;
}

}  // namespace

bool RunProgram(const char *const args[], int stdoutFd, int *status)
{
    pid_t pid;
    if (!Start(args, stdoutFd, &pid))
        return false;
    int s = Wait(pid);
    if (status)
        *status = s;
    return true;
}

bool RunCapture(const char *const args[], std::string &output, int *status)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    pid_t pid;
    bool started = Start(args, fds[1], &pid);
    int saved = errno;
    // The parent's write end must be closed before reading, or the loop would never see the end of
    // the output.
    close(fds[1]);
    if (!started) {
        close(fds[0]);
        errno = saved;
        return false;
    }
    char buf[4096];
    ssize_t n;
    // Reads on after the limit is reached, so the child does not block on a full pipe.
    while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0 && output.size() < 65536)
            output.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int s = Wait(pid);
    if (status)
        *status = s;
    return true;
}

bool ExitedWith0(int status, int alsoOk)
{
    if (!WIFEXITED(status))
        return false;
    int code = WEXITSTATUS(status);
    return code == 0 || (alsoOk >= 0 && code == alsoOk);
}
