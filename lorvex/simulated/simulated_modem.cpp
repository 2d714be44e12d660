#include "simulated_modem.h"

#include "codec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace v92::lorvex {

using namespace code;

SimulatedModem::SimulatedModem(ProfileKeeper &profile, EventFn emit, uint64_t seed, Timing timing)
    : ModemBackend(std::move(emit)), profile_(profile), line_(seed), timing_(timing)
{
}

// ---- time --------------------------------------------------------------------------

std::optional<Millis> SimulatedModem::deadline(Timer t) const
{
    switch (t) {
    case kDecisionEnd:
        return state_.decisionEnd();
    case kHoldEnd:
        return state_.holdEnd();
    default:
        return steps_[t];
    }
}

std::optional<Millis> SimulatedModem::nextDeadline() const
{
    std::optional<Millis> next;
    for (int t = 0; t < kTimerCount; ++t)
        if (const auto at = deadline(static_cast<Timer>(t)); at && (!next || *at < *next))
            next = at;
    return next;
}

void SimulatedModem::advanceTo(Millis now)
{
    for (;;) {
        int due = -1;
        std::optional<Millis> dueAt;
        for (int t = 0; t < kTimerCount; ++t)
            if (const auto at = deadline(static_cast<Timer>(t)); at && *at <= now && (due < 0 || *at < *dueAt)) {
                due = t;
                dueAt = at;
            }
        if (due < 0)
            break;
        // Each step runs at its own time, so the durations that follow it chain exactly.
        now_ = std::max(now_, *dueAt);
        if (due == kDecisionEnd)
            state_.stopDecision();
        else if (due == kHoldEnd)
            state_.stopHoldClock();
        else
            steps_[due].reset();
        fire(static_cast<Timer>(due));
    }
    now_ = std::max(now_, now);
}

void SimulatedModem::fire(Timer t)
{
    switch (t) {
    case kConnStep:
        connStep();
        break;
    case kHoldStep:
        holdStep();
        break;
    case kDecisionEnd:
        // Nobody answered the waiting call: the modem stays with the data call.
        if (state_.phase() == Phase::Deciding)
            backToData();
        break;
    case kHoldEnd: {
        // The granted hold time is over and the remote modem drops the data call. It counts
        // from the grant, as the programs count it down, so a slow decision eats into it.
        const Phase phase = state_.phase();
        if (phase == Phase::Deciding || phase == Phase::GoingOnHold || phase == Phase::OnHold ||
            (phase == Phase::OutgoingFlash && outgoingOnHold_))
            hangUp();
        break;
    }
    case kTimerCount:
        break;
    }
}

// ---- the line ----------------------------------------------------------------------

void SimulatedModem::openPort() { state_.portOpened(); }

void SimulatedModem::connStep()
{
    switch (state_.conn()) {
    case kOriginate:
        state_.setConn(kV8bisHandshake);
        schedule(kConnStep, timing_.v8bis);
        break;
    case kV8bisHandshake:
        state_.setConn(kTraining);
        quickConnect_ = profile_.stored();
        schedule(kConnStep, quickConnect_ ? timing_.trainingQuick : timing_.trainingFull);
        break;
    case kTraining:
        state_.connected(now_);
        lastConnectQuick_ = quickConnect_;
        line_.connect();
        if (!quickConnect_)
            profile_.trained(line_.profileBlock()); // a full training learns the line anew
        refusedThisCall_ = false;
        state_.dataCall(restState());
        break;
    default:
        break;
    }
}

void SimulatedModem::hangUp()
{
    cancel(kConnStep);
    cancel(kHoldStep);
    outgoingOnHold_ = false;
    refusedThisCall_ = false;
    state_.lineIdle();
}

// ---- modem-on-hold -----------------------------------------------------------------

int32_t SimulatedModem::restState() const { return remoteSupportsMoh_ ? kNoWaitingCalls : kWaitingCallNotSupported; }

void SimulatedModem::backToData()
{
    cancel(kHoldStep);
    outgoingOnHold_ = false;
    state_.dataCall(restState());
}

bool SimulatedModem::carrierUp() const
{
    if (state_.conn() != kConnected)
        return false;
    switch (state_.phase()) {
    case Phase::GoingOnHold:
    case Phase::OnHold:
    case Phase::Resuming:
    case Phase::RemoteHold:
    case Phase::RemoteResuming:
        return false;
    default:
        return true;
    }
}

void SimulatedModem::enterDecision(int32_t holdState) { state_.decide(now_, timing_.decision, holdState); }

