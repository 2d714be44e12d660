// The AT back end's waiting calls and modem-on-hold: the ring indicator's pulse, the
// escape, the caller identification, AT+PMHR and its answer, AT+PMHF, and ATO back to the
// data call. The hold states and events go to the modem state, as the simulated modem's do,
// so the programs cannot tell the two apart.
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

// The ring indicator pulsed in data mode: with +PCW=0 that is a waiting call. The modem
// tells the rest in online command mode, so the first step is the escape.
void AtModem::waitingCall()
{
    log("modem: ring indicator in data mode: a waiting call");
    state_.setPhase(Phase::Detecting);
    // Its lines may come before the escape's OK: the reader starts now.
    caller_.reset();
    state_.setCallerId(std::nullopt);
    state_.setHold(kWaitingCallDetected);
    link_.escape(s_.timing.guard, s_.timing.command, then([this](const AtReply &r) { escaped(r); }));
}

void AtModem::escaped(const AtReply &r)
{
    if (r.final == AtReply::Final::NoCarrier)
        return lineIdle();
    if (r.final != AtReply::Final::Ok)
        return recover("no OK to the escape for a waiting call");
    state_.setPhase(Phase::CallerId);
    state_.setHold(kCallerIdInProgress);
    // Caller identification lines (NMBR, NAME, or the message in hex) come by themselves,
    // as fast as the modem writes: they are awaited while it writes (callerIdHeard), not
    // for a fixed time; all of them may have come with the OK already.
    callerIdFrom_ = now_;
    callerIdEnd_ = now_ + (callerIdEnabled_ && !caller_.complete() ? s_.timing.callerId : 0);
}

// The modem wrote something while its caller identification is awaited: more may follow.
void AtModem::callerIdHeard()
{
    if (state_.phase() != Phase::CallerId || !callerIdEnd_ || !callerIdEnabled_)
        return;
    if (caller_.complete()) {
        callerIdEnd_ = now_; // all there is
        return;
    }
    callerIdEnd_ = std::min(now_ + s_.timing.callerId, callerIdFrom_ + s_.timing.callerIdMost);
}

void AtModem::callerIdCollected()
{
    if (state_.phase() != Phase::CallerId)
        return;
    const std::string caller = caller_.text();
    // The programs show it as it is: nothing in it may steer a terminal or a text view.
    if (!caller.empty())
        state_.setCallerId(escapedText(caller, proto::kMaxTextBytes));
    const auto &callerId = state_.callerId();
    log("modem: waiting call" + (callerId ? " from " + *callerId : std::string(" (no caller identification)")));
    state_.setHoldEvent(kEventCallWaiting);
    if (!mohPossible()) {
        // Nothing to ask: the call is not V.92, or the modem failed modem-on-hold before.
        state_.setGrantedHold(now_, 0);
        enterDecision(kWaitingCallNotSupported);
        state_.replied(kReplyNotSupported);
        return;
    }
    askForHold(false);
}

void AtModem::askForHold(bool outgoing)
{
    if (!outgoing)
        state_.setPhase(Phase::AwaitReply);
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
    int32_t granted = 0;
    if (r.final == AtReply::Final::Ok) {
        const std::optional<long> v = pmhrValue(r);
        if (v && *v >= 1 && *v <= 13) {
            reply = kReplyGranted;
            granted = kHoldTimes[*v - 1];
        } else if (!v || *v != 0) {
            log("modem: AT+PMHR answered OK without a hold time of 0..13; taken as refused");
        }
    } else {
        // The modem cannot put this call on hold: not again during this call.
        log("modem: AT+PMHR answered " + r.finalText + ": no modem-on-hold for this call");
        mohFailedThisCall_ = true;
        reply = kReplyNotSupported;
    }
    state_.setGrantedHold(now_, granted);
    log("modem: hold " + std::string(reply == kReplyGranted ? "granted" : "refused") +
        (reply == kReplyGranted ? " for " + (granted < 0 ? std::string("no limit") : std::to_string(granted) + " s")
                                : ""));
    if (!outgoing) {
        enterDecision(reply == kReplyNotSupported ? kWaitingCallNotSupported : kWaitingForUserDecision);
        state_.replied(reply);
        return;
    }
    if (reply != kReplyGranted) {
        state_.setHold(restState());
        state_.replied(reply);
        return backOnline(Phase::Returning);
    }
    // State first, then the reply: whoever hears the reply reads the hold time.
    state_.setPhase(Phase::GoingOnHold);
    state_.setHold(kWaitingForModulationDisconnect);
    state_.replied(reply);
    link_.command("+PMHF", s_.timing.command, then([this](const AtReply &f) { flashed(f); }));
}

