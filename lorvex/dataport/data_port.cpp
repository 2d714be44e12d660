#include "data_port.h"

#include "paths.h"
#include "pseudo_terminal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <poll.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace v92::lorvex {
namespace {

std::string errnoText() { return std::strerror(errno); }

// Where a link leads ("" when `path` is no link).
std::string linkTarget(const std::string &path)
{
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    return n > 0 && static_cast<size_t>(n) < sizeof target ? std::string(target, static_cast<size_t>(n)) : "";
}

} // namespace

std::string defaultDataPortPath()
{
    if (const char *run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/')
        return std::string(run) + "/v92desk/modem";
    return "/tmp/v92desk-" + std::to_string(geteuid()) + "/modem";
}

DataPort::DataPort(std::string linkPath, LogFn log) : link_(std::move(linkPath)), log_(std::move(log)) {}

DataPort::~DataPort()
{
    closeTerminal();
    if (notify_ >= 0)
        close(notify_);
    if (lock_ >= 0) {
        // Only what this service made, as it made it: a link or a lock file someone put in
        // their place is left alone.
        removeOwnLink();
        struct stat held {};
        struct stat named {};
        const std::string lockPath = link_ + ".lock";
        if (fstat(lock_, &held) == 0 && lstat(lockPath.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            unlink(lockPath.c_str());
        close(lock_);
    }
}

bool DataPort::ownLink() const { return !linked_.empty() && linkTarget(link_) == linked_; }

void DataPort::removeOwnLink()
{
    if (ownLink())
        unlink(link_.c_str());
    linked_.clear();
}

bool DataPort::open(std::string &error)
{
    if (link_.empty() || link_.back() == '/') {
        error = "the data port needs a file name: " + link_;
        return false;
    }
    // Anything found in a folder that another user made, may write in, or can re-point (a
    // link) may have been planted there, and a dialer's lines would go wherever the port's
    // link was made to lead.
    const std::string dir = folderOf(link_);
    if (const std::string why = privateFolderProblem(dir, true); !why.empty()) {
        error = "the data port's folder: " + why;
        return false;
    }
    const std::string lockPath = link_ + ".lock";
    struct stat st {};
    // One found there is taken only when it is what a data port leaves: an empty file of
    // this user's.
    if (lstat(lockPath.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_size != 0)) {
        error = lockPath + " exists and is not a lock file of this user; not touching it";
        return false;
    }
    lock_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
    if (lock_ < 0) {
        error = "cannot create " + lockPath + ": " + errnoText();
        return false;
    }
    if (flock(lock_, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? "another lorvexd offers its data port at " + link_
                                     : "cannot lock " + lockPath + ": " + errnoText();
        close(lock_);
        lock_ = -1;
        return false;
    }
    // What stands at the link's path goes only when it is what a data port leaves behind
    // (its service killed): a link of this user's to a pseudo-terminal.
    if (lstat(link_.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode) || st.st_uid != geteuid() || linkTarget(link_).rfind("/dev/pts/", 0) != 0) {
            error = link_ + " exists and is not a data port's link; not touching it";
            return false;
        }
        unlink(link_.c_str());
    }
    notify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notify_ < 0) {
        error = "cannot watch the data port: " + errnoText();
        return false;
    }
    return makeTerminal(error);
}

bool DataPort::makeTerminal(std::string &error)
{
    if (std::string why; !openPseudoTerminal(true, master_, slave_, why)) {
        error = "cannot open a pseudo-terminal for the data port: " + why;
        closeTerminal();
        return false;
    }
    ++generation_;
    // grantpt leaves it readable by the terminal group: only the service's user may use it.
    if (chmod(slave_.c_str(), 0600) != 0) {
        error = "cannot close " + slave_ + " to other users: " + errnoText();
        closeTerminal();
        return false;
    }
    // Raw from the start, as a dialer sets a serial port: a program that does not set it
    // must not have its data echoed back or cut into lines by the terminal.
    termios tio{};
    if (tcgetattr(master_, &tio) == 0) {
        cfmakeraw(&tio);
        cfsetspeed(&tio, B115200);
        tcsetattr(master_, TCSANOW, &tio);
    }
    watch_ = inotify_add_watch(notify_, slave_.c_str(), IN_OPEN);
    attached_ = false;
    ownOpens_ = 0;
    // Replaced in one step: a dialer never finds the link missing or half made. The link
    // replaced must be the one made before (or none): what someone else put there stays.
    struct stat st {};
    if (lstat(link_.c_str(), &st) == 0 && !ownLink()) {
        error = link_ + " no longer leads to this service's terminal (something else was put there); " +
            "leaving it alone: no data port from now on";
        linked_.clear();
        lost_ = true;
        closeTerminal();
        return false;
    }
    // A name of our own for the new link: symlink() makes it only where nothing stands.
    const std::string temp = link_ + ".new-" + std::to_string(getpid()) + "-" + std::to_string(generation_);
    if (symlink(slave_.c_str(), temp.c_str()) != 0) {
        error = "cannot make the data port's link " + temp + ": " + errnoText();
        closeTerminal();
        return false;
    }
    if (rename(temp.c_str(), link_.c_str()) != 0) {
        error = "cannot make the data port's link " + link_ + ": " + errnoText();
        unlink(temp.c_str());
        closeTerminal();
        return false;
    }
    linked_ = slave_;
    return true;
}

void DataPort::closeTerminal()
{
    if (watch_ >= 0 && notify_ >= 0)
        inotify_rm_watch(notify_, watch_);
    watch_ = -1;
    if (master_ >= 0)
        close(master_);
    master_ = -1;
    attached_ = false;
}

bool DataPort::renew()
{
    if (lost_)
        return false;
    dialerLock_.dialerLeft();
    // The new terminal is under the link before the old one goes, so that a dialer never
    // finds the link pointing nowhere.
    const int oldMaster = std::exchange(master_, -1);
    if (watch_ >= 0)
        inotify_rm_watch(notify_, watch_);
    watch_ = -1;
    if (notify_ >= 0) {
        char drain[4096]; // notes of the old terminal are of no use now
        while (::read(notify_, drain, sizeof drain) > 0) {}
    }
    std::string error;
    const bool made = makeTerminal(error);
    if (oldMaster >= 0)
        close(oldMaster);
    if (!made) {
        // The old terminal is closed, and its number may be handed to another session's
        // terminal: a dialer must not find it under our link.
        removeOwnLink();
        if (log_)
            log_("data port: " + error);
        return false;
    }
    return true;
}

bool DataPort::onNotify()
{
    alignas(inotify_event) char buffer[4096];
    bool came = false;
    // The kernel merges a note into the one before it while that one is unread and the same: one
    // note may stand for several opens (our own among them), so who holds the port is looked at
    // after each, not counted from them.
    bool lookAgain = false, notOurs = false;
    for (;;) {
        const ssize_t n = ::read(notify_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (e->wd != watch_ || !(e->mask & IN_OPEN))
                continue;
            if (ownOpens_ > 0) {
                --ownOpens_;
                lookAgain = true;
                continue;
            }
            if (!attached_) {
                attached_ = true;
                came = true;
                exclusive();
                dialerLock_.dialerCame(slave_);
            } else {
                notOurs = true;
            }
        }
    }
    if (attached_ && (lookAgain || notOurs))
        dialerLock_.openedAgain(slave_, notOurs);
    return came;
}

// Exclusive mode needs a descriptor of the slave: ours, for a moment.
void DataPort::exclusive()
{
    ++ownOpens_;
    const int fd = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        --ownOpens_;
        return;
    }
    ioctl(fd, TIOCEXCL);
    close(fd);
}

ssize_t DataPort::read(char *buffer, size_t size)
{
    if (master_ < 0)
        return -1;
    for (;;) {
        const ssize_t n = ::read(master_, buffer, size);
        if (n > 0)
            return n;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return 0;
        return -1; // EIO: no descriptor of the slave is open any more
    }
}

ssize_t DataPort::write(const char *bytes, size_t size)
{
    if (master_ < 0)
        return -1;
    for (;;) {
        const ssize_t n = ::write(master_, bytes, size);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN ? 0 : -1;
    }
}

bool DataPort::dialerGone() const
{
    if (master_ < 0)
        return true;
    pollfd p{master_, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLHUP);
}

} // namespace v92::lorvex
