// A real V.92 modem on a serial port, driven with AT commands (V.250, and the V.92 +P
// commands for modem-on-hold), behind the same interface as the simulated modem.
//
// The dialogue, per operation (every answer has a time limit; see AtTiming):
//   port open   DTR low, then high (a modem left on line by a killed service hangs up with
//               &D2); ATQ0; ATH; ATE0V1Q0; ATS0=0S2=43S12=<guard>; AT&C1&D2; AT+MR=1;
//               AT+VCID=1 (or AT#CID=1); AT+PMH=0; AT+PCW=0; AT+PMHT=0; AT+PQC?; the user's
//               init string, and what of the set-up it undid (at_setup.cpp). Event 109/0.
//   dial        ATD<number>: Originate; +MCR: (modulation) Training; CONNECT Connected,
//               event 41/11. NO CARRIER, BUSY, NO DIALTONE, NO ANSWER, ERROR: Idle.
//   waiting     the ring indicator pulses in data mode (+PCW=0): +++ within the guard
//   call        times, caller identification (NMBR, NAME) collected until both are in or
//               the modem is quiet (AtTiming::callerId), event 41/19, AT+PMHR:
//               "+PMHR: 0" refused (501), 1..13 granted (500) with its hold time; ERROR
//               (or a call that is not V.92) 503. Then the user decides.
//   accept      AT+PMHF (hook flash to the waiting call): on hold, event 41/21.
//   reject,     ATO: CONNECT back in data mode, event 41/11. Also when the decision time
//   resume      runs out.
//   outgoing    +++, AT+PMHR, and when granted AT+PMHF (dial tone for the handset); refused:
//               ATO. On hold: AT+PMHF again.
//   disconnect  ATH (after +++ in data mode): Idle, event 41/1.
//   call's end  the carrier line (DCD) drops in data mode: Idle, event 41/1; the modem's
//               NO CARRIER is then read in command state. Nothing in the data ends a call.
//   dialer gone DTR dropped, then the escape (unless the carrier line shows no call) and
//               ATH: the modem is on hook whatever we believed (at_carrier.cpp).
//   port close  the port is closed (DTR drops: the modem hangs up).
// A missing or unexpected answer is logged; then the modem is brought to a known state:
// DTR dropped, +++ (for a modem that ignores DTR), initialised again from ATQ0 and ATH, and
// the line idle (event 41/1); or the port closed (event 109/1) when the modem does not
// answer at all.
#pragma once

#include "at_caller_id.h"
#include "at_command_line.h"
#include "at_data.h"
#include "at_link.h"
#include "dial_number.h"
#include "modem_backend.h"
#include "serial_port.h"
#include "serial_port_watch.h"

#include <memory>
#include <optional>
#include <string>

namespace v92::lorvex {

struct AtTiming {
    Millis command = 3000;   // an ordinary command's answer
    Millis dial = 90000;     // ATD until CONNECT or why not
    Millis retrain = 30000;  // ATO until CONNECT (after hold the modems train again)
    Millis holdReply = 8000; // AT+PMHR until the remote's answer
    Millis guard = 1000;     // the escape's guard time: the modem's S12 (50ths of a second)
    // Caller identification after the escape: awaited until its number and name are in,
    // or until the modem has been quiet this long (nothing at all comes from a modem that
    // has none to give), but never longer than callerIdMost from the escape's OK.
    Millis callerId = 1500;
    Millis callerIdMost = 15000;
    Millis decision = 20000;   // the user's decision about a waiting call
    Millis dtrLow = 500;       // DTR held low to make the modem hang up
    Millis linesPoll = 100;    // ring indicator and carrier looked at, where they cannot be waited for
    Millis carrierRise = 1000; // after CONNECT, the carrier line is up within this, or there is none
};

struct AtSettings {
    std::string device;
    LineSettings line;
    std::string lockDir;   // empty: the convention's folder
    std::string linesFile; // where an emulated modem publishes its lines; empty: the port's own
    std::string init;      // sent after our own set-up (maker differences)
    std::string number;    // dialled when `lorvexctl dial` names none
    // The modem or its cable gives no carrier line (DCD): the end of a call is read from the
    // modem's NO CARRIER in the data instead, which data holding those words can fake.
    bool noCarrierLine = false;
    AtTiming timing;
};

// Why an --init string cannot be used: it dials, answers or goes back online (a call
// lorvexd would know nothing of). Empty when it can (one it cannot read command by command
// is sent as it is).
std::string initRefusal(const std::string &init);

class AtModem : public ModemBackend, private AtDataModem {
public:
    AtModem(AtSettings settings, EventFn emit, LogFn log);
    ~AtModem() override;