void AtModem::enterDecision(int32_t state) { state_.decide(now_, s_.timing.decision, state); }

void AtModem::flashed(const AtReply &r)
{
    if (r.final == AtReply::Final::TimedOut)
        return recover("no answer to AT+PMHF");
    if (r.final == AtReply::Final::NoCarrier)
        return lineIdle();
    if (r.final != AtReply::Final::Ok && state_.phase() == Phase::OutgoingFlash) {
        log("modem: the hook flash (AT+PMHF) was answered " + r.finalText + ": still on hold");
        state_.setPhase(Phase::OnHold);
        return state_.setHold(kWaitingForCallResume);
    }
    if (r.final != AtReply::Final::Ok) {
        log("modem: the hook flash (AT+PMHF) was answered " + r.finalText + ": back to the data call");
        state_.stopHoldClock();
        return backOnline(Phase::Returning);
    }
    const bool alreadyOnHold = state_.phase() == Phase::OutgoingFlash;
    state_.setPhase(Phase::OnHold);
    state_.setHold(kWaitingForCallResume);
    if (!alreadyOnHold)
        state_.setHoldEvent(kEventAwaitResume); // a second flash on hold only gives a new dial tone
}

// ATO: the data call comes back (after hold, the modems train again first).
void AtModem::backOnline(Phase phase)
{
    state_.setPhase(phase);
    state_.stopDecision();
    if (phase == Phase::Resuming)
        state_.setHold(kWaitingForLocalReconnect);
    link_.command("O", s_.timing.retrain, then([this](const AtReply &r) { onlineAgain(r); }));
}

void AtModem::onlineAgain(const AtReply &r)
{
    switch (r.final) {
    case AtReply::Final::Connect:
        state_.dataCall(restState());
        return;
    case AtReply::Final::TimedOut:
        return recover("no CONNECT after ATO");
    case AtReply::Final::NoCarrier:
        log("modem: ATO answered NO CARRIER: the data call is gone");
        return lineIdle();
    default:
        log("modem: ATO answered " + r.finalText + ": hanging up");
        state_.setPhase(Phase::None);
        return hangUp();
    }
}

void AtModem::holdTimeOver()
{
    const Phase phase = state_.phase();
    if (phase != Phase::Deciding && phase != Phase::OnHold && phase != Phase::GoingOnHold &&
        phase != Phase::OutgoingFlash)
        return;
    log("modem: the granted hold time is over: the remote drops the data call");
    hangUp();
}

// The user's responses, as the modem state took them: accept is AT+PMHF (the hook flash to
// the waiting call), reject and resume are ATO, an outgoing call is the escape and AT+PMHR (or,
// on hold, another AT+PMHF for a dial tone).
void AtModem::putOnHold()
{
    link_.command("+PMHF", s_.timing.command, then([this](const AtReply &r) { flashed(r); }));
}

void AtModem::rejectWaitingCall() { backOnline(Phase::Returning); }

void AtModem::resumeFromHold() { backOnline(Phase::Resuming); }

bool AtModem::outgoingFromData()
{
    if (!link_.inData() || link_.busy())
        return false;
    state_.outgoingRequested(Phase::OutgoingAwaitReply);
    link_.escape(s_.timing.guard, s_.timing.command, then([this](const AtReply &r) {
        if (r.final == AtReply::Final::NoCarrier)
            return lineIdle();
        if (r.final != AtReply::Final::Ok)
            return recover("no OK to the escape for an outgoing call");
        askForHold(true);
    }));
    return true;
}

bool AtModem::outgoingFromHold()
{
    if (link_.busy())
        return false;
    state_.outgoingRequested(Phase::OutgoingFlash);
    link_.command("+PMHF", s_.timing.command, then([this](const AtReply &r) { flashed(r); }));
    return true;
}

} // namespace v92::lorvex
