// The serial lock-file convention of Linux, which dialers and serial programs (pppd's `lock`,
// wvdial, minicom, cu) follow: before opening a device a program creates LCK..NAME in the lock
// folder (/run/lock, /var/lock) holding its process id as ten characters and a newline, and it
// leaves a device alone while such a file names a live process, whoever that process belongs to.
#pragma once

#include <sys/types.h>

#include <string>

namespace v92::lorvex {

// The lock folder of the convention: /run/lock where it exists, else /var/lock.
std::string defaultLockDir();

// The lock file's name for a device's own path: its path below /dev with '/' as '_'
// (LCK..ttyS0, LCK..pts_3).
std::string lockName(const std::string &realDevice);

// The process a lock file names (ten characters and a newline, or the 4-byte binary of older
// programs); 0 with why when the file is none (missing, a link, no process id in it).
pid_t lockOwner(const std::string &path, std::string &error);

// Whether a process of that id runs, whoever's it is.
bool processAlive(pid_t pid);

// Creates the lock file at `path` naming `pid`, never through a link; false with why, with errno
// EEXIST when a file is there already.
bool createLock(const std::string &path, pid_t pid, std::string &error);

} // namespace v92::lorvex
