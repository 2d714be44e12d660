#include "port_holders.h"

#include "at_text.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace v92::lorvex {
namespace {

// The ids of the running processes.
std::vector<pid_t> processes()
{
    std::vector<pid_t> out;
    DIR *proc = opendir("/proc");
    if (!proc)
        return out;
    while (const dirent *e = readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid > 0 && end && !*end)
            out.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    std::sort(out.begin(), out.end());
    return out;
}

std::string commandOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

bool holds(pid_t pid, dev_t rdev)
{
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR *dir = opendir(fds.c_str());
    if (!dir)
        return false; // gone, or another user's
    bool found = false;
    while (const dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        struct stat st {};
        // stat follows the descriptor's link to what is open: a device shows its own number.
        if (stat((fds + "/" + e->d_name).c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == rdev) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

} // namespace

std::vector<pid_t> processesHolding(dev_t rdev)
{
    std::vector<pid_t> out;
    for (pid_t pid : processes())
        if (pid != getpid() && holds(pid, rdev))
            out.push_back(pid);
    return out;
}

std::string describeProcess(pid_t pid)
{
    // A process names itself: its name goes into the log escaped, as the modem's words do.
    const std::string name = escapedText(commandOf(pid), 64);
    return "process " + std::to_string(pid) + (name.empty() ? "" : " (" + name + ")");
}

pid_t parentOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(in, text);
    // The command may hold blanks and brackets: the fields go on after its last ')'.
    const size_t close = text.rfind(')');
    if (close == std::string::npos || close + 4 >= text.size())
        return 0;
    return static_cast<pid_t>(std::strtol(text.c_str() + close + 4, nullptr, 10));
}

bool descendsFrom(pid_t pid, pid_t ancestor)
{
    for (int depth = 0; pid > 1 && depth < 32; ++depth, pid = parentOf(pid))
        if (pid == ancestor)
            return true;
    return false;
}

std::vector<pid_t> processesNamed(const std::string &command)
{
    std::vector<pid_t> out;
    for (pid_t pid : processes())
        if (commandOf(pid) == command)
            out.push_back(pid);
    return out;
}

} // namespace v92::lorvex
