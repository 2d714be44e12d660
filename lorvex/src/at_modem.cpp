// The AT back end's port, set-up, dialling, hanging up and recovery, and its answers to the
// modem interface. Call waiting and modem-on-hold are in at_hold.cpp.
#include "at_modem.h"

#include "at_data.h"

#include "at_text.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace v92::lorvex {

using namespace code;

namespace {

bool startsWithAt(const std::string &s)
{
    return s.size() >= 2 && std::toupper(static_cast<unsigned char>(s[0])) == 'A' &&
        std::toupper(static_cast<unsigned char>(s[1])) == 'T';
}

std::string trimmed(std::string s)
{
    while (!s.empty() && s.front() == ' ')
        s.erase(s.begin());
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

} // namespace

// One command of the set-up: what it is for, and whether the modem is of no use without it.
struct AtModem::InitStep {
    const char *command;
    const char *purpose;
    bool required;
};

AtModem::AtModem(AtSettings settings, EventFn emit, LogFn log)
    : s_(std::move(settings)), emit_(std::move(emit)), log_(std::move(log)),
      link_(port_, [this](const std::string &text) { this->log(text); })
{
    if (s_.lockDir.empty())
        s_.lockDir = defaultLockDir();
    if (!s_.linesFile.empty())
        fileLines_ = std::make_unique<FileModemLines>(s_.linesFile);
    link_.onLine([this](const std::string &text) { unsolicited(text); });
    link_.onUnsolicitedFinal([this](const AtReply &r) { unsolicitedFinal(r); });
    wakeSet_ = epoll_create1(EPOLL_CLOEXEC);
}

AtModem::~AtModem()
{
    linesWatch_.stop();
    if (wakeSet_ >= 0)
        ::close(wakeSet_);
}

bool AtModem::start(std::string &error)
{
    // A device that cannot be opened now is a mistake the user wants to hear of at once.
    return openPort(error);
}

// ---- the port and the set-up -------------------------------------------------------

bool AtModem::openPort(std::string &error)
{
    if (!port_.open(s_.device, s_.line, s_.lockDir, error))
        return false;
    log("modem: " + s_.device + " opened (lock " + port_.lockPath() + "); initialising");
    link_.reset();
    lastLines_.reset();
    epoll_event ev{};
    ev.events = EPOLLIN;
    epoll_ctl(wakeSet_, EPOLL_CTL_ADD, port_.fd(), &ev);
    watchLines();
    // A modem left on line (by a service that was killed) hangs up when DTR drops.
    port_.setDtr(false);
    initAt_ = now_ + s_.timing.dtrLow;
    return true;
}

void AtModem::closePort(const std::string &why)
{
    if (conn_ != kIdle || phase_ != Phase::None)
        lineIdle();
    link_.cancel();
    linesWatch_.stop(); // its thread waits on the port: it ends first
    if (port_.isOpen())
        epoll_ctl(wakeSet_, EPOLL_CTL_DEL, port_.fd(), nullptr);
    port_.close();
    ready_ = false;
    initAt_.reset();
    pendingDial_.reset();
    linesAt_.reset();
    log("modem: port closed: " + why);
    settleOpen({proto::LineStatus::Refused, why});
    settleDial({proto::LineStatus::Refused, "the port closed: " + why});
    // A set-up that failed closes the port too, and the programs hear it as such (they
    // saw the port closed until now, and hear again that it still is).
    emit(kTrapPort, kPortClosed);
}

void AtModem::settleOpen(const LineResult &outcome)
{
    for (auto &done : std::exchange(openWaiters_, {}))
        done(outcome);
}

void AtModem::settleDial(const LineResult &outcome)
{
    if (auto done = std::exchange(dialWaiter_, nullptr))
        done(outcome);
}

void AtModem::runInit(size_t step)
{
    static const InitStep kSteps[] = {
        // Q0 first: a modem whose stored profile keeps its results to itself (Q1) would
        // answer nothing at all, and be taken for a silent one.
        {"Q0", "is anyone there", true},
        {"H", "on hook: no call is left from before", false},
        {"E0V1Q0", "no echo, result codes in words", true},
        {"S12=", "the escape's guard time, as we keep it", false},
        {"&C1&D2", "carrier detect follows the carrier; dropping DTR hangs up", false},
        {"+MR=1", "report the modulation and rates of a connection", false},
        {"+VCID=1", "report the caller identification", false},
        {"+PMH=0", "modem-on-hold on", false},
        {"+PCW=0", "on a waiting call: ring indicator and caller identification", false},
        {"+PMHT=0", "refuse the remote's own hold requests", false},
        {"+PQC?", "the modem's quick-connect setting", false},
    };
    constexpr size_t kCount = sizeof kSteps / sizeof kSteps[0];
    if (step == kCount) {
        if (s_.init.empty())
            return initDone();
        const std::string line = startsWithAt(s_.init) ? s_.init : "AT" + s_.init;
        return link_.raw(line, s_.timing.command, [this, line](const AtReply &r) {
            if (r.final == AtReply::Final::TimedOut)
                return closePort("no answer to the init string " + line);
            if (r.final != AtReply::Final::Ok)
                log("modem: the init string " + line + " was answered " + r.finalText + "; going on without it");
            initDone();
        });
    }
    const InitStep &st = kSteps[step];
    std::string command = st.command;
    if (command == "S12=")
        command += std::to_string(std::clamp<Millis>(s_.timing.guard / 20, 1, 255)); // in 50ths of a second
    // Without modem-on-hold there is no point asking for its settings.
    if (!mohEnabled_ && (std::strcmp(st.command, "+PCW=0") == 0 || std::strcmp(st.command, "+PMHT=0") == 0))
        return runInit(step + 1);
    link_.command(command, s_.timing.command, [this, step, st, command](const AtReply &r) {
        const std::string cmd = "AT" + command;
        if (r.final == AtReply::Final::TimedOut)
            return closePort("the modem on " + s_.device + " does not answer " + cmd);
        const bool ok = r.final == AtReply::Final::Ok;
        if (!ok && st.required)
            return closePort("the modem answered " + r.finalText + " to " + cmd + " (" + st.purpose + ")");
        if (!ok)
            log("modem: " + cmd + " answered " + r.finalText + " (" + st.purpose + "): going on without it");
        if (std::strcmp(st.command, "+VCID=1") == 0 && !ok) {
            // Older chip sets name it #CID.
            return link_.command("#CID=1", s_.timing.command, [this, step](const AtReply &r2) {
                if (r2.final == AtReply::Final::TimedOut)
                    return closePort("the modem does not answer AT#CID=1");
                callerIdEnabled_ = r2.final == AtReply::Final::Ok;
                if (!callerIdEnabled_)
                    log("modem: no caller identification (neither +VCID nor #CID): waiting calls come without it");
                runInit(step + 1);
            });
        }
        if (std::strcmp(st.command, "E0V1Q0") == 0)
            link_.resultsInWords(); // a line of digits is no result code from now on
        if (std::strcmp(st.command, "+VCID=1") == 0)
            callerIdEnabled_ = true;
        if (std::strcmp(st.command, "+PMH=0") == 0) {
            mohEnabled_ = ok;
            if (!ok)
                log("modem: this modem has no modem-on-hold: waiting calls cannot be put on hold");
        }
        if (std::strcmp(st.command, "+PCW=0") == 0 && !ok) {
            mohEnabled_ = false;
            log("modem: this modem does not report waiting calls (+PCW): modem-on-hold is off");
        }
        if (std::strcmp(st.command, "+PQC?") == 0) {
            quickConnect_.clear();
            for (const auto &line : r.info)
                if (line.rfind("+PQC:", 0) == 0)
                    quickConnect_ = escapedText(trimmed(line.substr(5)), 32);
            log(ok && !quickConnect_.empty() ? "modem: quick connect setting +PQC: " + quickConnect_ +
                        " (the modem keeps its line profile to itself)"
                                             : std::string("modem: no quick connect (+PQC) on this modem"));
        }
        runInit(step + 1);
    });
}

void AtModem::initDone()
{
    const bool wasReady = ready_;
    ready_ = true;
    conn_ = kIdle;
    setHold(kNoWaitingCalls);
    log(std::string("modem: ready") + (mohEnabled_ ? "" : " (without modem-on-hold)") +
        (callerIdEnabled_ ? "" : " (without caller identification)"));
    if (!wasReady)
        emit(kTrapPort, kPortOpened);
    settleOpen({proto::LineStatus::Done,
        std::string("port open; the modem is ready") + (mohEnabled_ ? "" : " (without modem-on-hold)") +
            (callerIdEnabled_ ? "" : " (without caller identification)")});
    // Where the lines can be waited for, one look now gives what the changes are measured
    // from; elsewhere they are looked at every linesPoll.
    if (linesWatch_.how() == LinesWatch::How::Polled)
        linesAt_ = now_;
    else
        pollLines();
    if (afterInit_)
        std::exchange(afterInit_, nullptr)();
    if (pendingDial_) {
        const std::string number = *pendingDial_;
        pendingDial_.reset();
        dial(number);
    }
}

// ---- dialling and hanging up -------------------------------------------------------

void AtModem::dial(const std::string &dialString)
{
    conn_ = kOriginate;
    modulation_.clear();
    rxRate_ = txRate_ = 0;
    v92Call_ = true;
    mohFailedThisCall_ = false;
    log("modem: dialling " + dialString);
    link_.command("D" + dialString, s_.timing.dial, then([this](const AtReply &r) { connected(r); }));
}

void AtModem::connected(const AtReply &r)
{
    switch (r.final) {
    case AtReply::Final::Connect:
        conn_ = kConnected;
        connectedAt_ = now_;
        phase_ = Phase::None;
        log("modem: " + r.finalText + (modulation_.empty() ? "" : " (" + modulation_ + ")"));
        settleDial({proto::LineStatus::Done,
            "connected: " + r.finalText + (modulation_.empty() ? "" : " (" + modulation_ + ")")});
        setHold(restState());
        setHoldEvent(kEventDataCall);
        return;
    case AtReply::Final::TimedOut:
        return recover("no answer to the dialling within " + std::to_string(s_.timing.dial / 1000) + " s");
    default:
        log("modem: the call did not come about: " + r.finalText);
        settleDial({proto::LineStatus::Refused, "the call did not come about: " + r.finalText});
        conn_ = kIdle;
        return;
    }
}

// Runs `next` with the answer, unless a hang-up was asked for meanwhile: then the hang-up
// comes first (the answer no longer matters).
AtModem::Next AtModem::then(Next next)
{
    return [this, next = std::move(next)](const AtReply &r) {
        if (hangupWanted_ && r.final != AtReply::Final::TimedOut) {
            hangupWanted_ = false;
            return hangUp();
        }
        next(r);
    };
}

void AtModem::hangUp()
{
    if (link_.busy()) {
        hangupWanted_ = true; // after the answer now awaited
        // A dial (or ATO) in progress could take a minute and more: any character stops it,
        // and the modem's NO CARRIER comes at once.
        if (link_.abortConnecting())
            log("modem: stopping the call being set up, to hang up");
        return;
    }
    phase_ = Phase::HangingUp;
    auto onHook = [this](const AtReply &r) {
        if (r.final == AtReply::Final::TimedOut)
            return recover("no answer to ATH");
        if (r.final != AtReply::Final::Ok)
            log("modem: ATH answered " + r.finalText);
        lineIdle();
    };
    if (!link_.inData())
        return link_.command("H", s_.timing.command, onHook);
    link_.escape(s_.timing.guard, s_.timing.command, [this, onHook](const AtReply &r) {
        if (r.final == AtReply::Final::NoCarrier)
            return lineIdle(); // gone already
        if (r.final != AtReply::Final::Ok)
            return recover("no OK to the escape before hanging up");
        link_.command("H", s_.timing.command, onHook);
    });
}

void AtModem::lineIdle()
{
    const bool wasIdle = conn_ == kIdle && phase_ == Phase::None && holdEvent_ == kEventLineIdle;
    conn_ = kIdle;
    phase_ = Phase::None;
    callerIdEnd_.reset();
    decisionEnd_.reset();
    holdEnd_.reset();
    callerId_.reset();
    hangupWanted_ = false;
    setHold(kNoWaitingCalls);
    settleDial({proto::LineStatus::Refused, "the call did not come about: the line is idle again (hung up)"});
    if (!wasIdle)
        setHoldEvent(kEventLineIdle);
}

// The modem did not answer, or answered what makes no sense: whatever it is doing, DTR
// low makes it hang up, and the set-up starts again from AT. If it does not answer that
// either, the port is closed.
void AtModem::recover(const std::string &why)
{
    log("modem: " + why + "; hanging up and initialising the modem again");
    settleDial({proto::LineStatus::Refused, why});
    link_.cancel();
    lineIdle();
    port_.setDtr(false);
    link_.reset();
    escapeFirst_ = true;
    initAt_ = now_ + s_.timing.dtrLow;
}

// ---- input, the lines and the clock ------------------------------------------------

// The ring indicator and the carrier are waited for where the kernel can (TIOCMIWAIT on
// the port, inotify on an emulator's lines file), so an open port with nothing happening
// costs no wake-ups; elsewhere they are looked at every linesPoll.
void AtModem::watchLines()
{
    if (fileLines_)
        linesWatch_.watchFile(s_.linesFile);
    else
        linesWatch_.watchPort(port_.fd());
    if (linesWatch_.fd() >= 0) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        epoll_ctl(wakeSet_, EPOLL_CTL_ADD, linesWatch_.fd(), &ev);
    }
    switch (linesWatch_.how()) {
    case LinesWatch::How::Kernel:
        log("modem: the ring indicator and carrier are waited for (TIOCMIWAIT)");
        break;
    case LinesWatch::How::File:
        log("modem: the ring indicator and carrier are read from " + s_.linesFile + " when it changes");
        break;
    default:
        log("modem: the ring indicator and carrier are looked at every " + std::to_string(s_.timing.linesPoll) + " ms");
        break;
    }
}

