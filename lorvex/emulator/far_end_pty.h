// The remote side of the emulated modem's call: a second pseudo-terminal, reached through a
// link, where the remote's program runs (a pppd; a program that flushes its terminal as it
// exits, as sz does, on a socket copied onto it: see the README). While the call
// carries data (connected, in data mode, not on hold) the emulator passes bytes between
// the back end's terminal and this one, at most `rate` bytes a second toward the back end
// (a line is slower than a pseudo-terminal), and stops reading here otherwise.
#pragma once

#include "pseudo_terminal.h"

#include <cstdint>
#include <optional>
#include <string>

namespace v92::lorvex::emu {

using Millis = int64_t;

class FarEndPty {
public:
    FarEndPty(std::string link, double rate) : link_(std::move(link)), rate_(rate) {}
    ~FarEndPty();
    FarEndPty(const FarEndPty &) = delete;
    FarEndPty &operator=(const FarEndPty &) = delete;

    bool open(std::string &error);
    int fd() const { return pty_.master(); }

    // What the remote's program wrote, at most what the line's rate allows by `now`, and
    // at most `room` bytes.
    std::string read(Millis now, size_t room);
    // When reading is allowed again (the rate), if it is not now.
    std::optional<Millis> nextRead(Millis now) const;
    // The back end's data for the remote's program; kept until its terminal takes it.
    void write(const std::string &bytes);
    bool wantsWrite() const { return !out_.empty(); }
    void flush();

private:
    std::string link_;
    double rate_;            // bytes a second; 0: as fast as it comes
    HeldPseudoTerminal pty_; // its slave held open: the remote's program may come and go
    std::string out_;
    std::optional<Millis> start_;
    double carried_ = 0;
};

} // namespace v92::lorvex::emu
