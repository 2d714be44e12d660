// The data port in the serial lock-file convention, as far as the service can keep it.
//
// A dialer that follows the convention (pppd with `lock`, wvdial) locks the name it opens the
// port by, LCK..modem for .../v92desk/modem, before opening it; a second such dialer, root's
// too, then leaves the line alone. Exclusive mode on the terminal stops a second opener that is
// not the superuser; nothing on the service's side of a pseudo-terminal stops root, and the
// terminal does not tell how many have it open. So when a dialer arrives the service looks for
// it in /proc: a dialer that took no lock gets one in its own name (never in the service's,
// which would lock the dialer out of its own line), removed again when it leaves; one that
// locked is named with its lock. A later opener beside the dialer is named in the log, as far as
// the service can see it: a process of another user (root's) is hidden from it, and the log says
// that too.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace v92::lorvex {

class DialerLock {
public:
    using LogFn = std::function<void(const std::string &)>;

    // `link`: the data port's path, whose last part the lock is named after.
    DialerLock(const std::string &link, LogFn log);
    ~DialerLock();
    DialerLock(const DialerLock &) = delete;
    DialerLock &operator=(const DialerLock &) = delete;

    // Where lock files go; the system's lock folder unless set.
    void setLockDir(const std::string &dir) { dir_ = dir; }
    std::string lockPath() const;

    // The first open of a fresh terminal at `slave`.
    void dialerCame(const std::string &slave);
    // Opens while the dialer has the port: a process that opened it beside the dialer is named.
    // `seen`: an open that was not the service's own came, so say so even when its process stays
    // hidden.
    void openedAgain(const std::string &slave, bool seen);
    // The dialer has gone: a lock written in its name goes, if it is still that lock.
    void dialerLeft();

    pid_t dialer() const { return dialer_; }

private:
    void log(const std::string &text) const
    {
        if (log_)
            log_("data port: " + text);
    }
    void lockFor(pid_t pid, bool replacing);

    std::string name_, dir_;
    LogFn log_;
    pid_t dialer_ = 0;
    std::vector<pid_t> named_; // openers the log has named since the dialer came
    bool written_ = false;     // the lock at lockPath() is ours, naming dialer_
    ino_t writtenIno_ = 0;
};

} // namespace v92::lorvex
