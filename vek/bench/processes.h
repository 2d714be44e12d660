// The measured programs as processes: started with an environment of their own, asked how much
// processor time and memory they use, and ended.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace v92::bench {

// The environment of this process with `overrides` set over it (an empty value removes a name).
std::vector<std::string> environmentWith(const std::map<std::string, std::string> &overrides);

// Starts `argv` with `env`; its output goes to `logFd`. With `readyFd` >= 0 the program gets that
// descriptor as V92_READY_FD and writes "ready" there once its start-up is done. -1 on failure.
pid_t spawnProgram(
    const std::vector<std::string> &argv, const std::vector<std::string> &env, int logFd, int readyFd = -1);

// Waits until the program says it is ready on the read end of its pipe; the milliseconds waited
// since `since` (a steady-clock time in ns), or a negative number when it never did.
double waitReady(int readFd, int64_t since, int timeoutMs);

// Steady-clock nanoseconds.
int64_t nowNs();

// Processor time the process has used so far, all its threads together, in nanoseconds.
uint64_t cpuNs(pid_t pid);
// Resident memory in KiB and the number of threads, from the kernel's view of the process.
long residentKiB(pid_t pid);
int threadCount(pid_t pid);

// Runs a program to its end; its exit status, -1 when it did not exit normally.
int runToEnd(const std::vector<std::string> &argv, const std::vector<std::string> &env, int logFd);

// Asks the program to end (SIGTERM), then kills it if it has not within five seconds.
void stopProgram(pid_t pid);

} // namespace v92::bench
