/*
 * Starts test programs as child processes with chosen standard streams and start folder, and waits
 * on them for a bounded time. spawn turns the arguments and Streams into posix_spawnp file
 * actions. runToEnd and stopProcess pass the child's pid to exitStatusOf, which waits on a process
 * descriptor or polls waitpid, and kills and reaps any child still running after kGuard. waitUntil
 * is the polling loop used as the fallback.
 */
#include "processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

// The calling process's environment, passed unchanged to every child.
extern char **environ;

namespace v92::lorvex::proc {

pid_t spawn(const std::vector<std::string> &args, const std::string &output)
{
    Streams streams;
    streams.outFile = output;
    return spawn(args, streams);
}

pid_t spawn(const std::vector<std::string> &args, const Streams &streams)
{
    std::vector<char *> argv;
    // posix_spawnp needs a null-terminated array of char pointers; the strings stay owned by args,
    // which outlives the call.
    argv.reserve(args.size() + 1);
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    constexpr int kAppend = O_WRONLY | O_CREAT | O_APPEND;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A dup2 copy at 0 does not carry close-on-exec, so the child keeps a descriptor the caller
    // opened with O_CLOEXEC.
    if (streams.in >= 0)
        posix_spawn_file_actions_adddup2(&actions, streams.in, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (streams.out >= 0)
        posix_spawn_file_actions_adddup2(&actions, streams.out, 1);
    else if (!streams.outFile.empty())
        posix_spawn_file_actions_addopen(&actions, 1, streams.outFile.c_str(), kAppend, 0644);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // stderr follows outFile only, so with out given as a descriptor and no file names, stderr
    // goes to /dev/null.
    if (!streams.errFile.empty())
        posix_spawn_file_actions_addopen(&actions, 2, streams.errFile.c_str(), kAppend, 0644);
    else if (!streams.outFile.empty())
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // File actions run in the order added, so relative outFile and errFile names are opened from
    // the caller's folder, before this change of folder.
    if (!streams.folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, streams.folder.c_str());
    pid_t pid = -1;
    // posix_spawnp returns an error number instead of setting errno, and any nonzero result
    // becomes -1.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

namespace {

// Waits for a child to end, sleeping on its process descriptor until it ends or `limit` passes.
bool waitForExit(pid_t pid, int &status, std::chrono::milliseconds limit = kGuard)
{
    // pidfd_open gives a descriptor that becomes readable when the child ends; if that call fails,
    // waitpid with WNOHANG is polled instead.
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
    pollfd p{fd, POLLIN, 0};
    const bool ended = poll(&p, 1, static_cast<int>(limit.count())) > 0;
    close(fd);
    // poll only reports that the child ended; waitpid still reaps it and fills status.
    return ended && waitpid(pid, &status, 0) == pid;
}

// Waits for a started program to end; one that has not ended within the guard is killed (-1).
int exitStatusOf(pid_t pid)
{
    int status = 0;
    if (!waitForExit(pid, status)) {
        // The child is killed and then reaped so no zombie is left; a child ended by a signal also
        // gives -1 below.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int runToEnd(const std::vector<std::string> &args, const std::string &output)
{
    const pid_t pid = spawn(args, output);
    return pid < 0 ? -1 : exitStatusOf(pid);
}

int stopProcess(pid_t pid, int signal)
{
    // kill with 0 or a negative pid would signal a process group or every process, so such pids
    // are refused.
    if (pid <= 0)
        return -1;
    kill(pid, signal);
    return exitStatusOf(pid);
}

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

double cpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fields after the command name (which may hold blanks) start behind its ')'.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Counting starts at field 3, the first after the command name; fields 14 and 15 are user and
    // system time in clock ticks.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    // For example, 180 user plus 70 system ticks at 100 ticks per second gives 2.5 seconds.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool privileged() { return geteuid() == 0; }

} // namespace v92::lorvex::proc
