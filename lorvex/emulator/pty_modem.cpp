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
    if (!linesFile_.empty())
        unlink(linesFile_.c_str());
}

bool PtyModem::open(std::string &error)
{
    // The slave raw from the start: no echo of our answers back to us before the back end sets it.
    if (!pty_.open(false, "a pseudo-terminal", error))
        return false;
    fcntl(pty_.master(), F_SETFL, fcntl(pty_.master(), F_GETFL) | O_NONBLOCK);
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
    while (pty_.master() >= 0 && !out_.empty()) {
        const ssize_t n = ::write(pty_.master(), out_.data(), out_.size());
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
    if (!std::exchange(wrote_, false) || pty_.heldSlave() < 0)
        return;
    pollfd slave{pty_.heldSlave(), POLLIN, 0};
    poll(&slave, 1, limitMs);
}

void PtyModem::onReadable(Millis now)
{
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(pty_.master(), buffer, sizeof buffer);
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