void AtModem::linesMayHaveChanged()
{
    if (linesWatch_.fd() < 0 || !linesWatch_.drain())
        return;
    if (linesWatch_.how() == LinesWatch::How::Polled) {
        // The driver has no wait for its lines (its watch descriptor is gone with it).
        log("modem: " + s_.device + " cannot wait for its modem-status lines: they are looked at every " +
            std::to_string(s_.timing.linesPoll) + " ms");
        if (ready_)
            linesAt_ = now_;
        return;
    }
    if (ready_)
        pollLines();
}

void AtModem::onReadable()
{
    linesMayHaveChanged();
    char buffer[1024];
    while (wantsInput()) {
        const ssize_t n = port_.read(buffer, sizeof buffer);
        if (n < 0)
            return closePort("the port is gone (unplugged or hung up)");
        if (n == 0)
            return;
        link_.feed(buffer, static_cast<size_t>(n));
        if (!port_.isOpen())
            return;
        callerIdHeard();
    }
}

void AtModem::unsolicited(const std::string &line)
{
    if (line.rfind("+MCR:", 0) == 0) {
        modulation_ = escapedText(trimmed(line.substr(5)), 64);
        std::string upper = modulation_;
        for (char &c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        v92Call_ = upper.find("V92") != std::string::npos || upper.find("V.92") != std::string::npos;
        if (conn_ == kOriginate)
            conn_ = kTraining;
        if (phase_ == Phase::Resuming)
            setHold(kWaitingForCarrier);
        return;
    }
    if (line.rfind("+MRR:", 0) == 0) {
        // +MRR: <rate>[,<rx rate>]: one rate both ways, or the transmit rate and then the
        // receive rate.
        const std::string rates = trimmed(line.substr(5));
        const long first = std::strtol(rates.c_str(), nullptr, 10);
        const size_t comma = rates.find(',');
        txRate_ = static_cast<int32_t>(first);
        rxRate_ = comma == std::string::npos
            ? txRate_
            : static_cast<int32_t>(std::strtol(rates.c_str() + comma + 1, nullptr, 10));
        return;
    }
    const size_t eq = line.find('=');
    if (eq != std::string::npos) {
        const std::string tag = trimmed(line.substr(0, eq));
        const std::string value = trimmed(line.substr(eq + 1));
        if (tag == "NMBR") {
            callerNumber_ = value == "P" ? "Private" : value == "O" ? "Unavailable" : value;
            sawNumber_ = true;
        } else if (tag == "NAME") {
            callerName_ = value;
            sawName_ = true;
        }
        if (tag == "NMBR" || tag == "NAME")
            return;
    }
    if (line == "RING" || line.rfind("DATE", 0) == 0 || line.rfind("TIME", 0) == 0 || line.rfind("+PMHR", 0) == 0 ||
        line.rfind("+PQC", 0) == 0 || line.rfind("AT", 0) == 0)
        return; // known, and of no use here (AT: the echo before ATE0)
    log("modem: unexpected line from the modem: " + loggable(line, 80));
}

void AtModem::unsolicitedFinal(const AtReply &r)
{
    // Only NO CARRIER comes here (the link drops other results that nothing asked for).
    if (conn_ == kIdle) {
        log("modem: result " + r.finalText + " came while there was no call: ignored");
        return;
    }
    log("modem: NO CARRIER: the call is gone");
    lineIdle();
}

void AtModem::pollLines()
{
    ModemLinesSource *source = fileLines_ ? static_cast<ModemLinesSource *>(fileLines_.get()) : &port_;
    const std::optional<ModemLines> lines = source->lines();
    if (!lines) {
        if (!saidNoLines_)
            log("modem: " + (fileLines_ ? s_.linesFile : s_.device) +
                " reports no modem-status lines: a waiting call (ring indicator) cannot be seen");
        saidNoLines_ = true;
        lastLines_.reset();
        if (!fileLines_)
            linesAt_.reset(); // a port without the lines never gets them: no use looking again
        return;
    }
    saidNoLines_ = false;
    const std::optional<ModemLines> before = std::exchange(lastLines_, lines);
    if (!before)
        return;
    if (lines->rings != before->rings) {
        if (conn_ == kConnected && phase_ == Phase::None && link_.inData() && !link_.busy() && mohEnabled_)
            waitingCall();
        else if (conn_ == kConnected)
            log("modem: the ring indicator changed while the modem was busy; not a waiting call we can take");
    }
    // The carrier is off while on hold; only in data mode does its loss end the call.
    if (before->carrier && !lines->carrier && conn_ == kConnected && phase_ == Phase::None && link_.inData() &&
        !link_.busy()) {
        log("modem: carrier lost: the call is gone");
        link_.reset();
        lineIdle();
    }
}

void AtModem::advanceTo(Millis now)
{
    now_ = std::max(now_, now);
    link_.setNow(now_);
    // An answer that came while we were held up (a loaded machine) still counts: read it
    // before anything times out.
    if (port_.isOpen())
        onReadable();
    link_.advanceTo(now_);
    if (!port_.flush() && port_.isOpen())
        return closePort("the port does not take what is written to it");
    if (initAt_ && *initAt_ <= now_) {
        initAt_.reset();
        port_.setDtr(true);
        if (!std::exchange(escapeFirst_, false))
            return runInit(0);
        // A modem that ignores DTR may still be in data mode: the escape gets it out (an
        // idle modem takes "+++" as noise before the next AT).
        link_.escape(s_.timing.guard, s_.timing.command, [this](const AtReply &) { runInit(0); });
    }
    if (linesAt_ && *linesAt_ <= now_ && port_.isOpen()) {
        linesAt_ = now_ + s_.timing.linesPoll;
        pollLines();
    }
    if (callerIdEnd_ && *callerIdEnd_ <= now_) {
        callerIdEnd_.reset();
        callerIdCollected();
    }
    if (decisionEnd_ && *decisionEnd_ <= now_) {
        decisionEnd_.reset();
        if (phase_ == Phase::Deciding) {
            log("modem: no decision about the waiting call: back to the data call");
            backOnline(Phase::Returning);
        }
    }
    if (holdEnd_ && *holdEnd_ <= now_) {
        holdEnd_.reset();
        holdTimeOver();
    }
    if (dataPeer_)
        dataPeer_->advance();
}

bool AtModem::wantsInput() const
{
    return !(dataPeer_ && link_.inData() && !link_.busy() && dataPeer_->dialerBehind());
}

DataPeer *AtModem::dataPeer(DataPath &path)
{
    dataPeer_ = std::make_unique<AtDataPeer>(*this, path);
    link_.onData([this](const char *bytes, size_t n) { dataPeer_->fromLine(bytes, n); });
    return dataPeer_.get();
}

std::optional<Millis> AtModem::nextDeadline() const
{
    std::optional<Millis> next = link_.nextDeadline();
    for (const auto &t : {initAt_, callerIdEnd_, decisionEnd_, holdEnd_, linesAt_})
        if (t && (!next || *t < *next))
            next = t;
    if (port_.pending() && (!next || now_ + 20 < *next))
        next = now_ + 20; // the modem held us off: try again soon
    return next;
}

} // namespace v92::lorvex
