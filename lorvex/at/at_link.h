// The AT command dialogue on a modem's port, one exchange at a time: a command and its
// answer (information lines, then one final result code), the escape from data mode with
// its guard times, and a time limit on every answer. It knows nothing of modem-on-hold:
// the AT back end (at_modem.h) builds its procedures from these exchanges.
//
// Answers are read as verbose result codes (V1): OK, CONNECT [text], RING, NO CARRIER,
// ERROR (+CME ERROR too), NO DIALTONE, BUSY, NO ANSWER; and, until resultsInWords() (the
// set-up's V1 took effect), as numeric ones too (V0, a modem's stored profile: 0 OK,
// 1 CONNECT, 2 RING, 3 NO CARRIER, 4 ERROR, 6 NO DIALTONE, 7 BUSY, 8 NO ANSWER, 5 and 9 up
// the makers' CONNECT <rate> codes). Every other line is information: it goes to the
// exchange in progress and to the unsolicited-line handler alike.
//
// A final result counts only as the answer of the command waiting for it, and only when
// that command can have it: CONNECT, BUSY, NO DIALTONE and NO ANSWER answer a dial or ATO,
// OK and ERROR the other commands, NO CARRIER any of them. Any other final (a result left
// over from before, or one the modem sends by itself) changes nothing: NO CARRIER with
// nothing waiting goes to onUnsolicitedFinal (a dropped call), the rest is logged and
// dropped. A line longer than 512 bytes is never an answer: it is logged, cut, with its
// length. Whatever the modem wrote is logged escaped (at_text.h).
//
// In data mode (from CONNECT on) every byte is the remote's data, whatever it holds: a
// "NO CARRIER", "OK" or "RING" in it is data, and the end of the call is told by the
// carrier line (carrierLost()). Only after lorvexd's own escape, once the modem can have
// taken it (its guard time after "+++"), are lines read again: the escape's OK, NO CARRIER,
// and the caller identification a modem may send before its OK; any other line there is
// late data and passed on. A modem without a carrier line can be read the old way
// (readNoCarrierInBand): a line "NO CARRIER" in the data then ends the call.
#pragma once

#include "model_time.h"
#include "serial_port.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace v92::lorvex {

struct AtReply {
    enum class Final { Ok, Error, Connect, NoCarrier, Busy, NoDialtone, NoAnswer, TimedOut };
    Final final = Final::TimedOut;
    std::string finalText;         // the final line as the modem wrote it, escaped (at_text.h)
    std::vector<std::string> info; // information lines that came before it
};

const char *finalName(AtReply::Final f);

class AtLink {
public:
    using Done = std::function<void(const AtReply &)>;
    using LineFn = std::function<void(const std::string &)>;
    using LogFn = std::function<void(const std::string &)>;

    AtLink(SerialPort &port, LogFn log) : port_(port), log_(std::move(log)) {}

    // Unsolicited lines (RING, caller identification, NO CARRIER when nothing waits for it)
    // and the information lines of every exchange.
    void onLine(LineFn fn) { onLine_ = std::move(fn); }
    // A final result that came while nothing waited for one (NO CARRIER of a dropped call).
    void onUnsolicitedFinal(Done fn) { onFinal_ = std::move(fn); }
    // The remote's bytes in data mode (for the data port's dialer). While an escape waits
    // for its OK, a line is held until it is known not to be that OK.
    using DataFn = std::function<void(const char *, size_t)>;
    void onData(DataFn fn) { onData_ = std::move(fn); }
    // Data for the remote in data mode; the escape's guard time counts from it.
    bool sendData(const char *bytes, size_t n);

    // The port opened anew: command mode, nothing waiting, numeric result codes understood.
    void reset();
    // The modem was told V1: a line of digits is information from now on.
    void resultsInWords() { numeric_ = false; }
    // No carrier line to watch: a line "NO CARRIER" in the data ends the call.
    void readNoCarrierInBand(bool on) { inBand_ = on; }
    // The carrier line dropped in data mode: the call is over and the modem is in command
    // state; an escape still waiting is answered NO CARRIER. True when the modem's NO CARRIER
    // has come already, as the last line of the call's data a moment ago (a modem that says
    // it before its carrier line drops): nothing more is to be awaited then.
    bool carrierLost();
    // Waits for a final result the modem sends by itself (after the carrier dropped, its
    // NO CARRIER), sending nothing; TimedOut when none came within `timeout`.
    void awaitResult(const std::string &what, Millis timeout, Done done);

    // Sends "AT" + command + CR; `done` gets the answer, or TimedOut after `timeout`.
    // CONNECT leaves the modem in data mode, where lines are no longer read as answers.
    void command(const std::string &command, Millis timeout, Done done);
    // Sends a line as it is (no AT added): the user's own init string may hold its own AT.
    void raw(const std::string &line, Millis timeout, Done done);
    // From data mode to online command mode: `guard` of silence on our side, "+++", and the
    // modem's OK once it has seen `guard` of silence after it.
    void escape(Millis guard, Millis timeout, Done done);

    // Drops the exchange in progress without answering it (the modem is being reset).
    void cancel();
    // A dial or ATO waiting for its CONNECT: any character makes the modem give up (it
    // answers NO CARRIER, the answer of that command). False when none waits.
    bool abortConnecting();
    bool busy() const { return pending_.has_value(); }
    bool inData() const { return data_; }

    void feed(const char *bytes, size_t n);
    // The time, before input is fed; advanceTo also runs what is due (sends and time-outs).
    void setNow(Millis now) { now_ = std::max(now_, now); }
    void advanceTo(Millis now);
    std::optional<Millis> nextDeadline() const;

private:
    struct Pending {
        std::string what; // for the log
        Done done;
        bool connects = false; // a dial or ATO: CONNECT and the call's failures answer it
        bool aborted = false;  // a character was sent to stop it
        Millis deadline = 0;
        Millis limit = 0;             // how long the answer may take, for the log
        std::optional<Millis> sendAt; // the escape waits for its guard time first
        std::string text;             // what goes out at sendAt
        Millis guard = 0;             // the escape's: the modem may answer from guard after "+++"
        Millis sentAt = 0;
        AtReply reply;
    };

    void start(std::string what, std::string text, Millis timeout, Done done, bool connects);
    void send(const std::string &text);
    bool escapeMayBeAnswered() const;
    void lineEnded(std::string &data);
    void answerLine(const std::string &text, size_t length, std::string &data);
    void line(const std::string &text);
    bool answers(const Pending &p, AtReply::Final final) const;
    void finish(AtReply::Final final, const std::string &text);

    SerialPort &port_;
    LogFn log_;
    LineFn onLine_;
    Done onFinal_;
    DataFn onData_;
    std::string held_;          // bytes after the escape that may be its answer, or late data
    bool answering_ = false;    // the escape's answer is being read
    bool afterConnect_ = false; // the next byte may be the line end of CONNECT
    bool inBand_ = false;
    std::string dataTail_; // the last bytes of the data, and when they came
    Millis dataAt_ = 0;
    Millis now_ = 0;
    Millis lastSent_ = -1000000;
    bool data_ = false;
    bool numeric_ = true;
    std::string partial_;
    size_t lineBytes_ = 0; // of the line being read, which partial_ holds the start of
    std::optional<Pending> pending_;
};

} // namespace v92::lorvex
