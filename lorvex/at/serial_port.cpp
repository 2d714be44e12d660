/*
 * Opens a modem's serial device and drives it, and reads the command-line line settings and an
 * emulator's lines file. open resolves the path and checks that it is a character device, then
 * takes the lock file, opens the device non-blocking, checks it is the same tty, takes an
 * exclusive flock and sets the tty's exclusive mode. Only after all that does it set raw termios
 * from LineSettings. Any failure releases what was taken so far and leaves an explanatory error
 * text. Writes queue in out_, which flush drains as the port accepts bytes; lines() reports
 * carrier and a ring count from the driver's counter or from sampled edges.
 */
#include "serial_port.h"

#include "port_holders.h"
#include "uucp_lock.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace v92::lorvex {
namespace {

struct BaudEntry {
    unsigned rate;
    speed_t code;
};
// The only rates accepted: parseBaud and open both go through baudCode, so a rate missing here is
// refused in both.
constexpr BaudEntry kBauds[] = {{1200, B1200}, {2400, B2400}, {4800, B4800}, {9600, B9600}, {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};

// Linear search; any rate not in the table, such as 14400, gives nothing.
std::optional<speed_t> baudCode(unsigned rate)
{
    for (const auto &b : kBauds)
        if (b.rate == rate)
            return b.code;
    return std::nullopt;
}

// strerror reads errno when this runs, so callers call it right after the failing call.
std::string errnoText(const std::string &what) { return what + ": " + std::strerror(errno); }

// Who has a busy port: the processes this user can see holding it; else ModemManager when it
// runs, which probes serial modems as root (out of this user's sight) and may hold the port.
std::string whoHolds(dev_t device)
{
    const std::vector<pid_t> holders = processesHolding(device);
    if (!holders.empty()) {
        std::string text;
        for (pid_t pid : holders)
            text += (text.empty() ? "" : ", ") + describeProcess(pid);
        return text;
    }
    if (const std::vector<pid_t> manager = processesNamed("ModemManager"); !manager.empty())
        return "a program this user cannot see; ModemManager runs (" + describeProcess(manager.front()) +
            "), which probes serial modems and may hold the port: keep it off the port with a udev rule (lorvexd(1), " +
            "MODEM MANAGER)";
    return "another program (of another user, which this user cannot see)";
}

// What a user whom the device's permissions keep out can do: join the device's own group (dialout
// on most systems), which counts from the next login on.
std::string groupAdvice(const struct stat &device)
{
    // Without both group read and write bits, joining the group would not open the device, so no
    // advice is given.
    if (!(device.st_mode & S_IRGRP) || !(device.st_mode & S_IWGRP))
        return {};
    std::string name = std::to_string(device.st_gid);
    std::vector<gid_t> session(static_cast<size_t>(std::max(getgroups(0, nullptr), 0)));
    // The first call only counts the session's groups; a failing call returns -1, which becomes an
    // empty list.
    session.resize(static_cast<size_t>(std::max(getgroups(static_cast<int>(session.size()), session.data()), 0)));
    if (getegid() == device.st_gid || std::find(session.begin(), session.end(), device.st_gid) != session.end())
        return {}; // the group is ours already: something else keeps us out
    bool member = false;
    std::vector<char> buffer(16384);
    group g{};
    group *found = nullptr;
    // If the lookup fails, the numeric gid stays as the name and the user counts as not listed.
    if (getgrgid_r(device.st_gid, &g, buffer.data(), buffer.size(), &found) == 0 && found) {
        name = found->gr_name;
        passwd pw{};
        passwd *me = nullptr;
        std::vector<char> pwBuffer(16384);
        if (getpwuid_r(geteuid(), &pw, pwBuffer.data(), pwBuffer.size(), &me) == 0 && me)
            for (char **m = found->gr_mem; *m && !member; ++m)
                member = std::strcmp(*m, me->pw_name) == 0;
    }
    // Listed in the group database but absent from this session's groups (checked above): only a
    // new login brings the group in.
    if (member)
        return "; you are in the group " + name + ", but this session is not yet: log in again";
    return "; add your user to the group " + name + " (sudo adduser $USER " + name + "), then log in again";
}

} // namespace

std::string parseBaud(const std::string &text, LineSettings &out)
{
    char *end = nullptr;
    const unsigned long rate = std::strtoul(text.c_str(), &end, 10);
    // strtoul alone would take leading blanks or a sign, such as " 9600" or "+9600"; the digit
    // check refuses them.
    if (text.empty() || *end || text.find_first_not_of("0123456789") != std::string::npos ||
        !baudCode(static_cast<unsigned>(rate)))
        return "--baud takes 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800 or 921600";
    out.baud = static_cast<unsigned>(rate);
    return {};
}

std::string parseFrame(const std::string &text, LineSettings &out)
{
    if (text.size() != 3 || (text[0] != '7' && text[0] != '8') ||
        (text[1] != 'N' && text[1] != 'E' && text[1] != 'O') || (text[2] != '1' && text[2] != '2'))
        return "--frame takes data bits, parity and stop bits, such as 8N1, 7E1 or 8N2";
    // A digit character minus '0' gives its value: '7' gives 7.
    out.dataBits = static_cast<unsigned>(text[0] - '0');
    out.parity = text[1];
    out.stopBits = static_cast<unsigned>(text[2] - '0');
    return {};
}

std::string parseFlow(const std::string &text, LineSettings &out)
{
    if (text == "rtscts")
        out.flow = LineSettings::Flow::RtsCts;
    else if (text == "xonxoff")
        out.flow = LineSettings::Flow::XonXoff;
    else if (text == "none")
        out.flow = LineSettings::Flow::None;
    else
        return "--flow takes rtscts, xonxoff or none";
    return {};
}

std::optional<ModemLines> FileModemLines::lines()
{
    std::ifstream in(path_);
    if (!in)
        return std::nullopt;
    ModemLines got;
    std::string word;
    bool sawRing = false;
    // Words are read in pairs; an unknown word is skipped on its own. "ring 3 carrier 1" gives
    // rings 3 and carrier true.
    while (in >> word) {
        if (word == "ring" && (in >> got.rings))
            sawRing = true;
        else if (word == "carrier")
            in >> got.carrier;
    }
    // A file with no "ring" followed by a number gives nothing, even when it names the carrier.
    return sawRing ? std::optional<ModemLines>(got) : std::nullopt;
}

SerialPort::~SerialPort() { close(); }

bool SerialPort::takeLock(const std::string &device, const std::string &lockDir, std::string &error)
{
    const std::string path = lockDir + "/" + lockName(device);
    // Two attempts: the first may find a stale lock and remove it, the second takes the freed
    // name. If another program takes it in between, the loop ends at the error below.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (createLock(path, getpid(), error)) {
            lockPath_ = path;
            return true;
        }
        // createLock failed for a reason other than an existing file; only errors other than EIO
        // get the hint about the lock folder.
        if (errno != EEXIST) {
            if (errno != EIO)
                error += " (the lock folder must be writable for you; --lock-dir names another)";
            return false;
        }
        const pid_t owner = lockOwner(path, error);
        // Zero means the owner could not be read; lockOwner has set the error.
        if (owner == 0)
            return false;
        if (processAlive(owner)) {
            error = device + " is in use by " + describeProcess(owner) + "; its lock file is " + path;
            return false;
        }
        // A lock left by a program that is gone: ours to take.
        if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            error = errnoText("cannot remove the stale lock file " + path);
            return false;
        }
    }
    error = "cannot take the lock file " + path;
    return false;
}

