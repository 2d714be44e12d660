/*
 * Opens a pseudo-terminal for the call's remote side, limits its slave to the owner's read and
 * write, and points a symlink at it, which the destructor removes. read and nextRead share one
 * budget: rate times the seconds since the first read, minus carried_, which counts the bytes
 * taken. When the budget exceeds a tenth of a second's worth, carried_ is raised so idle time does
 * not pile up. nextRead says when the budget reaches one byte. write queues bytes and flush drains
 * them until the master takes no more.
 */
#include "far_end_pty.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace v92::lorvex::emu {

FarEndPty::~FarEndPty()
{
    if (!link_.empty())
        unlink(link_.c_str());
}

bool FarEndPty::open(std::string &error)
{
    if (!pty_.open(true, "the far end's pseudo-terminal", error))
        return false;
    chmod(pty_.slave().c_str(), 0600);
    // An existing file at the link's path would make symlink fail with EEXIST.
    unlink(link_.c_str());
    if (symlink(pty_.slave().c_str(), link_.c_str()) != 0) {
        error = "cannot make the link " + link_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::string FarEndPty::read(Millis now, size_t room)
{
    if (!start_)
        start_ = now;
    size_t allowed = room;
    if (rate_ > 0) {
        const double budget = rate_ * static_cast<double>(now - *start_) / 1000.0 - carried_;
        allowed = budget < 1 ? 0 : std::min(room, static_cast<size_t>(budget));
        // A line that was idle does not save up: at most a tenth of a second's worth.
        if (budget > rate_ / 10)
            carried_ = rate_ * static_cast<double>(now - *start_) / 1000.0 - rate_ / 10;
    }
    std::string got;
    if (allowed == 0)
        return got;
    got.resize(std::min<size_t>(allowed, 16384));
    const ssize_t n = ::read(pty_.master(), got.data(), got.size());
    got.resize(n > 0 ? static_cast<size_t>(n) : 0);
    carried_ += static_cast<double>(got.size());
    return got;
}

std::optional<Millis> FarEndPty::nextRead(Millis now) const
{
    if (rate_ <= 0 || !start_)
        return std::nullopt;
    const double budget = rate_ * static_cast<double>(now - *start_) / 1000.0 - carried_;
    if (budget >= 1)
        return std::nullopt;
    // With rate 100 and budget 0.25, the wait is 0.75 / 100 s, which is 7 ms after truncation; a
    // shorter wait is raised to 1 ms.
    return now + std::max<Millis>(1, static_cast<Millis>((1 - budget) / rate_ * 1000));
}

void FarEndPty::write(const std::string &bytes)
{
    out_ += bytes;
    flush();
}

void FarEndPty::flush()
{
    while (!out_.empty()) {
        const ssize_t n = ::write(pty_.master(), out_.data(), out_.size());
        if (n <= 0)
            return;
        out_.erase(0, static_cast<size_t>(n));
    }
}

} // namespace v92::lorvex::emu