    bool start(std::string &error) override;
    void advanceTo(Millis now) override;
    std::optional<Millis> nextDeadline() const override;
    Millis now() const override { return now_; }
    // The port's input and the watch of its lines, in one descriptor of their own (an epoll
    // set): readable when either has something.
    int pollFd() const override { return wakeSet_; }
    void onReadable() override;

    LineResult line(const proto::Line &request) override;
    // Port open answers once the set-up has ended (ready, or why not), and dial once the
    // call has come about or why it did not (BUSY, NO DIALTONE, NO ANSWER, NO CARRIER, ...).
    std::optional<LineResult> lineAwaiting(const proto::Line &request, LineDone done) override;
    // The modem keeps its quick-connect profile to itself: nothing to delete or store here.
    bool mayClearProfile(bool) const override { return false; }
    std::optional<std::vector<uint8_t>> newProfileBlock() override { return std::nullopt; }

    // The phases of the procedure this back end goes through (modem_state.h): Detecting (the ring
    // indicator seen: escaping), CallerId (collecting the caller identification), AwaitReply
    // (AT+PMHR sent for a waiting call), Deciding, GoingOnHold (AT+PMHF sent), OnHold, Returning
    // (ATO after a reject, or the decision's end), Resuming (ATO after hold), OutgoingAwaitReply
    // (the escape and AT+PMHR for an outgoing call), OutgoingFlash, HangingUp.
    using Phase = ModemState::Phase;
    Phase phase() const { return state_.phase(); }
    bool portOpen() const { return state_.portOpen(); }
    int32_t connState() const { return state_.conn(); }
    int32_t holdState() const { return state_.hold(); }

    // The data port's dialer talks to this modem (at_data.h).
    DataPeer *dataPeer(DataPath &path) override;
    // Not while the call's data waits for a dialer that is behind (never while lorvexd
    // itself waits for an answer).
    bool wantsInput() const override;

private:
    using Next = std::function<void(const AtReply &)>;
    // What an init string did to the set-up: the steps to apply again after it, and whether
    // it changed the echo or the form of the results (put right on its own line).
    struct InitEffect {
        std::vector<size_t> again;
        bool viewUndone = false;
    };

    // at_setup.cpp: the set-up and the user's init string.
    void runInit(size_t step);
    void runStep(size_t step, std::function<void()> next);
    std::string stepCommand(size_t step) const;
    void sendInit();
    void runAgain(std::vector<size_t> steps, size_t k);
    InitEffect effectOfInit(const std::vector<AtCommand> &commands) const;
    int guardFiftieths() const override;
    void initDone();

    // at_carrier.cpp: the modem-status lines, the carrier's end of a call, and the hang-up
    // that does not trust what we believe.
    void pollLines();
    void watchLines();
    void linesMayHaveChanged();
    std::optional<ModemLines> readLines();
    void carrierDropped();
    void checkCarrierLine();
    bool refusesCalls(std::string &why) const;
    void hangUpForSure(const std::string &why) override;
    void onHookStep();
    bool makingSureOnHook() const { return onHookWanted_ || dtrBackAt_.has_value() || onHookBusy_; }

    // at_modem.cpp: the port, dialling, hanging up, recovery.
    bool openPort(std::string &error);
    void closePort(const std::string &why);
    void dial(const std::string &dialString);
    void connected(const AtReply &r);
    void hangUp() override;
    void lineIdle();
    void recover(const std::string &why) override;
    void unsolicited(const std::string &line);
    void unsolicitedFinal(const AtReply &r);
    Next then(Next next);
    void settleOpen(const LineResult &outcome);
    void settleDial(const LineResult &outcome);