void SerialPort::releaseLock()
{
    if (lockPath_.empty())
        return;
    // Only a lock that still names us is ours to remove.
    std::string ignored;
    // Another process may have taken over a lock it found stale, so the file is removed only while
    // it still holds our pid.
    if (lockOwner(lockPath_, ignored) == getpid())
        unlink(lockPath_.c_str());
    lockPath_.clear();
}

bool SerialPort::open(
    const std::string &device, const LineSettings &settings, const std::string &lockDir, std::string &error)
{
    // A second open first gives up the previous descriptor and lock.
    close();
    char resolved[PATH_MAX];
    // Resolved so that two links to one device share one lock name.
    if (!realpath(device.c_str(), resolved)) {
        error = errnoText("cannot find " + device);
        return false;
    }
    const std::string real = resolved;
    struct stat named {};
    if (stat(real.c_str(), &named) != 0 || !S_ISCHR(named.st_mode)) {
        error = device + " is not a serial device";
        return false;
    }
    const auto speed = baudCode(settings.baud);
    if (!speed) {
        error = "unsupported line speed " + std::to_string(settings.baud);
        return false;
    }
    // The lock comes before the open, so a locked port is refused without touching the device.
    if (!takeLock(real, lockDir, error))
        return false;
    // O_NONBLOCK keeps open from waiting on carrier and makes reads return at once; O_NOCTTY keeps
    // the port from becoming our controlling terminal.
    const int fd = ::open(real.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Kept before the error text is built, since building it may change errno.
        const int e = errno;
        error = errnoText("cannot open " + device);
        if (e == EACCES)
            error += groupAdvice(named);
        else if (e == EBUSY)
            error = device + " is in use by " + whoHolds(named.st_rdev) + " (it keeps the port to itself)";
        releaseLock();
        return false;
    }
    struct stat opened {};
    termios tio{};
    // The device number must match the one checked by path, and tcgetattr fails on anything that
    // is not a tty.
    if (fstat(fd, &opened) != 0 || opened.st_rdev != named.st_rdev || tcgetattr(fd, &tio) != 0) {
        error = device + " is not a serial device";
        ::close(fd);
        releaseLock();
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = device + " is in use by " + whoHolds(named.st_rdev) + " (it holds the device locked)";
        ::close(fd);
        releaseLock();
        return false;
    }
    ioctl(fd, TIOCEXCL); // no one else opens it while we have it (root aside)

    cfmakeraw(&tio);
    // Clears the frame and flow fields so only the requested ones are set below.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // CLOCAL makes reads ignore the carrier line; HUPCL drops DTR when the port is last closed.
    tio.c_cflag |= (settings.dataBits == 7 ? CS7 : CS8) | CREAD | CLOCAL | HUPCL;
    if (settings.parity != 'N')
        tio.c_cflag |= PARENB | (settings.parity == 'O' ? PARODD : 0);
    if (settings.stopBits == 2)
        tio.c_cflag |= CSTOPB;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (settings.flow == LineSettings::Flow::RtsCts)
        tio.c_cflag |= CRTSCTS;
    else if (settings.flow == LineSettings::Flow::XonXoff)
        tio.c_iflag |= IXON | IXOFF;
    // With both zero, a read returns at once with what is waiting, or 0.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, *speed);
    cfsetospeed(&tio, *speed);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        error = errnoText("cannot set the line settings of " + device);
        ::close(fd);
        releaseLock();
        return false;
    }
    // Drops bytes queued before the new settings took effect.
    tcflush(fd, TCIOFLUSH);
    // fd_ must be set first, since setDtr does nothing while fd_ is negative.
    fd_ = fd;
    setDtr(true);
    // Ring sampling starts afresh for the new port.
    sampledRing_ = false;
    sampledRings_ = 0;
    return true;
}

