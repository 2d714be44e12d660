// Which processes hold a device open, as /proc shows them, to name them when a port is busy or
// shared. A process may look into the descriptors of its own user's processes (root into all);
// another user's stay hidden, but their names and parents can be read.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace v92::lorvex {

// The processes other than this one with a descriptor open on the character device `rdev`,
// lowest id first; those whose descriptors this process may not see are not among them.
std::vector<pid_t> processesHolding(dev_t rdev);

// "process 1234 (wvdial)", or "process 1234" when its name cannot be read; the name, which any
// process sets for itself, with its control characters escaped.
std::string describeProcess(pid_t pid);

// The parent of a process; 0 when it cannot be read.
pid_t parentOf(pid_t pid);

// Whether `pid` is `ancestor` or one of its children, grandchildren...
bool descendsFrom(pid_t pid, pid_t ancestor);

// The running processes whose command is `command` (as /proc/PID/comm has it), lowest id first.
std::vector<pid_t> processesNamed(const std::string &command);

} // namespace v92::lorvex
