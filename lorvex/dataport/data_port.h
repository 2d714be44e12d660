// The data port: the modem as a dialer (pppd, wvdial, minicom, cu) sees it. A
// pseudo-terminal whose slave side is reached through a stable symbolic link, opened by
// the dialer exactly as it would open /dev/ttyACM0, while lorvexd keeps the master side.
//
// Only the service's user may open it (the slave is 0600, its folder 0700). The first
// dialer's open is seen at once (inotify on the slave) and the terminal is then put in
// exclusive mode, so a second dialer's open fails with "Device or resource busy", as on a
// serial port in use, never sharing the stream. (The superuser passes exclusive mode, as
// it does on every tty: root's dialers are kept apart by the serial lock file, which a dialer
// who took none gets in its name, and an open beside the dialer is logged; dialer_lock.h.)
// When the dialer has closed every
// descriptor, or the line hung up on it, the port is replaced by a fresh one under the
// same link: the next dialer never inherits the last one's settings or unread bytes.
//
// The link's folder must be the user's own and closed to others (0700), never a link: what
// another user could plant or re-point there would receive the dialer's lines. Only what
// the service made itself is replaced or removed: the link while it still leads to the
// service's terminal, the lock file while it is the one held.
#pragma once

#include "dialer_lock.h"

#include <sys/types.h>

#include <functional>
#include <string>

namespace v92::lorvex {

class DataPort {
public:
    using LogFn = std::function<void(const std::string &)>;

    DataPort(std::string linkPath, LogFn log);
    ~DataPort();
    DataPort(const DataPort &) = delete;
    DataPort &operator=(const DataPort &) = delete;

    // Checks the link's folder (created when missing, 0700), takes the link's lock (another
    // lorvexd holding it is refused) and makes the first pseudo-terminal. Says why not.
    bool open(std::string &error);

    // The dialer left, or the line hung up on it: the old terminal is closed (its reader
    // sees the end of its line) and a fresh one takes its place under the link. False when
    // none could be made (no descriptor free: try again later; the link is gone meanwhile)
    // or the link is lost.
    bool renew();
    // Something else was put at the link's path: it is left alone, and no port is offered.
    bool lost() const { return lost_; }

    int masterFd() const { return master_; }
    int notifyFd() const { return notify_; }
    const std::string &link() const { return link_; }
    const std::string &slavePath() const { return slave_; }
    bool attached() const { return attached_; }
    // Counts the terminals made: a new one may reuse the last one's descriptor number.
    unsigned generation() const { return generation_; }

    // Reads the open/close notes; true when a dialer has just come.
    bool onNotify();
    // Where the serial lock file goes that names a dialer who took none (dialer_lock.h).
    void setLockDir(const std::string &dir) { dialerLock_.setLockDir(dir); }

    // Non-blocking. read: bytes, 0 when nothing waits, -1 when the dialer has gone (every
    // descriptor of the slave closed). write: bytes taken, 0 when the terminal is full.
    ssize_t read(char *buffer, size_t size);
    ssize_t write(const char *bytes, size_t size);
    // Whether every descriptor of the slave is closed now (the master sees a hang-up).
    bool dialerGone() const;

private:
    bool makeTerminal(std::string &error);
    void closeTerminal();
    void exclusive();
    bool ownLink() const; // the link at the path is the one made last
    void removeOwnLink();

    std::string link_;
    LogFn log_;
    int lock_ = -1;
    int master_ = -1;
    int notify_ = -1;
    int watch_ = -1;
    std::string slave_;
    std::string linked_; // where the link made last leads; empty: no link of ours stands
    bool lost_ = false;
    bool attached_ = false;
    int ownOpens_ = 0;
    unsigned generation_ = 0; // our own opens of the slave, whose notes are not a dialer's
    DialerLock dialerLock_{link_, log_};
};

// The default link: $XDG_RUNTIME_DIR/v92desk/modem, else /tmp/v92desk-UID/modem.
std::string defaultDataPortPath();

} // namespace v92::lorvex
