/*
 * Implements the serial lock-file steps as separate functions without shared state. lockName
 * derives the file name from a device path, and defaultLockDir gives the folder it goes in.
 * lockOwner reads which process an existing lock names, processAlive tells whether that process
 * still runs, and createLock writes a new lock only where none exists.
 */
#include "uucp_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace v92::lorvex {

// Every name a device goes by leads to one lock: the name is taken from the device's own path.
std::string defaultLockDir()
{
    struct stat st {};
    return stat("/run/lock", &st) == 0 && S_ISDIR(st.st_mode) ? "/run/lock" : "/var/lock";
}

std::string lockName(const std::string &realDevice)
{
    // "/dev/pts/3" becomes "pts/3", then "pts_3", giving LCK..pts_3; a path outside /dev such as
    // "/tmp/x" becomes "_tmp_x", and the loop below drops its leading '_'.
    std::string name = realDevice.rfind("/dev/", 0) == 0 ? realDevice.substr(5) : realDevice;
    for (char &c : name)
        if (c == '/')
            c = '_';
    while (!name.empty() && name.front() == '_')
        name.erase(name.begin());
    return "LCK.." + name;
}

pid_t lockOwner(const std::string &path, std::string &error)
{
    // O_NOFOLLOW refuses a symbolic link at the path, O_NONBLOCK keeps a FIFO there from blocking
    // the open, and fstat then requires a regular file before anything is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = "cannot read the lock file " + path + ": " + std::strerror(errno);
        return 0;
    }
    struct stat st {};
    char text[64] = {};
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const ssize_t n = regular ? ::read(fd, text, sizeof text - 1) : -1;
    ::close(fd);
    if (!regular || n <= 0) {
        error = "the lock file " + path + " is not a lock file of a serial program";
        return 0;
    }
    // Exactly four bytes are first read as the binary form; a value that is not positive falls
    // through to the text form.
    if (n == 4) {
        int32_t binary = 0;
        std::memcpy(&binary, text, 4);
        if (binary > 0)
            return binary;
    }
    char *end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    // Trailing blanks and newlines are allowed, so "      4321\n" gives 4321; any other character
    // after the number rejects the file.
    while (end && (*end == ' ' || *end == '\n'))
        ++end;
    if (pid <= 0 || pid > INT_MAX || !end || *end) {
        error = "the lock file " + path + " does not name a process; remove it if no program uses the port";
        return 0;
    }
    return static_cast<pid_t>(pid);
}

// Signal 0 sends nothing; EPERM means the process exists under another user, so it still counts as
// alive.
bool processAlive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

bool createLock(const std::string &path, pid_t pid, std::string &error)
{
    // O_EXCL never follows a link at the path, so a link planted there cannot make us write into
    // another user's file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        // errno is saved before the message is built and restored afterwards, so the caller can
        // still test for EEXIST.
        const int e = errno;
        error = "cannot create the lock file " + path + ": " + std::strerror(e);
        errno = e;
        return false;
    }
    char text[16];
    // "%10d\n" pads the id to ten characters: pid 4321 is written as six blanks, "4321" and a
    // newline, 11 bytes.
    const int n = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    const bool written = ::write(fd, text, static_cast<size_t>(n)) == n;
    ::close(fd);
    if (!written) {
        error = "cannot write the lock file " + path + ": " + std::strerror(errno);
        // A lock that was only partly written is removed, and errno is set to EIO because close
        // and unlink may have changed it.
        unlink(path.c_str());
        errno = EIO;
        return false;
    }
    return true;
}

} // namespace v92::lorvex
