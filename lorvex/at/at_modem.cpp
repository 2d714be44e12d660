// The AT back end's port, set-up, dialling, hanging up and recovery, and its answers to the
// modem interface. Call waiting and modem-on-hold are in at_hold.cpp.
#include "at_modem.h"

#include "at_text.h"
#include "uucp_lock.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace v92::lorvex {

using namespace code;

AtModem::AtModem(AtSettings settings, EventFn emit, LogFn log)
    : ModemBackend(std::move(emit)), s_(std::move(settings)), log_(std::move(log)),
      link_(port_, [this](const std::string &text) { this->log(text); })
{
    if (s_.lockDir.empty())
        s_.lockDir = defaultLockDir();
    if (!s_.linesFile.empty())
        fileLines_ = std::make_unique<FileModemLines>(s_.linesFile);
    link_.onLine([this](const std::string &text) { unsolicited(text); });
    link_.onUnsolicitedFinal([this](const AtReply &r) { unsolicitedFinal(r); });
    link_.readNoCarrierInBand(s_.noCarrierLine);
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
    // Another modem or cable may be on the port now: its carrier line is found anew.
    carrierLine_ = CarrierLine::Unknown;
    carrierSeenLow_ = false;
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
    if (state_.conn() != kIdle || state_.phase() != Phase::None)
        lineIdle();
    link_.cancel();
    linesWatch_.stop(); // its thread waits on the port: it ends first
    if (port_.isOpen())
        epoll_ctl(wakeSet_, EPOLL_CTL_DEL, port_.fd(), nullptr);
    port_.close();
    initAt_.reset();
    pendingDial_.reset();
    linesAt_.reset();
    carrierCheckAt_.reset();
    onHookWanted_ = onHookBusy_ = false; // the port's closing drops DTR
    dtrBackAt_.reset();
    log("modem: port closed: " + why);
    settleOpen({proto::LineStatus::Refused, why});
    settleDial({proto::LineStatus::Refused, "the port closed: " + why});
    // A set-up that failed closes the port too, and the programs hear it as such (they
    // saw the port closed until now, and hear again that it still is).
    state_.portClosed();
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

// ---- dialling and hanging up -------------------------------------------------------

void AtModem::dial(const std::string &dialString)
{
    state_.setConn(kOriginate);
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
        state_.connected(now_);
        log("modem: " + r.finalText + (modulation_.empty() ? "" : " (" + modulation_ + ")"));
        settleDial({proto::LineStatus::Done,
            "connected: " + r.finalText + (modulation_.empty() ? "" : " (" + modulation_ + ")")});
        state_.dataCall(restState());
        return checkCarrierLine();
    case AtReply::Final::TimedOut:
        return recover("no answer to the dialling within " + std::to_string(s_.timing.dial / 1000) + " s");
    default:
        log("modem: the call did not come about: " + r.finalText);
        settleDial({proto::LineStatus::Refused, "the call did not come about: " + r.finalText});
        state_.setConn(kIdle);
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
    state_.setPhase(Phase::HangingUp);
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
    const bool wasIdle = state_.lineIsIdle();
    state_.toIdle();
    callerIdEnd_.reset();
    hangupWanted_ = false;
    state_.setHold(kNoWaitingCalls);
    settleDial({proto::LineStatus::Refused, "the call did not come about: the line is idle again (hung up)"});
    if (!wasIdle)
        state_.setHoldEvent(kEventLineIdle);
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
    onHookWanted_ = onHookBusy_ = false; // the DTR drop and the new set-up do it
    dtrBackAt_.reset();
    escapeFirst_ = true;
    initAt_ = now_ + s_.timing.dtrLow;
}

// ---- input and the clock -----------------------------------------------------------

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
        if (state_.conn() == kOriginate)
            state_.setConn(kTraining);
        if (state_.phase() == Phase::Resuming)
            state_.setHold(kWaitingForCarrier);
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
    if (line == "RING" && state_.conn() == kIdle && state_.phase() == Phase::None) {
        // A call to this line while it is idle: nobody answers it here (S0=0). Its caller
        // identification follows the first RING.
        if (!lastIdleRing_ || now_ - *lastIdleRing_ > 10000) {
            idleCaller_.reset();
            log("modem: RING: a call comes in while the line is idle; lorvexd answers none");
        }
        lastIdleRing_ = now_;
        return;
    }
    if (state_.phase() == Phase::Detecting || state_.phase() == Phase::CallerId) {
        if (caller_.line(line))
            return;
    } else if (state_.conn() == kIdle && state_.phase() == Phase::None) {
        const bool had = idleCaller_.complete();
        if (idleCaller_.line(line)) {
            if (!had && idleCaller_.complete())
                log("modem: the call ringing is from " + escapedText(idleCaller_.text(), proto::kMaxTextBytes));
            return;
        }
    } else if (looksLikeCallerId(line)) {
        return; // of a call that is no longer identified
    }
    if (line == "RING" || line.rfind("+PMHR", 0) == 0 || line.rfind("+PQC", 0) == 0 || line.rfind("AT", 0) == 0)
        return; // known, and of no use here (AT: the echo before ATE0)
    log("modem: unexpected line from the modem: " + loggable(line, 80));
}

void AtModem::unsolicitedFinal(const AtReply &r)
{
    // Only NO CARRIER comes here (the link drops other results that nothing asked for).
    if (state_.conn() == kIdle) {
        log("modem: result " + r.finalText + " came while there was no call: ignored");
        return;
    }
    log("modem: NO CARRIER: the call is gone");
    lineIdle();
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
    if (const auto end = state_.decisionEnd(); end && *end <= now_) {
        state_.stopDecision();
        if (state_.phase() == Phase::Deciding) {
            log("modem: no decision about the waiting call: back to the data call");
            backOnline(Phase::Returning);
        }
    }
    if (const auto end = state_.holdEnd(); end && *end <= now_) {
        state_.stopHoldClock();
        holdTimeOver();
    }
    if (carrierCheckAt_ && *carrierCheckAt_ <= now_)
        checkCarrierLine();
    onHookStep();
    if (pendingDial_ && state_.portOpen() && !initAt_ && !link_.busy() && !makingSureOnHook() && state_.conn() == kIdle)
        dial(*std::exchange(pendingDial_, std::nullopt)); // it waited for an exchange to end
    if (dataPeer_)
        dataPeer_->advance();
}

bool AtModem::wantsInput() const
{
    return !(dataPeer_ && link_.inData() && !link_.busy() && dataPeer_->dialerBehind());
}

DataPeer *AtModem::dataPeer(DataPath &path)
{
    dataPeer_ = std::make_unique<AtDataPeer>(static_cast<AtDataModem &>(*this), path);
    link_.onData([this](const char *bytes, size_t n) { dataPeer_->fromLine(bytes, n); });
    return dataPeer_.get();
}

std::optional<Millis> AtModem::nextDeadline() const
{
    std::optional<Millis> next = link_.nextDeadline();
    for (const auto &t :
        {initAt_, callerIdEnd_, state_.decisionEnd(), state_.holdEnd(), linesAt_, carrierCheckAt_, dtrBackAt_})
        if (t && (!next || *t < *next))
            next = t;
    if (port_.pending() && (!next || now_ + 20 < *next))
        next = now_ + 20; // the modem held us off: try again soon
    return next;
}

} // namespace v92::lorvex