    // at_hold.cpp: call waiting and modem-on-hold.
    void waitingCall();
    void escaped(const AtReply &r);
    void callerIdHeard();
    void callerIdCollected();
    void askForHold(bool outgoing);
    void holdAnswered(bool outgoing, const AtReply &r);
    void enterDecision(int32_t state);
    void flashed(const AtReply &r);
    void backOnline(Phase phase);
    void onlineAgain(const AtReply &r);
    void holdTimeOver();
    void putOnHold() override;
    void rejectWaitingCall() override;
    void resumeFromHold() override;
    bool outgoingPossible() const override { return mohPossible(); }
    bool outgoingFromData() override;
    bool outgoingFromHold() override;

    // at_modem_interface.cpp: what only this modem reports.
    bool lineFigure(uint32_t code, std::optional<int32_t> in, size_t maxSamples, MonitorValue &out) override;
    void addStatus(proto::StatusReply &s) const override;

    int32_t restState() const;
    bool mohPossible() const { return mohEnabled_ && v92Call_ && !mohFailedThisCall_; }
    void log(const std::string &text) const override
    {
        if (log_)
            log_(text);
    }

    // at_data.h: what the data port's dialer may do with the modem between our exchanges.
    bool portIsOpen() const override { return port_.isOpen(); }
    bool settingUp() const override { return !state_.portOpen() || initAt_.has_value(); }
    bool busyWithTheLine() const override
    {
        return link_.busy() || state_.conn() != code::kIdle || makingSureOnHook() || pendingDial_.has_value();
    }
    void command(const std::string &line, std::function<void(const AtReply &)> then) override
    {
        link_.command(line, s_.timing.command, std::move(then));
    }
    void setUpAgain(std::function<void()> then) override
    {
        afterInit_ = std::move(then);
        runInit(2); // from E0V1Q0 on
    }
    void forgetSetUpAgain() override { afterInit_ = nullptr; }
    int32_t rxRate() const override { return rxRate_; }
    bool takeData(const char *bytes, size_t n) override
    {
        return link_.inData() && !link_.busy() && !port_.pending() && link_.sendData(bytes, n);
    }

    std::unique_ptr<AtDataPeer> dataPeer_;
    std::function<void()> afterInit_; // the set-up was applied again for the data port's dialer
    AtSettings s_;
    LogFn log_;
    SerialPort port_;
    LinesWatch linesWatch_; // declared after the port: ends before the port closes
    int wakeSet_ = -1;
    std::unique_ptr<FileModemLines> fileLines_;
    AtLink link_;
    Millis now_ = 0;

    // The port and the modem's set-up (the port counts as open in the modem state once the
    // modem is initialised).
    std::optional<Millis> initAt_;
    bool escapeFirst_ = false; // recovering: the modem may be in data mode
    bool mohEnabled_ = false;  // the modem took +PMH=0 and +PCW=0
    bool callerIdEnabled_ = false;
    std::string quickConnect_; // the modem's +PQC answer, when it has one
    std::optional<std::string> pendingDial_;
    std::vector<LineDone> openWaiters_; // port open: the set-up's end
    LineDone dialWaiter_;               // dial: the call's outcome

    // The call.
    std::string modulation_; // +MCR:
    int32_t rxRate_ = 0, txRate_ = 0;
    bool v92Call_ = true;            // no modulation report: taken as V.92
    bool mohFailedThisCall_ = false; // the modem answered ERROR to +PMHR
    bool hangupWanted_ = false;

    // Modem-on-hold.
    CallerIdReader caller_; // of the waiting call being identified
    std::optional<Millis> callerIdEnd_, linesAt_;
    Millis callerIdFrom_ = 0; // the escape's OK
    // A call ringing while the line is idle (nobody answers it): its caller, for the log.
    CallerIdReader idleCaller_;
    std::optional<Millis> lastIdleRing_;

    // The modem-status lines.
    std::optional<ModemLines> lastLines_;
    bool saidNoLines_ = false;
    // The carrier line: whether it follows the carrier, found at the first connect.
    enum class CarrierLine { Unknown, Works, Missing } carrierLine_ = CarrierLine::Unknown;
    bool carrierSeenLow_ = false; // down with no call since the set-up: it is not stuck on
    std::optional<Millis> carrierCheckAt_;
    std::string carrierMissingWhy_;
    // Making sure the modem is on hook after the dialer's line ended.
    bool onHookWanted_ = false;
    bool onHookBusy_ = false; // its escape and ATH are under way
    std::optional<Millis> dtrBackAt_;
};

} // namespace v92::lorvex