// The remote modem's answer to our hold request, for a waiting call or an outgoing call.
void SimulatedModem::replyToHoldRequest(bool forOutgoing)
{
    int32_t reply;
    if (refusedThisCall_)
        reply = kReplyRefusedForSession;
    else if (remoteGrants_)
        reply = kReplyGranted;
    else
        reply = remoteRefusesForSession_ ? kReplyRefusedForSession : kReplyRefused;
    if (reply == kReplyRefusedForSession)
        refusedThisCall_ = true;
    if (reply == kReplyGranted)
        state_.setGrantedHold(now_, remoteGrantSeconds_);
    // State first, then the reply: whoever hears the reply reads the hold and decision times.
    if (forOutgoing) {
        if (reply == kReplyGranted) {
            state_.setPhase(Phase::GoingOnHold);
            state_.setHold(kWaitingForModulationDisconnect);
            schedule(kHoldStep, timing_.modulationStop);
        } else {
            state_.setPhase(Phase::None);
            state_.setHold(restState());
        }
    } else {
        enterDecision(kWaitingForUserDecision);
    }
    state_.replied(reply);
}

void SimulatedModem::holdStep()
{
    switch (state_.phase()) {
    case Phase::Detecting:
        state_.setPhase(Phase::CallerId);
        state_.setHold(kCallerIdInProgress);
        schedule(kHoldStep, timing_.callerId);
        break;
    case Phase::CallerId:
        state_.setHoldEvent(kEventCallWaiting);
        if (!remoteSupportsMoh_) {
            enterDecision(kWaitingCallNotSupported);
            state_.replied(kReplyNotSupported);
        } else if (refusedThisCall_) {
            replyToHoldRequest(false); // no need to ask again
        } else {
            state_.setPhase(Phase::AwaitReply);
            schedule(kHoldStep, timing_.remoteReply);
        }
        break;
    case Phase::AwaitReply:
        replyToHoldRequest(false);
        break;
    case Phase::GoingOnHold:
        state_.setPhase(Phase::OnHold);
        state_.setHold(kWaitingForCallResume);
        state_.setHoldEvent(kEventAwaitResume);
        break;
    case Phase::Resuming:
        if (state_.hold() == kWaitingForLocalReconnect) {
            state_.setHold(kWaitingForCarrier);
            schedule(kHoldStep, timing_.resumeRetrain);
        } else {
            backToData();
        }
        break;
    case Phase::RemoteResuming:
        backToData();
        break;
    case Phase::OutgoingFlash:
        if (outgoingOnHold_) {
            outgoingOnHold_ = false;
            state_.setPhase(Phase::OnHold);
            state_.setHold(kWaitingForCallResume);
        } else if (refusedThisCall_) {
            replyToHoldRequest(true);
        } else {
            state_.setPhase(Phase::OutgoingAwaitReply);
            schedule(kHoldStep, timing_.remoteReply);
        }
        break;
    case Phase::OutgoingAwaitReply:
        replyToHoldRequest(true);
        break;
    case Phase::RemoteHoldAsked:
        state_.setPhase(Phase::RemoteHold); // we grant the remote's hold without a time limit
        state_.setHold(kWaitingForRemoteResume);
        break;
    default:
        break;
    }
}

// An outgoing call: a hook flash first; from the data call the remote is then asked for hold,
// from hold (a call of our own beside the one on the handset) the flash only gives a dial tone.
bool SimulatedModem::outgoingFlash(bool onHold)
{
    outgoingOnHold_ = onHold;
    state_.outgoingRequested(Phase::OutgoingFlash);
    schedule(kHoldStep, timing_.flash);
    return true;
}

// ---- the modem interface -----------------------------------------------------------

bool SimulatedModem::lineFigure(uint32_t code, std::optional<int32_t> in, size_t maxSamples, MonitorValue &out)
{
    if (code == kMonLineSamples) {
        if (!in || *in != kSamplesLine || !(carrierUp() || state_.conn() == kTraining))
            return false;
        out.kind = proto::ValueKind::Samples;
        out.samples = line_.liveSamples(std::min<size_t>(maxSamples, 200));
        return !out.samples.empty();
    }
    const auto figure = figureForCode(code);
    if (!figure || !carrierUp())
        return false;
    const double v = line_.figure(*figure, now_ - state_.connectedAt());
    if (figureIsRate(*figure)) {
        out.kind = proto::ValueKind::Int32;
        out.i = static_cast<int32_t>(std::lround(v));
        return true;
    }
    out.kind = proto::ValueKind::Float;
    out.f = static_cast<float>(v);
    return true;
}

} // namespace v92::lorvex
