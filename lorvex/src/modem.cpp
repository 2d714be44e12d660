/*
 * Simulates a V.92 modem and its telephone line. line() takes commands that play the line and the
 * remote modem, while monitor(), control() and status() answer the modem interface, and each state
 * change is reported through emit(). Time moves only when advanceTo() is called, and
 * nextDeadline() tells the caller when that must next happen. Call setup runs as a chain of
 * kConnStep timer steps tracked in conn_, and modem-on-hold runs as kHoldStep, kDecisionEnd and
 * kHoldEnd steps driven by phase_. The profile store decides between quick and full training, and
 * it receives the line profile after a full one.
 */
#include "modem.h"

#include "codec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lorvex {

using namespace code;

// These are the hold times a remote may grant. -1 stands for unlimited hold: holdStep arms no end
// timer for it, and status then reports -1 left.
bool isV92HoldTime(int32_t seconds) {
    static constexpr int32_t kTimes[] = {-1, 10, 20, 30, 40, 60, 120, 180, 240, 360, 480, 720, 960};
    return std::find(std::begin(kTimes), std::end(kTimes), seconds) != std::end(kTimes);
}

Modem::Modem(ProfileStore &store, EventFn emit, uint64_t seed, Timing timing)
    : store_(store), emit_(std::move(emit)), line_(seed), timing_(timing) {}

// ---- time --------------------------------------------------------------------------

std::optional<Millis> Modem::nextDeadline() const {
    // Returns the earliest armed timer across all slots, or nothing when no timer is armed.
    std::optional<Millis> next;
    for (const auto &t : timers_)
        if (t && (!next || *t < *next))
            next = t;
    return next;
}

void Modem::advanceTo(Millis now) {
    for (;;) {
        // Due timers fire one at a time in time order, with a rescan after each, because a fired
        // step may arm another timer that is already due by now.
        int due = -1;
        for (int t = 0; t < kTimerCount; ++t)
            if (timers_[t] && *timers_[t] <= now && (due < 0 || *timers_[t] < *timers_[due]))
                due = t;
        if (due < 0)
            break;
        // Each step runs at its own time, so the durations that follow it chain exactly.
        now_ = std::max(now_, *timers_[due]);
        // The timer is cleared before fire(), so a step that schedules the same timer again is not
        // wiped out afterwards.
        timers_[due].reset();
        fire(static_cast<Timer>(due));
    }
    // now_ never goes backwards, even when advanceTo is called with an earlier time.
    now_ = std::max(now_, now);
}

void Modem::fire(Timer t) {
    switch (t) {
    case kConnStep: connStep(); break;
    case kHoldStep: holdStep(); break;
    case kDecisionEnd:
        // Nobody answered the waiting call: the modem stays with the data call.
        if (phase_ == Phase::Deciding)
            backToData();
        break;
    case kHoldEnd:
        // The granted hold time is over and the remote modem drops the data call.
        if (phase_ == Phase::OnHold || (phase_ == Phase::OutgoingFlash && outgoingOnHold_))
            hangUp();
        break;
    case kTimerCount: break;
    }
}

// ---- the line ----------------------------------------------------------------------

void Modem::openPort() {
    // Opening the port resets conn_ to idle and leaves hold state and timers untouched.
    portOpen_ = true;
    conn_ = kIdle;
    emit(kTrapPort, kPortOpened);
}

void Modem::connStep() {
    switch (conn_) {
    case kOriginate:
        conn_ = kV8bisHandshake;
        schedule(kConnStep, timing_.v8bis);
        break;
    case kV8bisHandshake:
        conn_ = kTraining;
        // Quick training is chosen whenever the store gives back a profile; when load returns
        // nothing, full training runs.
        quickConnect_ = store_.load().has_value();
        schedule(kConnStep, quickConnect_ ? timing_.trainingQuick : timing_.trainingFull);
        break;
    case kTraining:
        conn_ = kConnected;
        // connectedAt_ is the base for the connect time and for every line figure, each of which
        // is computed from now_ - connectedAt_.
        connectedAt_ = now_;
        lastConnectQuick_ = quickConnect_;
        line_.connect();
        if (!quickConnect_)
            store_.save(line_.profileBlock()); // a full training learns the line anew
        // A session refusal lasts for one call only, so each new connection starts with it cleared
        // and phase_ reset.
        refusedThisCall_ = false;
        phase_ = Phase::None;
        setHold(restState());
        setHoldEvent(kEventDataCall);
        break;
    default: break;
    }
}

