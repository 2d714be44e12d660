#include "pty_modem.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace v92::lorvex::emu {

PtyModem::PtyModem(std::string linesFile, Note note, EmulatorTiming timing) : linesFile_(std::move(linesFile))
{
    emulator_ =
        std::make_unique<AtEmulator>([this](const std::string &bytes) { write(bytes); }, std::move(note), timing);
}

bool PtyModem::openFarEnd(const std::string &link, double rate, std::string &error)
{
    far_ = std::make_unique<FarEndPty>(link, rate);
    if (!far_->open(error))
        return false;
    emulator_->onData([this](const std::string &bytes) { far_->write(bytes); });
    return true;
}

void PtyModem::onFarEndReadable(Millis now)
{
    // The time first: an escape that has just taken effect stops the carrying.
    emulator_->advanceTo(now);
    if (!farEndWantsRead())
        return;
    const std::string got = far_->read(now, 16384);
    if (!got.empty())
        emulator_->fromRemote(got);
}

PtyModem::~PtyModem()
{
    if (slaveKeep_ >= 0)
        close(slaveKeep_);
    if (master_ >= 0)
        close(master_);
    if (!linesFile_.empty())
        unlink(linesFile_.c_str());
}

bool PtyModem::open(std::string &error)
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) {
        error = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    slave_ = name;
    slaveKeep_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (slaveKeep_ < 0 || tcgetattr(slaveKeep_, &tio) != 0) {
        error = std::string("cannot open ") + name + ": " + std::strerror(errno);
        return false;
    }
    // Raw from the start: no echo of our answers back to us before the back end sets it.
    cfmakeraw(&tio);
    tcsetattr(slaveKeep_, TCSANOW, &tio);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    publishLines();
    return true;
}

// Everything goes, in order, however much (a flood of a megabyte included): what the
// pseudo-terminal has no room for waits until it has.
void PtyModem::write(const std::string &bytes)
{
    out_ += bytes;
    onWritable();
}

void PtyModem::onWritable()
{
    while (master_ >= 0 && !out_.empty()) {
        const ssize_t n = ::write(master_, out_.data(), out_.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // full: the rest when the back end has read
        out_.erase(0, static_cast<size_t>(n));
        wrote_ = true;
    }
}

void PtyModem::awaitDelivered(int limitMs)
{
    if (!std::exchange(wrote_, false) || slaveKeep_ < 0)
        return;
    pollfd slave{slaveKeep_, POLLIN, 0};
    poll(&slave, 1, limitMs);
}

void PtyModem::onReadable(Millis now)
{
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        emulator_->feed(buffer, static_cast<size_t>(n), now);
    }
    publishLines();
}

void PtyModem::advanceTo(Millis now)
{
    emulator_->advanceTo(now);
    publishLines();
}

std::string PtyModem::control(const std::vector<std::string> &words, Millis now)
{
    emulator_->advanceTo(now);
    std::string error = emulator_->control(words);
    publishLines();
    return error;
}

void PtyModem::publishLines()
{
    if (linesFile_.empty() || (emulator_->rings() == publishedRings_ && emulator_->dcd() == publishedCarrier_))
        return;
    publishedRings_ = emulator_->rings();
    publishedCarrier_ = emulator_->dcd();
    // Replaced whole, so a reader never sees half of it.
    const std::string temp = linesFile_ + ".new";
    if (FILE *f = std::fopen(temp.c_str(), "w")) {
        std::fprintf(f, "ring %u\ncarrier %d\n", publishedRings_, publishedCarrier_ ? 1 : 0);
        std::fclose(f);
        std::rename(temp.c_str(), linesFile_.c_str());
    }
}

} // namespace v92::lorvex::emu
