/*
 * Helpers that start, measure and stop the programs under benchmark, using POSIX spawning and
 * Linux /proc files. environmentWith builds an environment that spawnProgram hands to the child,
 * which may also get a ready pipe that waitReady polls. cpuNs, residentKiB and threadCount read
 * the kernel's per-process counters; stopProgram and runToEnd reap the child.
 */
#include "processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char **environ;

namespace v92::bench {

std::vector<std::string> environmentWith(const std::map<std::string, std::string> &overrides)
{
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // The name is the text before the first '='; an entry without one is matched as a whole.
        // With {"PATH": ""}, "PATH=/bin" is dropped here and not added back below.
        if (overrides.count(entry.substr(0, entry.find('='))) == 0)
            env.push_back(entry);
    }
    for (const auto &[name, value] : overrides)
        if (!value.empty())
            env.push_back(name + "=" + value);
    return env;
}

pid_t spawnProgram(const std::vector<std::string> &argv, const std::vector<std::string> &env, int logFd, int readyFd)
{
    // The child always sees the ready descriptor as 3, whatever number it has in this process.
    constexpr int READY_IN_CHILD = 3;
    std::vector<std::string> childEnv = env;
    if (readyFd >= 0)
        childEnv.push_back("V92_READY_FD=" + std::to_string(READY_IN_CHILD));
    std::vector<char *> args, envp;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const auto &e : childEnv)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    // The ready descriptor is copied above the numbers the child gets first: a dup2 onto itself
    // would leave it closed on exec.
    const int ready = readyFd >= 0 ? ::fcntl(readyFd, F_DUPFD_CLOEXEC, 10) : -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, logFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, logFd, STDERR_FILENO);
    // ready is -1 when readyFd is negative or the fcntl duplicate failed; then the child gets no
    // descriptor 3, though it is still told V92_READY_FD=3.
    if (ready >= 0)
        posix_spawn_file_actions_adddup2(&actions, ready, READY_IN_CHILD); // not closed on exec
    pid_t pid = -1;
    // posix_spawn takes args[0] as a path and does no PATH search.
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // Only the duplicate is closed; readyFd stays open and stays the caller's to close.
    if (ready >= 0)
        ::close(ready);
    return rc == 0 ? pid : -1;
}

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double waitReady(int readFd, int64_t since, int timeoutMs)
{
    pollfd p{readFd, POLLIN, 0};
    // A timeout (0) or a poll error (-1) gives no readiness; a hang-up also returns 1 and is
    // caught by the read below.
    if (::poll(&p, 1, timeoutMs) != 1)
        return -1;
    // The time is taken when poll wakes, before the read. With at - since = 2,500,000 ns the
    // result is 2.5 ms.
    const int64_t at = nowNs();
    char buffer[16];
    if (::read(readFd, buffer, sizeof buffer) <= 0)
        return -1; // ended before it was ready
    return static_cast<double>(at - since) / 1e6;
}

uint64_t cpuNs(pid_t pid)
{
    // Each thread's time on the processor, in nanoseconds, exactly as the scheduler counts it.
    uint64_t total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR *dir = ::opendir(tasks.c_str())) {
        while (const dirent *entry = ::readdir(dir)) {
            // Skips the "." and ".." entries, leaving one directory per thread.
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
            uint64_t ns = 0;
            // Only the first field of schedstat is summed; a thread that ended after readdir adds
            // nothing. A process that is gone gives 0.
            if (stat >> ns)
                total += ns;
        }
        ::closedir(dir);
    }
    return total;
}

namespace {
long statusField(pid_t pid, const std::string &field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, field.size(), field) == 0) {
            std::istringstream in(line.substr(field.size()));
            long value = -1;
            in >> value;
            return value;
        }
    return -1;
}
} // namespace

long residentKiB(pid_t pid) { return statusField(pid, "VmRSS:"); }
int threadCount(pid_t pid) { return static_cast<int>(statusField(pid, "Threads:")); }

int runToEnd(const std::vector<std::string> &argv, const std::vector<std::string> &env, int logFd)
{
    const pid_t pid = spawnProgram(argv, env, logFd);
    int status = 0;
    // pid is -1 when the spawn failed.
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void stopProgram(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    // 500 polls 10 ms apart give the program about five seconds to exit after SIGTERM.
    for (int i = 0; i < 500; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

} // namespace v92::bench
