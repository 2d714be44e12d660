/*
 * Starts test children with fork and execv and waits on them by sleeping on a descriptor. start
 * prepares the child's environment, SIGINT disposition and standard streams before exec.
 * waitForExit sleeps on a pidfd and then reaps, and awaitLine and awaitFile poll a pipe or an
 * inotify descriptor against one steady-clock deadline. killAndReap ends what a wait gave up on. A
 * Child's stdoutFd, when piped, is the caller's to read and close.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace v92::programs_test {
namespace {

// Clamped at 0 so a passed deadline makes poll return at once; a negative timeout would make it
// wait with no limit.
int remainingMs(std::chrono::steady_clock::time_point until)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

Child start(const std::vector<std::string> &args, const ChildOptions &options)
{
    int out[2] = {-1, -1};
    if (options.pipeStdout && ::pipe2(out, O_CLOEXEC) != 0)
        return {};
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const auto &[name, value] : options.env) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        ::signal(SIGINT, options.ignoreSigint ? SIG_IGN : SIG_DFL);
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, 0);
        ::dup2(options.pipeStdout ? out[1] : devNull, 1);
        const int err = options.stderrFile.empty()
            ? devNull
            : ::open(options.stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(err, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // The parent drops its write end so a read on out[0] sees end of file once the child's copies
    // are closed.
    if (options.pipeStdout)
        ::close(out[1]);
    return {pid, options.pipeStdout ? out[0] : -1};
}

std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds deadline)
{
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(deadline.count()));
        ::close(fd);
        if (ready <= 0)
            return std::nullopt;
    }
    int status = 0;
    // With a pidfd the poll already saw the exit, so this blocking waitpid returns at once;
    // without one, WNOHANG reaps only a child that has already ended, with no wait at all.
    if (::waitpid(pid, &status, fd >= 0 ? 0 : WNOHANG) != pid)
        return std::nullopt;
    return status;
}

void killAndReap(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

bool awaitLine(int fd, const std::string &needle, std::chrono::milliseconds deadline, std::string *seen)
{
    const auto until = std::chrono::steady_clock::now() + deadline;
    std::string text;
    while (true) {
        // Checked before each read over all the text so far, so a needle split across two reads is
        // still found.
        if (text.find(needle) != std::string::npos) {
            if (seen != nullptr)
                *seen = text;
            return true;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, remainingMs(until)) <= 0)
            break;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    if (seen != nullptr)
        *seen = text;
    return false;
}

bool awaitFile(const std::string &path, std::chrono::milliseconds deadline)
{
    const auto until = std::chrono::steady_clock::now() + deadline;
    const int fd = ::inotify_init1(IN_CLOEXEC);
    const std::string folder = std::filesystem::path(path).parent_path().string();
    ::inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_MOVED_TO);
    // Checked after the watch is added, so a file created between the two still wakes the poll.
    bool there = std::filesystem::exists(path);
    while (!there) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, remainingMs(until)) <= 0)
            break;
        char events[4096];
        [[maybe_unused]] const ssize_t n = ::read(fd, events, sizeof events);
        there = std::filesystem::exists(path);
    }
    ::close(fd);
    return there;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace v92::programs_test
