// The emulated modem on a pseudo-terminal pair: the AT back end opens the slave side as its
// serial port, the emulator answers on the master side. A pseudo-terminal has no
// modem-status lines, so the ring indicator and the carrier are published in a file (the
// back end reads it with lorvexd --modem-lines FILE).
#pragma once

#include "at_emulator.h"
#include "far_end_pty.h"
#include "pseudo_terminal.h"

#include <memory>
#include <string>

namespace v92::lorvex::emu {

class PtyModem {
public:
    using Note = AtEmulator::Note;

    PtyModem(std::string linesFile, Note note, EmulatorTiming timing = {});
    ~PtyModem();
    PtyModem(const PtyModem &) = delete;
    PtyModem &operator=(const PtyModem &) = delete;

    // Opens the pair; says why not.
    bool open(std::string &error);
    const std::string &slavePath() const { return pty_.slave(); }
    int masterFd() const { return pty_.master(); }

    // Input from the back end waits on the master side.
    void onReadable(Millis now);
    // What the pseudo-terminal did not take yet goes when it has room: poll the master for
    // POLLOUT while this says so.
    bool wantsWrite() const { return !out_.empty(); }
    void onWritable();
    // Blocks until what was written since the last call can be read on the slave side, or
    // for `limitMs` at most; at once when nothing was written. The kernel hands a
    // pseudo-terminal's bytes over through a worker of its own, not within write(), so a
    // reader that looks right after a write may find nothing yet.
    void awaitDelivered(int limitMs);
    void advanceTo(Millis now);
    std::optional<Millis> nextDeadline() const { return emulator_->nextDeadline(); }
    std::string control(const std::vector<std::string> &words, Millis now);

    AtEmulator &emulator() { return *emulator_; }

    // The call's remote side on a pseudo-terminal at `link` (far_end_pty.h); false with why.
    bool openFarEnd(const std::string &link, double rate, std::string &error);
    // The far end's descriptor, and whether to watch it for input now (-1: none).
    int farEndFd() const { return far_ ? far_->fd() : -1; }
    bool farEndWantsRead() const { return far_ && emulator_->carrying() && out_.size() < 4096; }
    void onFarEndReadable(Millis now);
    bool farEndWantsWrite() const { return far_ && far_->wantsWrite(); }
    void onFarEndWritable() { far_->flush(); }
    // When the line's rate lets the far end be read again.
    std::optional<Millis> farEndNext(Millis now) const { return far_ ? far_->nextRead(now) : std::nullopt; }

private:
    void publishLines();
    void write(const std::string &bytes);

    std::unique_ptr<FarEndPty> far_;
    std::string linesFile_;
    std::unique_ptr<AtEmulator> emulator_;
    HeldPseudoTerminal pty_; // its slave held open, so that the master never sees a hang-up between users
    std::string out_;        // for the back end, waiting for room
    bool wrote_ = false;     // since the last awaitDelivered
    uint32_t publishedRings_ = ~0u;
    bool publishedCarrier_ = false;
};

} // namespace v92::lorvex::emu
