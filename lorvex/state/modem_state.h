// The modem state: what the modem interface reports, kept once for both modems. The simulated
// modem and the AT back end feed it with what their modem did (the port opened, a call came
// about, a waiting call was identified, the remote answered a hold request, ...); it keeps the
// port, the connection and its connect time, the hold-call procedure's phase, the hold state and
// event, the remote's reply and grant, the decision clock and the granted hold's end, and the
// caller's identification; it tells the clients of every change as the interface's events, and
// answers what the interface asks of them (ModemMonitor's codes, a trap's present value, the
// status report's part of them). Which user responses make sense now is decided here too.
//
// The phases of the hold-call procedure (the hold state reported in brackets; "rest" is 0, or 8
// when no modem-on-hold is possible on this call):
//
//   None (rest)                no procedure under way
//   Detecting (1)              a waiting call: its tone (simulated), its ring indicator and the
//                              escape to command mode (AT)
//   CallerId (2)               its caller identification coming in
//   AwaitReply (2)             the remote asked for hold, for the waiting call
//   Deciding (3, or 8)         the user decides; the decision clock runs
//   GoingOnHold (7)            the data modulation winds down (simulated), AT+PMHF (AT)
//   OnHold (4)                 on hold; a granted hold's end counts from the grant
//   Returning (3)              AT: ATO after a rejected waiting call or the decision's end
//   Resuming (10, then 6)      back to the data call after hold
//   OutgoingFlash (12)         a hook flash for an outgoing call (from the data call or from hold)
//   OutgoingAwaitReply (12)    the remote asked for hold, for an outgoing call
//   RemoteHoldAsked (5), RemoteHold (11), RemoteResuming (9)
//                              simulated: the remote put the call on hold (the AT back end
//                              refuses the remote's hold requests)
//   HangingUp                  AT: ATH under way
#pragma once

#include "model_time.h"
#include "protocol.h"

#include "lorvex_codes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace v92::lorvex {

struct MonitorValue {
    proto::ValueKind kind = proto::ValueKind::None;
    int32_t i = 0;
    float f = 0;
    std::string text;
    std::vector<int32_t> samples;
};

class ModemState {
public:
    using EventFn = std::function<void(uint32_t trap, int32_t data)>;

    enum class Phase {
        None,
        Detecting,
        CallerId,
        AwaitReply,
        Deciding,
        GoingOnHold,
        OnHold,
        Returning,
        Resuming,
        OutgoingFlash,
        OutgoingAwaitReply,
        RemoteHoldAsked,
        RemoteHold,
        RemoteResuming,
        HangingUp
    };

    // What a user response (control 3000) asks of the modem, once it made sense now.
    enum class Response {
        Refused,    // it does not now
        GoOnHold,   // accepted: the hold state says so already; the modem puts the call on hold
        BackToData, // rejected: the modem goes back to the data call
        HangUp,     // disconnect
        Resume,     // resumed: the hold state says so already; the modem goes back to the data call
    };
    // Where an outgoing call (control 3001) starts from.
    enum class Outgoing { Refused, UnderWay, FromData, FromHold };

    explicit ModemState(EventFn emit) : emit_(std::move(emit)) {}

    // ---- what the modem did ----------------------------------------------------------------

    // The modem is ready on its port, the line idle; the clients hear of it when it was not.
    void portOpened();
    // The port is closed; the clients hear of it even when it was (a set-up that failed).
    void portClosed();
    // The call's progress (Originate, Training, ...): the interface asks for it, no event.
    void setConn(int32_t state) { conn_ = state; }
    // The call came about: the connect time counts from `now`, and no procedure is under way.
    void connected(Millis now);
    // The data call carries data (again): no procedure, no waiting caller, no clocks; hold state
    // `rest`, event 41/11.
    void dataCall(int32_t rest);
    // The line is idle again: no call, no procedure, no clocks, no caller (toIdle, without a
    // word to the clients); with lineIdle, hold state 0 and event 41/1 unless it was idle already.
    void toIdle();
    void lineIdle();
    bool lineIsIdle() const;

    void setPhase(Phase phase) { phase_ = phase; }
    // The hold state, told to the clients when it changes (event 105).
    void setHold(int32_t state);
    // The hold event, told to the clients every time (event 41).
    void setHoldEvent(int32_t value);
    void setCallerId(std::optional<std::string> caller) { callerId_ = std::move(caller); }
    // The user decides about the waiting call until `now + length`, in hold state `holdState`.
    void decide(Millis now, Millis length, int32_t holdState);
    void stopDecision() { decisionEnd_.reset(); }
    // The hold time the remote granted (0: none); a limited one ends the hold `seconds` from
    // `now`, counted from the grant as the programs count it.
    void setGrantedHold(Millis now, int32_t seconds);
    void stopHoldClock() { holdEnd_.reset(); }
    // The remote's answer to a hold request, told to the clients (event 103) after the state it
    // leads to: whoever hears it reads the hold and decision times.
    void replied(int32_t reply);
    // An outgoing call asked for in `phase` (OutgoingFlash or OutgoingAwaitReply).
    void outgoingRequested(Phase phase);

    // ---- the user's responses ----------------------------------------------------------------

    // Control 3000's response, as far as the state goes: what the modem must do about it.
    Response respond(int32_t response);
    // Where an outgoing call would start from; `possible`: the line and the call allow one.
    Outgoing outgoingFrom(bool possible) const;

    // ---- what the interface asks -------------------------------------------------------------

    // A monitor code the state answers (true or false), or none for the line's own figures,
    // which only a privileged handle may ask for (the back end answers them).
    std::optional<bool> monitor(uint32_t code, bool privileged, Millis now, MonitorValue &out) const;
    // What an event of `trap` would carry now.
    int32_t trapState(uint32_t trap) const;
    // The status report's part the state knows; the rest is the back end's.
    void fillStatus(proto::StatusReply &s, Millis now) const;

    bool portOpen() const { return portOpen_; }
    int32_t conn() const { return conn_; }
    Millis connectedAt() const { return connectedAt_; }
    Phase phase() const { return phase_; }
    int32_t hold() const { return hold_; }
    int32_t holdEvent() const { return holdEvent_; }
    int32_t reply() const { return holdReply_; }
    int32_t grantedHold() const { return grantedHold_; }
    const std::optional<std::string> &callerId() const { return callerId_; }
    std::optional<Millis> decisionEnd() const { return decisionEnd_; }
    std::optional<Millis> holdEnd() const { return holdEnd_; }

private:
    void emit(uint32_t trap, int32_t data) const
    {
        if (emit_)
            emit_(trap, data);
    }
    int32_t decisionLeft(Millis now) const;

    EventFn emit_;
    bool portOpen_ = false;
    int32_t conn_ = code::kIdle;
    Millis connectedAt_ = 0;
    Phase phase_ = Phase::None;
    int32_t hold_ = code::kNoWaitingCalls;
    int32_t holdEvent_ = code::kEventLineIdle;
    int32_t holdReply_ = code::kReplyNone;
    int32_t grantedHold_ = 0;
    std::optional<std::string> callerId_;
    std::optional<Millis> decisionEnd_;
    std::optional<Millis> holdEnd_;
};

} // namespace v92::lorvex
