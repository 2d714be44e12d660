// Programs the service tests start: lorvexd, lorvexctl and the test helper, each in a
// process of its own, with bounded waits on what they do.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace v92::lorvex::proc {

using namespace std::chrono_literals;

// A guard for waits on other processes and threads: long enough never to matter on a
// loaded machine, short enough to end a broken test.
constexpr auto kGuard = std::chrono::seconds(10);

// Starts a program with stdin closed; its stdout and stderr go to `output` (a file, or
// /dev/null when empty).
pid_t spawn(const std::vector<std::string> &args, const std::string &output = {});

// Runs a program to its end; one that has not ended within the guard is killed (-1).
int runToEnd(const std::vector<std::string> &args, const std::string &output = {});

// Ends a program with `signal` and waits for it; its exit status, or -1.
int stopProcess(pid_t pid, int signal);

// Waits until `condition` holds, looking every few milliseconds; false after `limit`.
bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit = kGuard);

// CPU time (user and system) a process has used so far, in seconds.
double cpuSeconds(pid_t pid);

// The whole of a file, or empty.
std::string readFile(const std::string &path);

// Whether this process may start others as another user and mount filesystems.
bool privileged();

} // namespace v92::lorvex::proc
