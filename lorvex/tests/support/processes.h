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

// Where a started program's standard streams go, and the folder it starts in. A descriptor of -1
// and an empty file name mean /dev/null (stderr: stdout's file when that is one).
struct Streams {
    int in = -1;
    int out = -1;        // a descriptor for stdout...
    std::string outFile; // ...or a file stdout is appended to (stderr too, unless errFile)
    std::string errFile; // a file stderr is appended to
    std::string folder;  // where it starts; empty: here
};
// Starts a program (found on PATH when its name has no '/'); -1 when it cannot be started.
pid_t spawn(const std::vector<std::string> &args, const Streams &streams);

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
