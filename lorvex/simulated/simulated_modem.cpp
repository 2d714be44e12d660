#include "simulated_modem.h"

#include "codec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace v92::lorvex {

using namespace code;

SimulatedModem::SimulatedModem(ProfileKeeper &profile, EventFn emit, uint64_t seed, Timing timing)
    : profile_(profile), emit_(std::move(emit)), line_(seed), timing_(timing)
{
}

// ---- time --------------------------------------------------------------------------

std::optional<Millis> SimulatedModem::nextDeadline() const
{
    std::optional<Millis> next;
    for (const auto &t : timers_)
        if (t && (!next || *t < *next))
            next = t;
    return next;
}

void SimulatedModem::advanceTo(Millis now)
{
    for (;;) {
        int due = -1;
        for (int t = 0; t < kTimerCount; ++t)
            if (timers_[t] && *timers_[t] <= now && (due < 0 || *timers_[t] < *timers_[due]))
                due = t;
        if (due < 0)
            break;
        // Each step runs at its own time, so the durations that follow it chain exactly.
        now_ = std::max(now_, *timers_[due]);
        timers_[due].reset();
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
        if (phase_ == Phase::Deciding)
            backToData();
        break;
    case kHoldEnd:
        // The granted hold time is over and the remote modem drops the data call. It counts
        // from the grant, as the programs count it down, so a slow decision eats into it.
        if (phase_ == Phase::Deciding || phase_ == Phase::GoingOnHold || phase_ == Phase::OnHold ||
            (phase_ == Phase::OutgoingFlash && outgoingOnHold_))
            hangUp();
        break;
    case kTimerCount:
        break;
    }
}

// ---- the line ----------------------------------------------------------------------

void SimulatedModem::openPort()
{
    portOpen_ = true;
    conn_ = kIdle;
    emit(kTrapPort, kPortOpened);
}

void SimulatedModem::connStep()
{
    switch (conn_) {
    case kOriginate:
        conn_ = kV8bisHandshake;
        schedule(kConnStep, timing_.v8bis);
        break;
    case kV8bisHandshake:
        conn_ = kTraining;
        quickConnect_ = profile_.stored();
        schedule(kConnStep, quickConnect_ ? timing_.trainingQuick : timing_.trainingFull);
        break;
    case kTraining:
        conn_ = kConnected;
        connectedAt_ = now_;
        lastConnectQuick_ = quickConnect_;
        line_.connect();
        if (!quickConnect_)
            profile_.trained(line_.profileBlock()); // a full training learns the line anew
        refusedThisCall_ = false;
        phase_ = Phase::None;
        setHold(restState());
        setHoldEvent(kEventDataCall);
        break;
    default:
        break;
    }
}

void SimulatedModem::hangUp()
{
    cancel(kConnStep);
    cancel(kHoldStep);
    cancel(kDecisionEnd);
    cancel(kHoldEnd);
    phase_ = Phase::None;
    callerId_.reset();
    outgoingOnHold_ = false;
    refusedThisCall_ = false;
    conn_ = kIdle;
    setHold(kNoWaitingCalls);
    setHoldEvent(kEventLineIdle);
}

// ---- modem-on-hold -----------------------------------------------------------------

int32_t SimulatedModem::restState() const { return remoteSupportsMoh_ ? kNoWaitingCalls : kWaitingCallNotSupported; }

void SimulatedModem::setHold(int32_t state)
{
    if (state == hold_)
        return;
    hold_ = state;
    emit(kTrapHoldState, state);
}

void SimulatedModem::setHoldEvent(int32_t value)
{
    holdEvent_ = value;
    emit(kTrapHoldEvent, value);
}

void SimulatedModem::backToData()
{
    cancel(kHoldStep);
    cancel(kDecisionEnd);
    cancel(kHoldEnd);
    phase_ = Phase::None;
    callerId_.reset();
    outgoingOnHold_ = false;
    setHold(restState());
    setHoldEvent(kEventDataCall);
}

