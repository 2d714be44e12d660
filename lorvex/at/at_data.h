// A real modem behind the data port: the dialer's AT commands go to the modem one exchange
// at a time, between lorvexd's own (a command waits while lorvexd is talking to the
// modem), and the modem's answers come back unchanged; its ATD is the service's own dial,
// so the programs see the same call. The dialer's line is read command by command, as the
// modem reads it (at_command_line.h). Nothing a dialer sends may undo the modem's set-up
// for modem-on-hold and caller identification: its E, V and Q are kept for the dialer alone
// (the modem stays at E0 V1 Q0, which lorvexd reads), the S registers lorvexd relies on
// (S0, S2, S3, S4, S5, S12) may not change (the line is answered ERROR, and nothing of it
// is sent), ATA is refused (lorvexd answers no calls), and after any other command that
// may change settings (a reset, a factory profile, an init string) the set-up is applied
// again, and the log says so. In data mode the modem's bytes go to the dialer, except the
// answer to lorvexd's own escape; the dialer's go to the modem while lorvexd is not
// escaping. When the dialer's line ends after a call, the modem is put on hook whatever
// the call was believed to be.
#pragma once

#include "at_link.h"
#include "data_path.h"
#include "modem_backend.h"

#include <functional>
#include <optional>
#include <string>

namespace v92::lorvex {

// The modem as the dialer's commands may use it, between lorvexd's own exchanges: the AT back
// end (at_modem.h) gives the data port this much of itself and no more.
class AtDataModem {
public:
    virtual ~AtDataModem() = default;

    virtual bool portIsOpen() const = 0;
    // The modem is being set up (at start, or again after a recovery): its end is awaited.
    virtual bool settingUp() const = 0;
    // lorvexd is talking to the modem, or a call is up (or being made sure of): the dialer waits.
    virtual bool busyWithTheLine() const = 0;
    virtual int guardFiftieths() const = 0;
    // One exchange: the command line (what follows "AT") and its answer, with the usual time limit.
    virtual void command(const std::string &line, std::function<void(const AtReply &)> then) = 0;
    // The modem did not answer: it is brought back to a known state.
    virtual void recover(const std::string &why) = 0;
    // The set-up for modem-on-hold and caller identification again, from E0V1Q0 on; `then` runs
    // at its end. forgetSetUpAgain: nobody waits for that end any more.
    virtual void setUpAgain(std::function<void()> then) = 0;
    virtual void forgetSetUpAgain() = 0;
    // A dial, as lorvexctl's: its outcome now, or later through `done`.
    virtual std::optional<LineResult> lineAwaiting(
        const proto::Line &request, std::function<void(const LineResult &)> done) = 0;
    // The receive rate the modem reported for the call (0: none).
    virtual int32_t rxRate() const = 0;
    // The dialer's bytes for the remote, in data mode; false: not now (lorvexd escapes or talks to
    // the modem, whose guard time needs silence, or the port takes no more).
    virtual bool takeData(const char *bytes, size_t n) = 0;
    // The dialer's line ended: the modem goes on hook whatever the call was believed to be.
    virtual void hangUpForSure(const std::string &why) = 0;
    virtual void log(const std::string &text) const = 0;
};

class AtDataPeer : public DataPeer {
public:
    AtDataPeer(AtDataModem &modem, DataPath &path);

    void command(const std::string &body) override;
    size_t toLine(const char *bytes, size_t n) override;
    void dialerLeft() override;
    void callEnded() override;
    // The modem's own escape detection is the dialer's: lorvexd does not watch for it.
    bool takesEscape() const override { return false; }

    // The modem's time went on: a command that waited for the link goes now.
    void advance();
    // The remote's bytes in data mode.
    void fromLine(const char *bytes, size_t n) { path_.fromLine(bytes, n); }
    // The dialer is behind: the modem's data waits in the modem (flow control) until it
    // has caught up.
    bool dialerBehind() const { return path_.dialerBacklog() >= 64 * 1024; }

private:
    void start(const std::string &body);
    void dial(const std::string &dialString);
    void finish(const AtReply &r);

    AtDataModem &modem_;
    DataPath &path_;
    std::optional<std::string> waiting_; // a command held until lorvexd's own exchange is over
    bool reapplying_ = false;
};

} // namespace v92::lorvex
