// The AT back end's waiting calls and modem-on-hold: the ring indicator's pulse, the
// escape, the caller identification, AT+PMHR and its answer, AT+PMHF, and ATO back to the
// data call. The hold states and events are those of the simulated modem, so the programs
// cannot tell the two apart.
#include "at_modem.h"

#include "at_text.h"
#include "code_names.h"

#include <algorithm>
#include <cstdlib>

namespace v92::lorvex {

using namespace code;

namespace {

// The hold time of each answer of AT+PMHR (1..13), seconds; 13 has no limit.
constexpr int32_t kHoldTimes[] = {10, 20, 30, 40, 60, 120, 180, 240, 360, 480, 720, 960, kHoldUnlimited};

// The value of a "+PMHR: n" line among the answer's lines; none when there is none.
std::optional<long> pmhrValue(const AtReply &r)
{
    for (const auto &line : r.info) {
        if (line.rfind("+PMHR:", 0) != 0)
            continue;
        const char *text = line.c_str() + 6;
        char *end = nullptr;
        const long v = std::strtol(text, &end, 10);
        while (end && *end == ' ')
            ++end;
        if (end == text || (end && *end))
            return std::nullopt;
        return v;
    }
    return std::nullopt;
}

} // namespace

int32_t AtModem::restState() const { return mohPossible() ? kNoWaitingCalls : kWaitingCallNotSupported; }

void AtModem::setHold(int32_t state)
{
    if (state == hold_)
        return;
    hold_ = state;
    emit(kTrapHoldState, state);
}

void AtModem::setHoldEvent(int32_t value)
{
    holdEvent_ = value;
    emit(kTrapHoldEvent, value);
}

// The ring indicator pulsed in data mode: with +PCW=0 that is a waiting call. The modem
// tells the rest in online command mode, so the first step is the escape.
void AtModem::waitingCall()
{
    log("modem: ring indicator in data mode: a waiting call");
    phase_ = Phase::Detecting;
    // Its lines may come before the escape's OK: the reader starts now.
    caller_.reset();
    callerId_.reset();
    setHold(kWaitingCallDetected);
    link_.escape(s_.timing.guard, s_.timing.command, then([this](const AtReply &r) { escaped(r); }));
}

void AtModem::escaped(const AtReply &r)
{
    if (r.final == AtReply::Final::NoCarrier)
        return lineIdle();
    if (r.final != AtReply::Final::Ok)
        return recover("no OK to the escape for a waiting call");
    phase_ = Phase::CallerId;
    setHold(kCallerIdInProgress);
    // Caller identification lines (NMBR, NAME, or the message in hex) come by themselves,
    // as fast as the modem writes: they are awaited while it writes (callerIdHeard), not
    // for a fixed time; all of them may have come with the OK already.
    callerIdFrom_ = now_;
    callerIdEnd_ = now_ + (callerIdEnabled_ && !caller_.complete() ? s_.timing.callerId : 0);
}

// The modem wrote something while its caller identification is awaited: more may follow.
void AtModem::callerIdHeard()
{
    if (phase_ != Phase::CallerId || !callerIdEnd_ || !callerIdEnabled_)
        return;
    if (caller_.complete()) {
        callerIdEnd_ = now_; // all there is
        return;
    }
    callerIdEnd_ = std::min(now_ + s_.timing.callerId, callerIdFrom_ + s_.timing.callerIdMost);
}

void AtModem::callerIdCollected()
{
    if (phase_ != Phase::CallerId)
        return;
    const std::string caller = caller_.text();
    // The programs show it as it is: nothing in it may steer a terminal or a text view.
    if (!caller.empty())
        callerId_ = escapedText(caller, proto::kMaxTextBytes);
    log("modem: waiting call" + (callerId_ ? " from " + *callerId_ : std::string(" (no caller identification)")));
    setHoldEvent(kEventCallWaiting);
    if (!mohPossible()) {
        // Nothing to ask: the call is not V.92, or the modem failed modem-on-hold before.
        holdReply_ = kReplyNotSupported;
        grantedHold_ = 0;
        enterDecision(kWaitingCallNotSupported);
        emit(kTrapHoldReply, holdReply_);
        return;
    }
    askForHold(false);
}

void AtModem::askForHold(bool outgoing)
{
    if (!outgoing)
        phase_ = Phase::AwaitReply;
    link_.command(
        "+PMHR", s_.timing.holdReply, then([this, outgoing](const AtReply &r) { holdAnswered(outgoing, r); }));
}

void AtModem::holdAnswered(bool outgoing, const AtReply &r)
{
    if (r.final == AtReply::Final::TimedOut)
        return recover("no answer to AT+PMHR");
    if (r.final == AtReply::Final::NoCarrier)
        return lineIdle();
    int32_t reply = kReplyRefused;
    grantedHold_ = 0;
    if (r.final == AtReply::Final::Ok) {
        const std::optional<long> v = pmhrValue(r);
        if (v && *v >= 1 && *v <= 13) {
            reply = kReplyGranted;
            grantedHold_ = kHoldTimes[*v - 1];
        } else if (!v || *v != 0) {
            log("modem: AT+PMHR answered OK without a hold time of 0..13; taken as refused");
        }
    } else {
        // The modem cannot put this call on hold: not again during this call.
        log("modem: AT+PMHR answered " + r.finalText + ": no modem-on-hold for this call");
        mohFailedThisCall_ = true;
        reply = kReplyNotSupported;
    }
    holdReply_ = reply;
    if (reply == kReplyGranted && grantedHold_ > 0)
        holdEnd_ = now_ + grantedHold_ * Millis{1000}; // counted from the grant, as the programs count it
    log("modem: hold " + std::string(reply == kReplyGranted ? "granted" : "refused") +
        (reply == kReplyGranted
                ? " for " + (grantedHold_ < 0 ? std::string("no limit") : std::to_string(grantedHold_) + " s")
                : ""));
    if (!outgoing) {
        enterDecision(reply == kReplyNotSupported ? kWaitingCallNotSupported : kWaitingForUserDecision);
        emit(kTrapHoldReply, reply);
        return;
    }
    if (reply != kReplyGranted) {
        setHold(restState());
        emit(kTrapHoldReply, reply);
        return backOnline(Phase::Returning);
    }
    // State first, then the reply: whoever hears the reply reads the hold time.
    phase_ = Phase::GoingOnHold;
    setHold(kWaitingForModulationDisconnect);
    emit(kTrapHoldReply, reply);
    link_.command("+PMHF", s_.timing.command, then([this](const AtReply &f) { flashed(f); }));
}

void AtModem::enterDecision(int32_t state)
{
    phase_ = Phase::Deciding;
    decisionEnd_ = now_ + s_.timing.decision;
    setHold(state);
}

void AtModem::flashed(const AtReply &r)
{
    if (r.final == AtReply::Final::TimedOut)
        return recover("no answer to AT+PMHF");
    if (r.final == AtReply::Final::NoCarrier)
        return lineIdle();
    if (r.final != AtReply::Final::Ok && phase_ == Phase::OutgoingFlash) {
        log("modem: the hook flash (AT+PMHF) was answered " + r.finalText + ": still on hold");
        phase_ = Phase::OnHold;
        return setHold(kWaitingForCallResume);
    }
    if (r.final != AtReply::Final::Ok) {
        log("modem: the hook flash (AT+PMHF) was answered " + r.finalText + ": back to the data call");
        holdEnd_.reset();
        return backOnline(Phase::Returning);
    }
    const bool alreadyOnHold = phase_ == Phase::OutgoingFlash;
    phase_ = Phase::OnHold;
    setHold(kWaitingForCallResume);
    if (!alreadyOnHold)
        setHoldEvent(kEventAwaitResume); // a second flash on hold only gives a new dial tone
}

// ATO: the data call comes back (after hold, the modems train again first).
void AtModem::backOnline(Phase phase)
{
    phase_ = phase;
    decisionEnd_.reset();
    if (phase == Phase::Resuming)
        setHold(kWaitingForLocalReconnect);
    link_.command("O", s_.timing.retrain, then([this](const AtReply &r) { onlineAgain(r); }));
}

void AtModem::onlineAgain(const AtReply &r)
{
    switch (r.final) {
    case AtReply::Final::Connect:
        phase_ = Phase::None;
        holdEnd_.reset();
        callerId_.reset();
        setHold(restState());
        setHoldEvent(kEventDataCall);
        return;
    case AtReply::Final::TimedOut:
        return recover("no CONNECT after ATO");
    case AtReply::Final::NoCarrier:
        log("modem: ATO answered NO CARRIER: the data call is gone");
        return lineIdle();
    default:
        log("modem: ATO answered " + r.finalText + ": hanging up");
        phase_ = Phase::None;
        return hangUp();
    }
}

void AtModem::holdTimeOver()
{
    if (phase_ != Phase::Deciding && phase_ != Phase::OnHold && phase_ != Phase::GoingOnHold &&
        phase_ != Phase::OutgoingFlash)
        return;
    log("modem: the granted hold time is over: the remote drops the data call");
    hangUp();
}

bool AtModem::respond(int32_t response)
{
    switch (response) {
    case kAccept:
        if (phase_ != Phase::Deciding || holdReply_ != kReplyGranted)
            return false;
        decisionEnd_.reset();
        phase_ = Phase::GoingOnHold;
        setHold(kWaitingForModulationDisconnect);
        link_.command("+PMHF", s_.timing.command, then([this](const AtReply &r) { flashed(r); }));
        return true;
    case kReject:
        if (phase_ != Phase::Deciding)
            return false;
        backOnline(Phase::Returning);
        return true;
    case kDisconnect:
        if (conn_ != kConnected || phase_ == Phase::None || phase_ == Phase::HangingUp)
            return false;
        hangUp();
        return true;
    case kResume:
        if (phase_ != Phase::OnHold)
            return false;
        holdEnd_.reset();
        backOnline(Phase::Resuming);
        return true;
    default:
        return false;
    }
}

bool AtModem::outgoingCall()
{
    if (conn_ != kConnected || !mohPossible())
        return false;
    switch (phase_) {
    case Phase::Outgoing:
    case Phase::OutgoingFlash:
        return true; // already on its way
    case Phase::None:
        if (!link_.inData() || link_.busy())
            return false;
        phase_ = Phase::Outgoing;
        setHold(kOutgoingCallRequested);
        link_.escape(s_.timing.guard, s_.timing.command, then([this](const AtReply &r) {
            if (r.final == AtReply::Final::NoCarrier)
                return lineIdle();
            if (r.final != AtReply::Final::Ok)
                return recover("no OK to the escape for an outgoing call");
            askForHold(true);
        }));
        return true;
    case Phase::OnHold:
        if (link_.busy())
            return false;
        phase_ = Phase::OutgoingFlash;
        setHold(kOutgoingCallRequested);
        link_.command("+PMHF", s_.timing.command, then([this](const AtReply &r) { flashed(r); }));
        return true;
    default:
        return false;
    }
}

} // namespace v92::lorvex