void Modem::hangUp() {
    // All four timers are cancelled so that no pending connection, hold or decision step fires on
    // the idle line; the port stays open.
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

int32_t Modem::restState() const {
    // This is the hold state of a quiet data call, and it depends only on whether the remote has
    // modem-on-hold.
    return remoteSupportsMoh_ ? kNoWaitingCalls : kWaitingCallNotSupported;
}

void Modem::setHold(int32_t state) {
    // Hold state traps go out only on a change, while setHoldEvent below emits every time, even
    // for a repeated value.
    if (state == hold_)
        return;
    hold_ = state;
    emit(kTrapHoldState, state);
}

void Modem::setHoldEvent(int32_t value) {
    holdEvent_ = value;
    emit(kTrapHoldEvent, value);
}

void Modem::backToData() {
    // backToData undoes the hold work but keeps conn_ and refusedThisCall_, so the data call goes
    // on and a session refusal still applies.
    cancel(kHoldStep);
    cancel(kDecisionEnd);
    cancel(kHoldEnd);
    phase_ = Phase::None;
    callerId_.reset();
    outgoingOnHold_ = false;
    setHold(restState());
    setHoldEvent(kEventDataCall);
}

bool Modem::carrierUp() const {
    // Line figures and samples count as live only while the call is connected and not in a phase
    // where the modulation is stopped for hold.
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

// The decision window runs from here until kDecisionEnd fires; monitor and status report what is
// left, rounded up to whole seconds.
void Modem::enterDecision(int32_t holdState) {
    phase_ = Phase::Deciding;
    schedule(kDecisionEnd, timing_.decision);
    setHold(holdState);
}

// The remote modem's answer to our hold request, for a waiting call or an outgoing call.
void Modem::replyToHoldRequest(bool forOutgoing) {
    int32_t reply;
    // Once the remote refuses for the session, that refusal stays until the call ends. Later
    // requests get it without asking again, whatever the remote is set to grant now.
    if (refusedThisCall_)
        reply = kReplyRefusedForSession;
    else if (remoteGrants_)
        reply = kReplyGranted;
    else
        reply = remoteRefusesForSession_ ? kReplyRefusedForSession : kReplyRefused;
    if (reply == kReplyRefusedForSession)
        refusedThisCall_ = true;
    holdReply_ = reply;
    // grantedHold_ keeps the last granted time, and a refusal leaves the old value in place.
    if (reply == kReplyGranted)
        grantedHold_ = remoteGrantSeconds_;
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
        // For a waiting call the user gets a decision window even after a refusal, but respond()
        // accepts only when the reply was a grant.
        enterDecision(kWaitingForUserDecision);
    }
    emit(kTrapHoldReply, reply);
}

void Modem::holdStep() {
    switch (phase_) {
    // Hold steps advance by phase_. A waiting call goes Detecting, CallerId, AwaitReply, then
    // Deciding. An accepted hold goes GoingOnHold, OnHold, Resuming, then back to data.
    case Phase::Detecting:
        phase_ = Phase::CallerId;
        setHold(kCallerIdInProgress);
        schedule(kHoldStep, timing_.callerId);
        break;
    case Phase::CallerId:
        setHoldEvent(kEventCallWaiting);
        // Without modem-on-hold the user still gets a decision window, with the reply
        // kReplyNotSupported, so accept is refused there.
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
        // A grant of -1 arms no end timer, so the hold lasts until it is resumed or disconnected.
        // A grant of 30 ends the hold 30000 ms after OnHold is reached.
        if (grantedHold_ > 0)
            schedule(kHoldEnd, grantedHold_ * Millis{1000});
        setHold(kWaitingForCallResume);
        setHoldEvent(kEventAwaitResume);
        break;
    case Phase::Resuming:
    case Phase::RemoteResuming:
        backToData();
        break;
    case Phase::OutgoingFlash:
        // An outgoing call made while already on hold needs no new request to the remote, and the
        // kHoldEnd timer keeps running through the flash.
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

bool Modem::respond(int32_t response) {
    switch (response) {
    case kAccept:
        // Accept needs a hold granted by the remote. After a refusal, or with no modem-on-hold,
        // only reject, disconnect or the decision timeout remain.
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
        // Disconnect is taken only while some hold phase is active, not during a plain data call.
        if (conn_ != kConnected || phase_ == Phase::None)
            return false;
        hangUp();
        return true;
    case kResume:
        if (phase_ != Phase::OnHold)
            return false;
        // The hold end timer stops at once, so the remote cannot drop the call during the retrain
        // that follows.
        cancel(kHoldEnd);
        phase_ = Phase::Resuming;
        setHold(kWaitingForCarrier);
        schedule(kHoldStep, timing_.resumeRetrain);
        return true;
    default:
        return false;
    }
}

bool Modem::outgoingCall() {
    // An outgoing call needs a connected data call, three-way calling on the line and a remote
    // with modem-on-hold; the current phase then decides what happens.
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

bool Modem::monitor(uint32_t code, std::optional<int32_t> in, bool privileged, size_t maxSamples,
                    MonitorValue &out) {
    // Fills out as a 32-bit integer and reports success.
    auto integer = [&](int32_t v) {
        out.kind = proto::ValueKind::Int32;
        out.i = v;
        return true;
    };
    switch (code) {
    // The hold codes are answered whether or not the caller is privileged, and whatever the port
    // state.
    case kMonHoldEvent: return integer(holdEvent_);
    case kMonHoldTime: return integer(grantedHold_);
    case kMonHoldReply: return integer(holdReply_);
    case kMonHoldState: return integer(hold_);
    case kMonDecisionTime: {
        if (phase_ != Phase::Deciding || !timers_[kDecisionEnd])
            return integer(0);
        const Millis left = *timers_[kDecisionEnd] - now_;
        // The time left is rounded up to whole seconds: 1500 ms left gives (1500+999)/1000 = 2,
        // and 1000 ms gives 1.
        return integer(static_cast<int32_t>((left + 999) / 1000));
    }
    case kMonCallerId:
        if (!callerId_)
            return false; // no identification came with the call
        out.kind = proto::ValueKind::Text;
        out.text = *callerId_;
        return true;
    default: break;
    }
    if (!privileged)
        return false; // everything below is line diagnostics
    switch (code) {
    case kMonConnState:
        // With the port closed, the connection state is not reported at all.
        return portOpen_ && integer(conn_);
    case kMonConnectTime:
        if (!portOpen_)
            return false;
        // An unsigned count of milliseconds, as the console reads it; it wraps after 49 days.
        return integer(static_cast<int32_t>(conn_ == kConnected ? static_cast<uint32_t>(now_ - connectedAt_) : 0u));
    case kMonLineSamples:
        // Samples need the caller to name kSamplesLine and a carrier that is up or training. At
        // most 200 samples come back whatever maxSamples asks, and an empty set counts as failure.
        if (!in || *in != kSamplesLine || !(carrierUp() || conn_ == kTraining))
            return false;
        out.kind = proto::ValueKind::Samples;
        out.samples = line_.liveSamples(std::min<size_t>(maxSamples, 200));
        return !out.samples.empty();
    default: break;
    }
    // Any other privileged code is looked up as a line figure, which is valid only while
    // carrierUp(). Rates come back as rounded integers and the other figures as floats.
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

bool Modem::control(uint32_t code, std::optional<int32_t> in, bool privileged) {
    switch (code) {
    case kCtlHoldResponse:
        // The hold response must come with an input value, and respond() checks it against the
        // current phase.
        return in && respond(*in);
    case kCtlOutgoingCall:
        return outgoingCall();
    case kCtlClearProfile:
        // Profile management needs the port: a closed port cannot reach the modem's store.
        return privileged && portOpen_ && store_.erase();
    default:
        return false;
    }
}

// ---- the telephone line, played by lorvexctl ---------------------------------------

namespace {

bool figureInRange(Figure f, double v) {
    // NaN and infinities fail before any range check. Each figure kind has its own bounds, and
    // every other figure must lie between 0 and 56000.
    if (!std::isfinite(v))
        return false;
    switch (f) {
    case Figure::LocalMse: case Figure::RemoteMse: return v >= -90 && v <= 0;
    case Figure::LocalSnr: case Figure::RemoteSnr: return v >= 0 && v <= 90;
    case Figure::LocalRxPower: case Figure::RemoteRxPower: return v >= -90 && v <= 10;
    default: return v >= 0 && v <= 56000;
    }
}

bool printableText(const std::string &s) {
    return std::none_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // Control characters below 0x20 and DEL are refused, while bytes of 0x80 and above pass.
        return u < 0x20 || u == 0x7f;
    });
}

} // namespace

LineResult Modem::line(const proto::Line &req) {
    using proto::LineCmd;
    const auto cmd = static_cast<LineCmd>(req.command);
    switch (cmd) {
    case LineCmd::Dial:
        // Dialling is refused only when the port is open with a call in progress; a closed port is
        // opened first.
        if (portOpen_ && conn_ != kIdle)
            return refused("the line is busy: hang up first");
        if (!portOpen_)
            openPort();
        conn_ = kOriginate;
        schedule(kConnStep, timing_.originate);
        return done("dialling");
    case LineCmd::Hangup:
        if (!portOpen_ || conn_ == kIdle)
            return refused("no call to hang up");
        hangUp();
        return done("hung up; line idle");
    case LineCmd::PortOpen:
        if (portOpen_)
            return refused("the port is already open");
        openPort();
        return done("port open");
    case LineCmd::PortClose:
        if (!portOpen_)
            return refused("the port is already closed");
        if (conn_ != kIdle)
            hangUp();
        // hangUp runs first, so its hold and idle events go out before the port-closed trap.
        portOpen_ = false;
        emit(kTrapPort, kPortClosed);
        return done("port closed");
    case LineCmd::CallWaiting: {
        std::string caller = proto::getText(req.text);
        // The text is checked before the call state, so unprintable caller identification is a bad
        // request even when no call could be waiting.
        if ((req.flags & proto::kHasText) && !printableText(caller))
            return {proto::LineStatus::BadRequest, "the caller identification must be printable text"};
        if (conn_ != kConnected)
            return refused("no data call: a waiting call needs one in progress");
        if (phase_ != Phase::None)
            return refused("the modem is busy with another call");
        if (req.flags & proto::kHasText)
            callerId_ = caller;
        else
            callerId_.reset();
        phase_ = Phase::Detecting;
        setHold(kWaitingCallDetected);
        schedule(kHoldStep, timing_.waitingTone);
        return done("call waiting");
    }
    case LineCmd::RemoteGrant:
        // Only hold times from the V.92 list are taken. A grant also marks the remote as having
        // modem-on-hold and clears the session refusal setting.
        if (!isV92HoldTime(req.value))
            return {proto::LineStatus::BadRequest, "not a V.92 hold time"};
        remoteGrants_ = true;
        remoteGrantSeconds_ = req.value;
        remoteRefusesForSession_ = false;
        remoteSupportsMoh_ = true;
        // The hold state changes at once only on a quiet data call; in other phases, the new
        // remote settings take effect at the next step that reads them.
        if (carrierUp() && phase_ == Phase::None)
            setHold(restState());
        if (refusedThisCall_)
            return done("the remote will grant hold from the next call (it refused for this one)");
        return done(req.value < 0 ? "the remote grants unlimited hold"
                                  : "the remote grants " + std::to_string(req.value) + " s of hold");
    case LineCmd::RemoteRefuse:
        remoteGrants_ = false;
        // kForSession decides whether a refusal sticks for the rest of the call, through
        // refusedThisCall_ once a reply is given, or applies to one request at a time.
        remoteRefusesForSession_ = (req.flags & proto::kForSession) != 0;
        remoteSupportsMoh_ = true;
        if (carrierUp() && phase_ == Phase::None)
            setHold(restState());
        return done(remoteRefusesForSession_ ? "the remote refuses hold for the rest of the call"
                                             : "the remote refuses hold");
    case LineCmd::RemoteNoMoh:
        remoteSupportsMoh_ = false;
        if (carrierUp() && phase_ == Phase::None)
            setHold(restState());
        return done("the remote has no modem-on-hold");
    case LineCmd::RemoteHold:
        if (!carrierUp() || phase_ != Phase::None)
            return refused("the remote can ask for hold only during a quiet data call");
        if (!remoteSupportsMoh_)
            return refused("the remote has no modem-on-hold");
        phase_ = Phase::RemoteHoldAsked;
        setHold(kHoldRequestedByRemote);
        schedule(kHoldStep, timing_.remoteHoldGrant);
        return done("the remote asks for hold");
    case LineCmd::RemoteResume:
        if (phase_ != Phase::RemoteHold)
            return refused("the remote has not put the call on hold");
        phase_ = Phase::RemoteResuming;
        setHold(kWaitingForRemoteReconnect);
        schedule(kHoldStep, timing_.remoteReconnect);
        return done("the remote resumes the data call");
    case LineCmd::ProfileStore:
        // This stores whatever profile the line model holds now, even with no call up. Unlike the
        // kCtlClearProfile control, these line commands need neither the port nor privilege.
        if (!store_.save(line_.profileBlock()))
            return refused("could not write the profile to the registry store");
        return done("profile stored");
    case LineCmd::ProfileClear:
        if (!store_.erase())
            return refused("could not delete the profile from the registry store");
        return done("profile cleared");
    case LineCmd::ProfileShow:
        return done(profileSummary());
    case LineCmd::SetFigure: {
        // The figure is named by its monitor code in value, and its new reading comes in
        // req.figure. kAuto lets the figure drift again and skips the range check.
        const auto figure = figureForCode(static_cast<uint32_t>(req.value));
        if (!figure)
            return {proto::LineStatus::BadRequest, "unknown figure"};
        if (req.flags & proto::kAuto) {
            line_.unpin(*figure);
            return done("figure drifts again");
        }
        if (!figureInRange(*figure, req.figure))
            return {proto::LineStatus::BadRequest, "figure value out of range"};
        line_.pin(*figure, req.figure);
        return done("figure set");
    }
    case LineCmd::ThreeWay:
        if (req.value != 0 && req.value != 1)
            return {proto::LineStatus::BadRequest, "three-way calling is on or off"};
        threeWay_ = req.value == 1;
        return done(threeWay_ ? "the line has three-way calling" : "the line has no three-way calling");
    case LineCmd::UserResponse: {
        // kNames is indexed by the response value itself, so its order must follow the values of
        // kAccept to kResume, with slot 0 unused.
        static const char *const kNames[] = {"", "accepted", "disconnected", "rejected", "resumed"};
        if (req.value < kAccept || req.value > kResume)
            return {proto::LineStatus::BadRequest, "the response is 1 to 4"};
        if (!respond(req.value))
            return refused("the modem does not take that response now");
        return done(kNames[req.value]);
    }
    case LineCmd::UserOutgoing:
        if (!outgoingCall())
            return refused("no outgoing call now (it needs a data call, modem-on-hold and three-way calling)");
        return done("outgoing call requested");
    }
    // Execution reaches here for a command value outside the LineCmd cases, because the switch
    // covers only the enumerators.
    return {proto::LineStatus::BadRequest, "unknown line command"};
}

std::string Modem::profileSummary() const {
    const auto block = store_.load();
    if (!block)
        return "no quick-connect profile stored";
    const auto &b = *block;
    // Reads four bytes as a little-endian signed 32-bit value: bytes 01 00 00 00 give 1, and ff ff
    // ff ff give -1.
    auto get32 = [&](size_t at) {
        return static_cast<int32_t>(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                                    uint32_t(b[at + 3]) << 24);
    };
    // The text shows the first four samples of the stored block, plus the byte range that all
    // kSampleCount samples occupy at four bytes each.
    char text[200];
    std::snprintf(text, sizeof text,
                  "profile stored: 7 values (6 x 512 + 62 bytes); samples at bytes %zu..%zu: %d %d %d %d ...",
                  profile::kSamplesOffset, profile::kSamplesOffset + 4 * profile::kSampleCount - 1,
                  get32(profile::kSamplesOffset), get32(profile::kSamplesOffset + 4),
                  get32(profile::kSamplesOffset + 8), get32(profile::kSamplesOffset + 12));
    return text;
}

proto::StatusReply Modem::status() const {
    proto::StatusReply s{};
    s.portOpen = portOpen_;
    // A closed port reports kUninitializing instead of conn_.
    s.connState = portOpen_ ? conn_ : kUninitializing;
    s.connectMs = conn_ == kConnected ? static_cast<uint32_t>(now_ - connectedAt_) : 0;
    s.holdState = hold_;
    s.holdEvent = holdEvent_;
    s.holdReply = holdReply_;
    s.grantedHold = grantedHold_;
    s.decisionLeft = (phase_ == Phase::Deciding && timers_[kDecisionEnd])
                         ? static_cast<int32_t>((*timers_[kDecisionEnd] - now_ + 999) / 1000)
                         : 0;
    if (phase_ == Phase::OnHold)
        s.holdLeft = timers_[kHoldEnd] ? static_cast<int32_t>((*timers_[kHoldEnd] - now_ + 999) / 1000) : -1;
    s.remoteGrants = remoteGrants_;
    s.remoteGrantSeconds = remoteGrantSeconds_;
    // The bits of remoteFlags: 1 means the remote has modem-on-hold, 2 that it refuses for the
    // session, and 4 that it has refused during this call.
    s.remoteFlags = (remoteSupportsMoh_ ? 1u : 0u) | (remoteRefusesForSession_ ? 2u : 0u) |
                    (refusedThisCall_ ? 4u : 0u);
    s.threeWay = threeWay_;
    s.profileStored = store_.load().has_value();
    s.lastConnectQuick = lastConnectQuick_;
    s.figuresValid = carrierUp();
    // Figures and rates are filled only while the carrier is up; otherwise they stay zero.
    if (s.figuresValid) {
        const Millis t = now_ - connectedAt_;
        const Figure floats[6] = {Figure::LocalMse, Figure::LocalSnr, Figure::LocalRxPower,
                                  Figure::RemoteMse, Figure::RemoteSnr, Figure::RemoteRxPower};
        for (int i = 0; i < 6; ++i)
            s.figures[i] = static_cast<float>(line_.figure(floats[i], t));
        const Figure rates[4] = {Figure::LocalRxRate, Figure::LocalTxRate, Figure::RemoteRxRate,
                                 Figure::RemoteTxRate};
        for (int i = 0; i < 4; ++i)
            s.rates[i] = static_cast<int32_t>(std::lround(line_.figure(rates[i], t)));
    }
    s.hasCaller = callerId_.has_value();
    if (callerId_)
        proto::setText(s.caller, *callerId_);
    return s;
}

} // namespace lorvex
