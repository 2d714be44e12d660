#include "data_port.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace v92::lorvex {
namespace {

std::string folderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string errnoText() { return std::strerror(errno); }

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
        // Ours while the lock is held.
        unlink(link_.c_str());
        unlink((link_ + ".lock").c_str());
        close(lock_);
    }
}

bool DataPort::open(std::string &error)
{
    if (link_.empty() || link_.back() == '/') {
        error = "the data port needs a file name: " + link_;
        return false;
    }
    const std::string dir = folderOf(link_);
    if (mkdir(dir.c_str(), 0700) == 0) {
        // Made by us: private from the start.
    } else if (errno != EEXIST) {
        error = "cannot create the data port's folder " + dir + ": " + errnoText();
        return false;
    }
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "the data port's folder " + dir + " is not a folder";
        return false;
    }
    if (dir == folderOf(defaultDataPortPath()) && (st.st_uid != geteuid() || (st.st_mode & 077))) {
        error = dir + " must belong to this user and be closed to others (mode 0700); not offering a data port there";
        return false;
    }
    const std::string lockPath = link_ + ".lock";
    lock_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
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
    if (lstat(link_.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        error = link_ + " exists and is not a link; not touching it";
        return false;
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
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    char name[128];
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name) != 0) {
        error = "cannot open a pseudo-terminal for the data port: " + errnoText();
        closeTerminal();
        return false;
    }
    slave_ = name;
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
    // Replaced in one step: a dialer never finds the link missing or half made.
    const std::string temp = link_ + ".new";
    unlink(temp.c_str());
    if (symlink(slave_.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), link_.c_str()) != 0) {
        error = "cannot make the data port's link " + link_ + ": " + errnoText();
        unlink(temp.c_str());
        closeTerminal();
        return false;
    }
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
