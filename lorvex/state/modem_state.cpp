/*
 * Keeps the one state the modem interface reports, whichever modem feeds it. The back ends call
 * its "what the modem did" methods as their modem acts. Those update the port, connection, phase,
 * hold state, reply and clocks, and raise events through emit where the clients must hear of it.
 * respond and outgoingFrom turn a user request into what the back end must do, changing the state
 * first where the response says so. The query side (monitor, trapState, fillStatus) reads the same
 * fields with a caller-supplied `now`, so the decision and hold clocks are held as absolute end
 * times and converted to whole seconds on demand.
 */
#include "modem_state.h"

#include "codec.h"

namespace v92::lorvex {

using namespace code;

// ---- what the modem did ----------------------------------------------------------------------

void ModemState::portOpened()
{
    // The hold state's event is raised by setHold only on a change, but the port event needs the
    // old value, taken before it is overwritten.
    const bool wasOpen = portOpen_;
    portOpen_ = true;
    conn_ = kIdle;
    setHold(kNoWaitingCalls);
    if (!wasOpen)
        emit(kTrapPort, kPortOpened);
}

// No check of the old value: a failed set-up that never opened still announces the closed port.
void ModemState::portClosed()
{
    portOpen_ = false;
    emit(kTrapPort, kPortClosed);
}

// Only the connection fields change here; no event is raised, because the connection state is
// polled, not trapped.
void ModemState::connected(Millis now)
{
    conn_ = kConnected;
    connectedAt_ = now;
    phase_ = Phase::None;
}

// Clocks and caller are cleared before the events, so a client reacting to them reads no stale
// decision time or caller.
void ModemState::dataCall(int32_t rest)
{
    phase_ = Phase::None;
    decisionEnd_.reset();
    holdEnd_.reset();
    callerId_.reset();
    setHold(rest);
    setHoldEvent(kEventDataCall);
}

void ModemState::toIdle()
{
    conn_ = kIdle;
    phase_ = Phase::None;
    decisionEnd_.reset();
    holdEnd_.reset();
    callerId_.reset();
}

void ModemState::lineIdle()
{
    // Taken before toIdle, which forces the connection and phase to idle and would make the check
    // always pass.
    const bool wasIdle = lineIsIdle();
    toIdle();
    setHold(kNoWaitingCalls);
    if (!wasIdle)
        setHoldEvent(kEventLineIdle);
}

bool ModemState::lineIsIdle() const { return conn_ == kIdle && phase_ == Phase::None && holdEvent_ == kEventLineIdle; }

void ModemState::setHold(int32_t state)
{
    // Repeated states are dropped, so each hold-state event marks a real change.
    if (state == hold_)
        return;
    hold_ = state;
    emit(kTrapHoldState, state);
}

void ModemState::setHoldEvent(int32_t value)
{
    // Unlike the hold state, the hold event is emitted even when it repeats the last value.
    holdEvent_ = value;
    emit(kTrapHoldEvent, value);
}

void ModemState::decide(Millis now, Millis length, int32_t holdState)
{
    phase_ = Phase::Deciding;
    // Stored as an absolute end: at now 4000 with length 10000, the end is 14000 and decisionLeft
    // counts down from it.
    decisionEnd_ = now + length;
    setHold(holdState);
}

void ModemState::setGrantedHold(Millis now, int32_t seconds)
{
    grantedHold_ = seconds;
    // Millis{1000} makes the product 64-bit; a grant of zero or less leaves any earlier hold end
    // as it was.
    if (seconds > 0)
        holdEnd_ = now + seconds * Millis{1000};
}

void ModemState::replied(int32_t reply)
{
    // Stored before emitting, so a listener that reads trapState or monitor during the event sees
    // the new reply.
    holdReply_ = reply;
    emit(kTrapHoldReply, reply);
}

void ModemState::outgoingRequested(Phase phase)
{
    // The phase is set before setHold emits, so a listener already sees the outgoing phase.
    phase_ = phase;
    setHold(kOutgoingCallRequested);
}

// ---- the user's responses --------------------------------------------------------------------

ModemState::Response ModemState::respond(int32_t response)
{
    switch (response) {
    case kAccept:
        // Only a hold the remote granted can be taken.
        if (phase_ != Phase::Deciding || holdReply_ != kReplyGranted)
            return Response::Refused;
        // The decision clock stops and the hold state moves before the back end is told, which is
        // why GoOnHold says the hold state already shows it.
        decisionEnd_.reset();
        phase_ = Phase::GoingOnHold;
        setHold(kWaitingForModulationDisconnect);
        return Response::GoOnHold;
    case kReject:
        // Only valid while deciding; the state itself does not change, and the back end returns to
        // data.
        return phase_ == Phase::Deciding ? Response::BackToData : Response::Refused;
    case kDisconnect:
        // The answer to a waiting or held call that ends the data call: with no procedure under
        // way there is nothing to answer.
        if (conn_ != kConnected || phase_ == Phase::None || phase_ == Phase::HangingUp)
            return Response::Refused;
        return Response::HangUp;
    case kResume:
        // Only a call on hold can be resumed; its hold clock stops at once.
        if (phase_ != Phase::OnHold)
            return Response::Refused;
        holdEnd_.reset();
        phase_ = Phase::Resuming;
        setHold(kWaitingForLocalReconnect);
        return Response::Resume;
    default:
        return Response::Refused;
    }
}

ModemState::Outgoing ModemState::outgoingFrom(bool possible) const
{
    // With no connection or no possibility there is nothing to start from, whatever the phase.
    if (conn_ != kConnected || !possible)
        return Outgoing::Refused;
    switch (phase_) {
    case Phase::OutgoingFlash:
    case Phase::OutgoingAwaitReply:
        return Outgoing::UnderWay; // asking again changes nothing
    case Phase::None:
        return Outgoing::FromData;
    case Phase::OnHold:
        return Outgoing::FromHold; // a call of our own beside the one on the handset
    default:
        return Outgoing::Refused;
    }
}

// ---- what the interface asks -----------------------------------------------------------------

int32_t ModemState::decisionLeft(Millis now) const
{
    if (phase_ != Phase::Deciding || !decisionEnd_)
        return 0;
    // Rounds up to whole seconds: 1500 ms left reads 2, 1 ms reads 1, an end reached exactly reads
    // 0.
    return static_cast<int32_t>((*decisionEnd_ - now + 999) / 1000);
}

std::optional<bool> ModemState::monitor(uint32_t code, bool privileged, Millis now, MonitorValue &out) const
{
    // Fills `out` as an integer and returns true, so the cases can return it directly.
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
    case kMonDecisionTime:
        return integer(decisionLeft(now));
    case kMonCallerId:
        // False here is a final answer: the back end is not asked for a caller.
        if (!callerId_)
            return false; // no identification came with the call
        out.kind = proto::ValueKind::Text;
        out.text = *callerId_;
        return true;
    default:
        break;
    }
    // Returning false rather than none keeps unprivileged handles from ever reaching the back
    // end's figures.
    if (!privileged)
        return false; // everything below is line diagnostics
    switch (code) {
    case kMonConnState:
        // With the port closed this returns false and leaves `out` unset.
        return portOpen_ && integer(conn_);
    case kMonConnectTime:
        if (!portOpen_)
            return false;
        // An unsigned count of milliseconds, as the console reads it; it wraps after 49 days.
        return integer(static_cast<int32_t>(conn_ == kConnected ? static_cast<uint32_t>(now - connectedAt_) : 0u));
    default:
        // None hands the code to the back end as one of the line's own figures.
        return std::nullopt;
    }
}

int32_t ModemState::trapState(uint32_t trap) const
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
        // Traps the state does not keep read as 0.
        return 0;
    }
}

void ModemState::fillStatus(proto::StatusReply &s, Millis now) const
{
    s.portOpen = portOpen_;
    // A closed port reports kUninitializing, not the stored connection state, which may still read
    // idle.
    s.connState = portOpen_ ? conn_ : kUninitializing;
    s.connectMs = conn_ == kConnected ? static_cast<uint32_t>(now - connectedAt_) : 0;
    s.holdState = hold_;
    s.holdEvent = holdEvent_;
    s.holdReply = holdReply_;
    s.grantedHold = grantedHold_;
    s.decisionLeft = decisionLeft(now);
    // Rounded up like the decision time; a hold with no end reads -1 for no limit, and other
    // phases leave holdLeft as the caller set it.
    if (holdEnd_)
        s.holdLeft = static_cast<int32_t>((*holdEnd_ - now + 999) / 1000);
    else if (phase_ == Phase::OnHold)
        s.holdLeft = -1;
    s.hasCaller = callerId_.has_value();
    if (callerId_)
        proto::setText(s.caller, *callerId_);
}

} // namespace v92::lorvex