void SerialPort::close()
{
    if (fd_ >= 0) {
        // Discards unsent output instead of waiting, so a modem holding us off cannot block close.
        tcflush(fd_, TCIOFLUSH);
        ioctl(fd_, TIOCNXCL);
        ::close(fd_); // HUPCL drops DTR: a modem set with &D2 hangs up
        fd_ = -1;
    }
    // Queued bytes must not reach the next port opened.
    out_.clear();
    releaseLock();
}

ssize_t SerialPort::read(char *buffer, size_t size)
{
    if (fd_ < 0)
        return -1;
    for (;;) {
        // The loop repeats only after EINTR; every other case returns.
        const ssize_t n = ::read(fd_, buffer, size);
        if (n > 0)
            return n;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return -1; // EIO: the device went away (unplugged)
        // Raw mode with no minimum reads 0 when nothing waits; a port that hung up reads 0 too,
        // and only poll tells the two apart.
        pollfd p{fd_, POLLIN, 0};
        // A zero timeout only asks whether the port hung up or failed.
        if (poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            return -1;
        return 0;
    }
}

bool SerialPort::write(const std::string &bytes)
{
    if (fd_ < 0)
        return false;
    // Appended after what is still queued, so bytes go out in the order written.
    out_ += bytes;
    return flush();
}

bool SerialPort::flush()
{
    while (fd_ >= 0 && !out_.empty()) {
        // A partial write drops the sent prefix: with 100 bytes queued and 40 written, 60 remain
        // for the next pass.
        const ssize_t n = ::write(fd_, out_.data(), out_.size());
        if (n > 0) {
            out_.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true; // the modem holds us off (flow control): the rest goes later
        // A write of 0 or any other error counts as the port being gone.
        return false;
    }
    return fd_ >= 0;
}

void SerialPort::setDtr(bool on)
{
    if (fd_ < 0)
        return;
    const int bits = TIOCM_DTR | TIOCM_RTS;
    // Raises or drops both DTR and RTS; the result is not checked, so ports without these lines
    // pass silently.
    ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits);
}

std::optional<ModemLines> SerialPort::lines()
{
    if (fd_ < 0)
        return std::nullopt;
    int status = 0;
    if (ioctl(fd_, TIOCMGET, &status) != 0)
        return std::nullopt; // no modem-control lines (a pseudo-terminal, some adapters)
    ModemLines got;
    got.carrier = (status & TIOCM_CD) != 0;
    serial_icounter_struct counts{};
    // After one failed count request, sampledRing_ stays set until the next open, so the counter
    // is not asked again.
    if (!sampledRing_ && ioctl(fd_, TIOCGICOUNT, &counts) == 0) {
        // The driver counts every pulse, so none is missed between two looks.
        got.rings = static_cast<uint32_t>(counts.rng);
        return got;
    }
    sampledRing_ = true;
    const bool ri = (status & TIOCM_RI) != 0;
    // Only a rising edge counts, so RI seen high on three calls in a row counts once.
    if (ri && !lastRi_)
        ++sampledRings_;
    lastRi_ = ri;
    got.rings = sampledRings_;
    return got;
}

} // namespace v92::lorvex
