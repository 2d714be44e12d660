// The dialer's side of the modem: what crosses the data port, and when.
//
// One state machine says which of three modes is in force:
//   PassThrough  no call (or the dialer escaped to online command mode): the dialer's bytes
//                are AT command lines, one exchange at a time; the modem behind answers.
//   Relay        a data call with its carrier up: bytes go both ways unchanged.
//   Paused       the call is up but lorvexd has the modem (a waiting call, hold, resume,
//                an outgoing call, the remote's hold): nothing moves. What the dialer
//                writes waits in its terminal (the dialer is slowed by flow control) and
//                what the line sends waits on the line's side; what came before the pause
//                is still delivered.
// The mode follows the modem's own events, the same ones the programs hear: 41/11 is the
// data call with its carrier, 41/19 and 41/21 are not, 41/1 ends the call, and a hold
// state other than rest (0, or 8 without modem-on-hold) means lorvexd is busy with the
// line. A call that ends while the dialer is on it reaches the dialer as a hang-up (the
// end of its line, after NO CARRIER); the dialer closing the port hangs up the call, as
// dropping DTR would.
//
// Nothing is dropped here: a side is read only while the other can take what is read, and
// the buffers in between are bounded. In command mode too: a dialer that does not read its
// echo and answers is not read either, as a modem holds off a computer that does not read.
#pragma once

#include "data_port.h"
#include "model_time.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace v92::lorvex {

class DataPath;

// The modem behind the data port: the simulated one, or a real one over AT commands.
class DataPeer {
public:
    virtual ~DataPeer() = default;
    // A dialer's command line in command mode: what follows "AT" (case as typed, no CR).
    // The answer goes back with DataPath::info and DataPath::result (the final result ends
    // the exchange; until then the dialer's next bytes wait).
    virtual void command(const std::string &body) = 0;
    // Relay: bytes for the remote; returns how many were taken now (the rest waits).
    virtual size_t toLine(const char *bytes, size_t n) = 0;
    // The dialer's line ended (it closed the port, or the call's end hung it up) after it had
    // been on a call: hang up, as dropping DTR would, whatever the call is believed to be.
    virtual void dialerLeft() = 0;
    // The call the dialer was on ended as lorvexd knows it, and the dialer's line was hung up
    // for it: a modem whose own view may differ is made sure of.
    virtual void callEnded() {}
    // Whether the dialer's own escape ("+++" between guard times) is recognised here.
    virtual bool takesEscape() const { return true; }
};

class DataPath {
public:
    enum class Mode { PassThrough, Relay, Paused };
    using LogFn = std::function<void(const std::string &)>;

    // What the dialer set for itself (ATE, ATV, ATQ); reset by ATZ and AT&F.
    struct DialerView {
        bool echo = true;
        bool verbose = true;
        bool quiet = false;
    };

    // `now` tells real milliseconds.
    DataPath(DataPort &port, LogFn log, std::function<Millis()> now, Millis guardMs = 1000);

    void setPeer(DataPeer *peer) { peer_ = peer; }

    Mode mode() const;
    static const char *modeName(Mode m);

    // The modem's events (trap, data), as the programs get them.
    void lineEvent(uint32_t trap, int32_t data);

    // The server's loop: the terminal's descriptors are ready, or the time has come.
    void dialerReadable(Millis now);
    void dialerWritable();
    void notifyReadable();
    void advance(Millis now);
    std::optional<Millis> nextDeadline() const;
    // What to watch on the master now (EPOLLIN / EPOLLOUT bits).
    uint32_t masterEvents() const;

    // From the peer: the remote's data (relay), and answers in command mode.
    void fromLine(const char *bytes, size_t n);
    size_t roomFromLine() const;
    // The remote's bytes the dialer has not taken yet.
    size_t dialerBacklog() const { return toDialer_.size() - toDialerStart_; }
    // The peer can take data again: what the dialer wrote meanwhile goes on.
    void lineWritable();
    void info(const std::string &text);
    void result(const std::string &verbose, int numeric);
    // A dial by the dialer: its CONNECT (or NO CARRIER) comes with the modem's event.
    void awaitConnect(std::function<std::string()> connectText);
    // The dialer hung up itself (ATH in online command mode): no hang-up reaches it.
    void hangupAsked() { hangupAsked_ = true; }
    // The dialer's escape ended with ATO: the relay continues.
    void backOnline();
    bool onlineCommand() const { return onlineCommand_; }
    bool callUp() const { return callUp_; }
    bool dataCall() const { return dataCall_ && holdRest_; }
    DialerView &view() { return view_; }
    // Notes the dialer's E, V, Q, Z and &F in a command line (the basic commands).
    void noteSettings(const std::string &body);

    // Bytes carried so far, each way, and while a pause was over (for the log and tests).
    uint64_t toLineBytes() const { return toLineTotal_; }
    uint64_t toDialerBytes() const { return toDialerTotal_; }

private:
    void readCommands();
    void commandLine(const std::string &line);
    void relayFromDialer();
    void watchEscape(const char *bytes, size_t n, Millis now);
    void hangUpDialer(const std::string &why);
    void dropDialerLine();
    void dialerGone();
    void forgetDialersBytes();
    void renewPort();
    void sendToDialer(const std::string &bytes);
    void modeMaybeChanged();
    void log(const std::string &text) const
    {
        if (log_)
            log_(text);
    }

    DataPort &port_;
    LogFn log_;
    std::function<Millis()> now_;
    Millis guard_;
    DataPeer *peer_ = nullptr;
    DialerView view_;

    // The call as the modem's events tell it.
    bool callUp_ = false;
    bool dataCall_ = false; // last 41 was 11
    bool holdRest_ = true;
    // The dialer.
    bool dialerOnCall_ = false;  // the dialer was on the present call (dialled it or relayed)
    bool dialerHadCall_ = false; // ...or on one that has ended since: its line's end hangs up
    bool busy_ = false;          // an exchange in progress: the dialer's next bytes wait
    std::function<std::string()> awaitingConnect_;
    bool hangupAsked_ = false;
    bool onlineCommand_ = false;
    std::string typed_; // read from the dialer in command mode, not yet looked at
    bool readingCommands_ = false;
    std::string line_;     // a command line being typed
    std::string lastLine_; // for A/
    std::string toDialer_; // answers and the remote's data on their way to the dialer
    size_t toDialerStart_ = 0;
    std::string toLine_;             // read from the dialer, not yet taken by the peer
    std::optional<Millis> hangUpAt_; // the dialer's line drops then, after its NO CARRIER
    std::optional<Millis> renewAt_;  // the next try at a fresh terminal, when none could be made
    Millis renewPause_ = 0;          // ...and the pause before it
    // The dialer's escape: three escape characters between guard times of silence.
    Millis lastDialerByte_ = -1000000;
    int pluses_ = 0;
    std::optional<Millis> escapeAt_;
    Mode lastMode_ = Mode::PassThrough;
    uint64_t toLineTotal_ = 0;
    uint64_t toDialerTotal_ = 0;
};

} // namespace v92::lorvex
