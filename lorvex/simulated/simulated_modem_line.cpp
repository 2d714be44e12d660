// The modem's side of lorvexctl: the telephone line and the remote modem as a person (or a
// scenario) plays them, and the status report.
#include "simulated_modem.h"

#include "code_names.h"
#include "codec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace v92::lorvex {

using namespace code;

// ---- the telephone line, played by lorvexctl ---------------------------------------

namespace {

// NaN and infinities never pass. MSE must be -90..0, SNR 0..90, received power -90..10, and every
// other figure (the rates) 0..56000.
bool figureInRange(Figure f, double v)
{
    if (!std::isfinite(v))
        return false;
    switch (f) {
    case Figure::LocalMse:
    case Figure::RemoteMse:
        return v >= -90 && v <= 0;
    case Figure::LocalSnr:
    case Figure::RemoteSnr:
        return v >= 0 && v <= 90;
    case Figure::LocalRxPower:
    case Figure::RemoteRxPower:
        return v >= -90 && v <= 10;
    default:
        return v >= 0 && v <= 56000;
    }
}

// Rejects control bytes below 0x20 and DEL. Bytes from 0x80 up pass, and so does an empty string.
bool printableText(const std::string &s)
{
    return std::none_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

} // namespace

// Every case checks its request and the state before changing anything, so a Refused or BadRequest
// answer leaves the modem as it was. The steps that follow a change run later, from advanceTo.
LineResult SimulatedModem::line(const proto::Line &req)
{
    using proto::LineCmd;
    const auto cmd = static_cast<LineCmd>(req.command);
    switch (cmd) {
    // Dialling with a closed port opens it first; it is refused only when the port is open and the
    // connection is not idle. The first connection step comes after timing_.originate.
    case LineCmd::Dial:
        if (state_.portOpen() && state_.conn() != kIdle)
            return refused("the line is busy: hang up first");
        if (!state_.portOpen())
            openPort();
        state_.setConn(kOriginate);
        schedule(kConnStep, timing_.originate);
        profile_.dialling();
        return done("dialling");
    case LineCmd::Hangup:
        if (!state_.portOpen() || state_.conn() == kIdle)
            return refused("no call to hang up");
        hangUp();
        return done("hung up; line idle");
    case LineCmd::PortOpen:
        if (state_.portOpen())
            return refused("the port is already open");
        openPort();
        return done("port open");
    // Hangs up before closing, so the step timers are cancelled and the line is idle when the port
    // closes.
    case LineCmd::PortClose:
        if (!state_.portOpen())
            return refused("the port is already closed");
        if (state_.conn() != kIdle)
            hangUp();
        state_.portClosed();
        return done("port closed");
    // Bad caller text answers BadRequest before the state is checked. Without kHasText the caller
    // identification is cleared, whatever the text field holds.
    case LineCmd::CallWaiting: {
        std::string caller = proto::getText(req.text);
        if ((req.flags & proto::kHasText) && !printableText(caller))
            return {proto::LineStatus::BadRequest, "the caller identification must be printable text"};
        if (state_.conn() != kConnected)
            return refused("no data call: a waiting call needs one in progress");
        if (state_.phase() != Phase::None)
            return refused("the modem is busy with another call");
        state_.setCallerId((req.flags & proto::kHasText) ? std::optional<std::string>(caller) : std::nullopt);
        state_.setPhase(Phase::Detecting);
        state_.setHold(kWaitingCallDetected);
        schedule(kHoldStep, timing_.waitingTone);
        return done("call waiting");
    }
    // A grant also clears refuse-for-session and no-modem-on-hold. The rest hold state changes
    // only in a quiet connected call, so a procedure under way keeps its state. refusedThisCall_
    // stays set, so this call keeps getting refused-for-session until hangUp or a new connection
    // clears it.
    case LineCmd::RemoteGrant:
        if (!code::isV92HoldTime(req.value))
            return {proto::LineStatus::BadRequest, "not a V.92 hold time"};
        remoteGrants_ = true;
        remoteGrantSeconds_ = req.value;
        remoteRefusesForSession_ = false;
        remoteSupportsMoh_ = true;
        if (carrierUp() && state_.phase() == Phase::None)
            state_.setHold(restState());
        if (refusedThisCall_)
            return done("the remote will grant hold from the next call (it refused for this one)");
        return done(req.value < 0 ? "the remote grants unlimited hold"
                                  : "the remote grants " + std::to_string(req.value) + " s of hold");
    // The refusal lasts for the call only when the request carries kForSession.
    case LineCmd::RemoteRefuse:
        remoteGrants_ = false;
        remoteRefusesForSession_ = (req.flags & proto::kForSession) != 0;
        remoteSupportsMoh_ = true;
        if (carrierUp() && state_.phase() == Phase::None)
            state_.setHold(restState());
        return done(
            remoteRefusesForSession_ ? "the remote refuses hold for the rest of the call" : "the remote refuses hold");
    case LineCmd::RemoteNoMoh:
        remoteSupportsMoh_ = false;
        if (carrierUp() && state_.phase() == Phase::None)
            state_.setHold(restState());
        return done("the remote has no modem-on-hold");
    // The remote can ask for hold only while the carrier is up and no hold phase is in progress.
    case LineCmd::RemoteHold:
        if (!carrierUp() || state_.phase() != Phase::None)
            return refused("the remote can ask for hold only during a quiet data call");
        if (!remoteSupportsMoh_)
            return refused("the remote has no modem-on-hold");
        state_.setPhase(Phase::RemoteHoldAsked);
        state_.setHold(kHoldRequestedByRemote);
        schedule(kHoldStep, timing_.remoteHoldGrant);
        return done("the remote asks for hold");
    case LineCmd::RemoteResume:
        if (state_.phase() != Phase::RemoteHold)
            return refused("the remote has not put the call on hold");
        state_.setPhase(Phase::RemoteResuming);
        state_.setHold(kWaitingForRemoteReconnect);
        schedule(kHoldStep, timing_.remoteReconnect);
        return done("the remote resumes the data call");
    case LineCmd::ProfileStore:
    case LineCmd::ProfileClear:
    case LineCmd::ProfileShow:
        return refused("the profile is kept by the service, not the line");
    // req.value carries the figure's code and req.figure its value. kAuto unpins before the range
    // check, so the value is then ignored.
    case LineCmd::SetFigure: {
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
        // kNames is indexed by the response value, which the range check keeps within
        // kAccept..kResume; entry 0 is never used.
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
    // A command value outside the enum falls out of the switch to here.
    return {proto::LineStatus::BadRequest, "unknown line command"};
}

// remoteFlags packs three bits: 1 when the remote has modem-on-hold, 2 when it refuses for the
// session, 4 when it refused in this call. A remote with modem-on-hold that refused once gives 5.
// Figures are filled only while the carrier is up, taken at the time since connecting; rates are
// rounded.
void SimulatedModem::addStatus(proto::StatusReply &s) const
{
    s.remoteGrants = remoteGrants_;
    s.remoteGrantSeconds = remoteGrantSeconds_;
    s.remoteFlags =
        (remoteSupportsMoh_ ? 1u : 0u) | (remoteRefusesForSession_ ? 2u : 0u) | (refusedThisCall_ ? 4u : 0u);
    s.threeWay = threeWay_;
    s.profileStored = profile_.stored() ? 1 : 0;
    s.lastConnectQuick = lastConnectQuick_;
    s.figuresValid = carrierUp();
    if (s.figuresValid) {
        const Millis t = now_ - state_.connectedAt();
        const Figure floats[6] = {Figure::LocalMse, Figure::LocalSnr, Figure::LocalRxPower, Figure::RemoteMse,
            Figure::RemoteSnr, Figure::RemoteRxPower};
        for (int i = 0; i < 6; ++i)
            s.figures[i] = static_cast<float>(line_.figure(floats[i], t));
        const Figure rates[4] = {Figure::LocalRxRate, Figure::LocalTxRate, Figure::RemoteRxRate, Figure::RemoteTxRate};
        for (int i = 0; i < 4; ++i)
            s.rates[i] = static_cast<int32_t>(std::lround(line_.figure(rates[i], t)));
    }
}

} // namespace v92::lorvex
