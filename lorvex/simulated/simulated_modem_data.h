// The simulated modem behind the data port: it answers the dialer's AT commands as a
// modem would (AT, ATZ, AT&F, ATE/V/Q, S registers, ATI, ATD, ATH, ATO, extended
// commands), dials with the same line command `lorvexctl dial` sends (so the programs see
// the same states, events and connect time), and carries the call's data to and from the
// remote side of the simulated line: a far end that `lorvexctl remote-data` attaches to.
// Without a far end attached, the dialer's data waits (as a line whose remote is slow).
#pragma once

#include "at_command_line.h"
#include "data_path.h"
#include "modem_backend.h"

#include <functional>
#include <string>

namespace v92::lorvex {

class SimulatedDataPeer : public DataPeer {
public:
    using LineFn = std::function<LineResult(const proto::Line &)>;
    using LogFn = std::function<void(const std::string &)>;

    SimulatedDataPeer(DataPath &path, LineFn line, LogFn log, Millis guardMs = 1000);
    ~SimulatedDataPeer() override;

    void command(const std::string &body) override;
    size_t toLine(const char *bytes, size_t n) override;
    void dialerLeft() override;

    // The far end: a stream (the remote side of the call). One at a time; `early` is what
    // it sent before it was handed over. False with why when one is attached already.
    bool attachFarEnd(int fd, const std::string &early, std::string &why);
    int farEndFd() const { return farEnd_; }
    unsigned farEndGeneration() const { return farEndGeneration_; }
    // What to watch it for now; 0: not at all (it ended, and its last bytes wait for the line).
    uint32_t farEndEvents() const;
    // `events`: what epoll reported.
    void farEndReadable(uint32_t events);
    // Lets a far end go that ended while no call can carry what it left.
    void settle();
    void farEndWritable();

private:
    bool basic(const AtCommand &c);
    void detachFarEnd(const std::string &why);
    void flushFarEnd();
    LineResult line(proto::LineCmd cmd, const std::string &text = {});

    DataPath &path_;
    LineFn line_;
    LogFn log_;
    int farEnd_ = -1;
    bool farEndEnded_ = false; // it closed its stream; what it sent before is still read
    unsigned farEndGeneration_ = 0;
    std::string toFarEnd_; // the dialer's data on its way to the far end
    size_t toFarEndStart_ = 0;
    int guardFiftieths_;
    int sregs_[256] = {};
};

} // namespace v92::lorvex
