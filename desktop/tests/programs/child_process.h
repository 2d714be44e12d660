// Programs the tests start, as a shell or a desktop would start them, with waits that sleep on the
// event they wait for and end at a deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace v92::programs_test {

struct ChildOptions {
    std::map<std::string, std::optional<std::string>> env; // set, or unset with nullopt
    bool ignoreSigint = false;                             // as a background job of a script starts with it
    bool pipeStdout = false;
    std::string stderrFile; // empty: /dev/null
};

struct Child {
    pid_t pid = -1;
    int stdoutFd = -1; // when piped
};

Child start(const std::vector<std::string> &args, const ChildOptions &options);

// Waits for the child to end, sleeping on its process descriptor; its wait status, or nothing when
// the deadline came first.
std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds deadline);

// Ends a child that is still there (SIGKILL) and reaps it.
void killAndReap(pid_t pid);

// Reads lines from `fd` until one contains `needle`; false at the deadline or at the end.
bool awaitLine(int fd, const std::string &needle, std::chrono::milliseconds deadline, std::string *seen = nullptr);

// Waits until `path` exists, sleeping on the changes of its folder.
bool awaitFile(const std::string &path, std::chrono::milliseconds deadline);

std::string readFile(const std::string &path);

} // namespace v92::programs_test
