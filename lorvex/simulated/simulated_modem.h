// The simulated V.92 modem and its telephone line, the service's default back end: port,
// connection states, line figures, live samples, the quick-connect profile and the
// modem-on-hold procedure.
//
// Like every back end it has no clock of its own (modem_backend.h); tests drive it on a
// manual clock. What it reports is kept in the modem state (modem_state.h), which it feeds as
// its line and remote play out.
//
// Modem-on-hold, as a set of phases (the hold state reported by monitor/event 105 in
// brackets; "rest" is 0, or 8 when the remote modem has no modem-on-hold):
//
//   None (rest) --call-waiting--> Detecting (1) --300 ms--> CallerId (2) --1.5 s-->
//       event 41/19, then the hold request goes to the remote:
//       remote has no modem-on-hold: reply 503 at once, Deciding (8)
//       remote refused for this call already: reply 502 at once, Deciding (3)
//       otherwise AwaitReply (2) --400 ms--> reply 500/501/502, Deciding (3)
//   Deciding --accept (granted only)--> GoingOnHold (7) --500 ms--> OnHold (4), event 41/21
//   Deciding --reject, or decision time (20 s) out--> None, event 41/11
//   OnHold --resume--> Resuming (10) --500 ms--> (6) --2 s--> None, event 41/11
//   a granted hold time counts from the grant; when it runs out while Deciding or OnHold,
//   the remote drops the call: line Idle, event 41/1
//   None --outgoing call--> OutgoingFlash (12) --300 ms--> OutgoingAwaitReply (12) --400 ms-->
//       granted: GoingOnHold (7) ... OnHold (4) as above; refused: None
//   OnHold --outgoing call--> OutgoingFlash (12) --300 ms--> OnHold (4)
//   None --remote hold--> RemoteHoldAsked (5) --300 ms--> RemoteHold (11)
//   RemoteHold --remote resume--> RemoteResuming (9) --2 s--> None, event 41/11
//   any phase --disconnect, hangup, port close--> line Idle, event 41/1
// Responses that make no sense in the present phase are refused (control result 0).
#pragma once

#include "line_model.h"
#include "lorvex_codes.h"
#include "modem_backend.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace v92::lorvex {

// Durations of the line and of the modem-on-hold procedure, in model milliseconds.
struct Timing {
    Millis originate = 4000;       // dialling until the remote answers
    Millis v8bis = 2500;           // V.8bis / V.8 capabilities exchange
    Millis trainingFull = 14000;   // full digital and analogue training
    Millis trainingQuick = 3000;   // shortened by a stored quick-connect profile
    Millis waitingTone = 300;      // call-waiting tone recognised
    Millis callerId = 1500;        // caller identification received
    Millis remoteReply = 400;      // the remote modem answers a hold request
    Millis modulationStop = 500;   // the data modulation winds down before hold
    Millis localReconnect = 500;   // we start the reconnection after hold
    Millis resumeRetrain = 2000;   // carrier back and a fast retrain
    Millis remoteHoldGrant = 300;  // we answer the remote's hold request
    Millis remoteReconnect = 2000; // carrier back after the remote resumes
    Millis flash = 300;            // hook flash for an outgoing call
    Millis decision = 20000;       // time the user has to decide about a waiting call
};

class SimulatedModem : public ModemBackend {
public:
    using Phase = ModemState::Phase;

    SimulatedModem(ProfileKeeper &profile, EventFn emit, uint64_t seed = 1, Timing timing = {});

    void advanceTo(Millis now) override;
    std::optional<Millis> nextDeadline() const override;
    Millis now() const override { return now_; }

    // The telephone line and the remote modem, as lorvexctl plays them. The profile
    // commands are refused here.
    LineResult line(const proto::Line &request) override;
    // A privileged handle, and the port open (a closed port cannot reach the store).
    bool mayClearProfile(bool privileged) const override { return privileged && state_.portOpen(); }
    std::optional<std::vector<uint8_t>> newProfileBlock() override { return line_.profileBlock(); }

    // For tests and the status report.
    bool portOpen() const { return state_.portOpen(); }
    int32_t connState() const { return state_.conn(); }
    int32_t holdState() const { return state_.hold(); }
    Phase phase() const { return state_.phase(); }
    const Timing &timing() const { return timing_; }

private:
    // The steps of the line and of the procedure, and the two clocks the modem state keeps (the
    // decision's end, the granted hold's end); when several are due at once, in this order.
    enum Timer { kConnStep, kHoldStep, kDecisionEnd, kHoldEnd, kTimerCount };

    void schedule(Timer t, Millis after) { steps_[t] = now_ + after; }
    void cancel(Timer t) { steps_[t].reset(); }
    std::optional<Millis> deadline(Timer t) const;
    void fire(Timer t);
    void connStep();
    void holdStep();

    bool lineFigure(uint32_t code, std::optional<int32_t> in, size_t maxSamples, MonitorValue &out) override;
    void addStatus(proto::StatusReply &s) const override;
    void putOnHold() override { schedule(kHoldStep, timing_.modulationStop); }
    void rejectWaitingCall() override { backToData(); }
    void hangUp() override;
    void resumeFromHold() override { schedule(kHoldStep, timing_.localReconnect); }
    bool outgoingPossible() const override { return threeWay_ && remoteSupportsMoh_; }
    bool outgoingFromData() override { return outgoingFlash(false); }
    bool outgoingFromHold() override { return outgoingFlash(true); }
    bool outgoingFlash(bool onHold);

    int32_t restState() const;
    void openPort();
    void backToData();
    void replyToHoldRequest(bool forOutgoing);
    void enterDecision(int32_t holdState);
    bool carrierUp() const;
    LineResult refused(std::string why) const { return {proto::LineStatus::Refused, std::move(why)}; }
    LineResult done(std::string what) const { return {proto::LineStatus::Done, std::move(what)}; }

    ProfileKeeper &profile_;
    LineModel line_;
    Timing timing_;
    Millis now_ = 0;
    std::array<std::optional<Millis>, kDecisionEnd> steps_{};

    bool quickConnect_ = false;
    bool lastConnectQuick_ = false;
    bool outgoingOnHold_ = false; // the outgoing call was asked for while already on hold

    // The remote modem and the line's services.
    bool remoteGrants_ = true;
    int32_t remoteGrantSeconds_ = 60;
    bool remoteRefusesForSession_ = false; // its refusals hold for the rest of the call
    bool refusedThisCall_ = false;         // ...and it has refused once in this call
    bool remoteSupportsMoh_ = true;
    bool threeWay_ = true;
};

} // namespace v92::lorvex