bool SimulatedModem::carrierUp() const
{
    if (conn_ != kConnected)
        return false;
    switch (phase_) {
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

void SimulatedModem::enterDecision(int32_t holdState)
{
    phase_ = Phase::Deciding;
    schedule(kDecisionEnd, timing_.decision);
    setHold(holdState);
}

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
    holdReply_ = reply;
    if (reply == kReplyGranted) {
        grantedHold_ = remoteGrantSeconds_;
        if (grantedHold_ > 0)
            schedule(kHoldEnd, grantedHold_ * Millis{1000});
    }
    // State first, then the reply: whoever hears the reply reads the hold and decision times.
    if (forOutgoing) {
        if (reply == kReplyGranted) {
            phase_ = Phase::GoingOnHold;
            setHold(kWaitingForModulationDisconnect);
            schedule(kHoldStep, timing_.modulationStop);
        } else {
            phase_ = Phase::None;
            setHold(restState());
        }
    } else {
        enterDecision(kWaitingForUserDecision);
    }
    emit(kTrapHoldReply, reply);
}

void SimulatedModem::holdStep()
{
    switch (phase_) {
    case Phase::Detecting:
        phase_ = Phase::CallerId;
        setHold(kCallerIdInProgress);
        schedule(kHoldStep, timing_.callerId);
        break;
    case Phase::CallerId:
        setHoldEvent(kEventCallWaiting);
        if (!remoteSupportsMoh_) {
            holdReply_ = kReplyNotSupported;
            enterDecision(kWaitingCallNotSupported);
            emit(kTrapHoldReply, holdReply_);
        } else if (refusedThisCall_) {
            replyToHoldRequest(false); // no need to ask again
        } else {
            phase_ = Phase::AwaitReply;
            schedule(kHoldStep, timing_.remoteReply);
        }
        break;
    case Phase::AwaitReply:
        replyToHoldRequest(false);
        break;
    case Phase::GoingOnHold:
        phase_ = Phase::OnHold;
        setHold(kWaitingForCallResume);
        setHoldEvent(kEventAwaitResume);
        break;
    case Phase::Resuming:
        if (hold_ == kWaitingForLocalReconnect) {
            setHold(kWaitingForCarrier);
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
            phase_ = Phase::OnHold;
            setHold(kWaitingForCallResume);
        } else if (refusedThisCall_) {
            replyToHoldRequest(true);
        } else {
            phase_ = Phase::OutgoingAwaitReply;
            schedule(kHoldStep, timing_.remoteReply);
        }
        break;
    case Phase::OutgoingAwaitReply:
        replyToHoldRequest(true);
        break;
    case Phase::RemoteHoldAsked:
        phase_ = Phase::RemoteHold; // we grant the remote's hold without a time limit
        setHold(kWaitingForRemoteResume);
        break;
    default:
        break;
    }
}

bool SimulatedModem::respond(int32_t response)
{
    switch (response) {
    case kAccept:
        if (phase_ != Phase::Deciding || holdReply_ != kReplyGranted)
            return false;
        cancel(kDecisionEnd);
        phase_ = Phase::GoingOnHold;
        setHold(kWaitingForModulationDisconnect);
        schedule(kHoldStep, timing_.modulationStop);
        return true;
    case kReject:
        if (phase_ != Phase::Deciding)
            return false;
        backToData();
        return true;
    case kDisconnect:
        if (conn_ != kConnected || phase_ == Phase::None)
            return false;
        hangUp();
        return true;
    case kResume:
        if (phase_ != Phase::OnHold)
            return false;
        cancel(kHoldEnd);
        phase_ = Phase::Resuming;
        setHold(kWaitingForLocalReconnect);
        schedule(kHoldStep, timing_.localReconnect);
        return true;
    default:
        return false;
    }
}

bool SimulatedModem::outgoingCall()
{
    if (conn_ != kConnected || !threeWay_ || !remoteSupportsMoh_)
        return false;
    switch (phase_) {
    case Phase::OutgoingFlash:
    case Phase::OutgoingAwaitReply:
        return true; // already on its way; asking again changes nothing
    case Phase::None:
        outgoingOnHold_ = false;
        break;
    case Phase::OnHold:
        outgoingOnHold_ = true; // a call of our own beside the one on the handset
        break;
    default:
        return false;
    }
    phase_ = Phase::OutgoingFlash;
    setHold(kOutgoingCallRequested);
    schedule(kHoldStep, timing_.flash);
    return true;
}

// ---- the modem interface -----------------------------------------------------------

bool SimulatedModem::monitor(
    uint32_t code, std::optional<int32_t> in, bool privileged, size_t maxSamples, MonitorValue &out)
{
    auto integer = [&](int32_t v) {
        out.kind = proto::ValueKind::Int32;
        out.i = v;
        return true;
    };
    switch (code) {
    case kMonHoldEvent:
        return integer(holdEvent_);
    case kMonHoldTime:
        return integer(grantedHold_);
    case kMonHoldReply:
        return integer(holdReply_);
    case kMonHoldState:
        return integer(hold_);
    case kMonDecisionTime: {
        if (phase_ != Phase::Deciding || !timers_[kDecisionEnd])
            return integer(0);
        const Millis left = *timers_[kDecisionEnd] - now_;
        return integer(static_cast<int32_t>((left + 999) / 1000));
    }
    case kMonCallerId:
        if (!callerId_)
            return false; // no identification came with the call
        out.kind = proto::ValueKind::Text;
        out.text = *callerId_;
        return true;
    default:
        break;
    }
    if (!privileged)
        return false; // everything below is line diagnostics
    switch (code) {
    case kMonConnState:
        return portOpen_ && integer(conn_);
    case kMonConnectTime:
        if (!portOpen_)
            return false;
        // An unsigned count of milliseconds, as the console reads it; it wraps after 49 days.
        return integer(static_cast<int32_t>(conn_ == kConnected ? static_cast<uint32_t>(now_ - connectedAt_) : 0u));
    case kMonLineSamples:
        if (!in || *in != kSamplesLine || !(carrierUp() || conn_ == kTraining))
            return false;
        out.kind = proto::ValueKind::Samples;
        out.samples = line_.liveSamples(std::min<size_t>(maxSamples, 200));
        return !out.samples.empty();
    default:
        break;
    }
    const auto figure = figureForCode(code);
    if (!figure || !carrierUp())
        return false;
    const double v = line_.figure(*figure, now_ - connectedAt_);
    if (figureIsRate(*figure))
        return integer(static_cast<int32_t>(std::lround(v)));
    out.kind = proto::ValueKind::Float;
    out.f = static_cast<float>(v);
    return true;
}

int32_t SimulatedModem::trapState(uint32_t trap) const
{
    switch (trap) {
    case kTrapHoldEvent:
        return holdEvent_;
    case kTrapHoldReply:
        return holdReply_;
    case kTrapHoldState:
        return hold_;
    case kTrapPort:
        return portOpen_ ? kPortOpened : kPortClosed;
    default:
        return 0;
    }
}

bool SimulatedModem::control(uint32_t code, std::optional<int32_t> in, bool)
{
    switch (code) {
    case kCtlHoldResponse:
        return in && respond(*in);
    case kCtlOutgoingCall:
        return outgoingCall();
    default:
        return false;
    }
}

} // namespace v92::lorvex
