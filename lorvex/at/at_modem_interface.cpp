// The AT back end's answers to the modem interface and to lorvexctl: what the modem told
// us, and nothing it did not (a figure it never reports is a failed query, never a guess).
#include "at_modem.h"

#include "code_names.h"
#include "codec.h"

namespace v92::lorvex {

using namespace code;

bool AtModem::monitor(uint32_t code, std::optional<int32_t> in, bool privileged, size_t, MonitorValue &out)
{
    (void)in;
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
        if (phase_ != Phase::Deciding || !decisionEnd_)
            return integer(0);
        return integer(static_cast<int32_t>((*decisionEnd_ - now_ + 999) / 1000));
    case kMonCallerId:
        if (!callerId_)
            return false;
        out.kind = proto::ValueKind::Text;
        out.text = *callerId_;
        return true;
    default:
        break;
    }
    if (!privileged)
        return false;
    const bool carrierUp = conn_ == kConnected && phase_ == Phase::None;
    switch (code) {
    case kMonConnState:
        return ready_ && integer(conn_);
    case kMonConnectTime:
        if (!ready_)
            return false;
        return integer(static_cast<int32_t>(conn_ == kConnected ? static_cast<uint32_t>(now_ - connectedAt_) : 0u));
    case kMonRxRate:
        // The rates the modem reported with +MRR; the other figures (MSE, SNR, receive
        // power, the remote's, live samples) have no standard AT report.
        return carrierUp && rxRate_ > 0 && integer(rxRate_);
    case kMonTxRate:
        return carrierUp && txRate_ > 0 && integer(txRate_);
    default:
        return false;
    }
}

bool AtModem::control(uint32_t code, std::optional<int32_t> in, bool)
{
    if (!ready_)
        return false;
    switch (code) {
    case kCtlHoldResponse:
        return in && respond(*in);
    case kCtlOutgoingCall:
        return outgoingCall();
    default:
        return false;
    }
}

LineResult AtModem::line(const proto::Line &req)
{
    // Without anyone to tell the outcome (a scenario's step), the command is answered when
    // it has been started.
    if (auto now = lineAwaiting(req, nullptr))
        return *now;
    return {proto::LineStatus::Done, "started"};
}

std::optional<LineResult> AtModem::lineAwaiting(const proto::Line &req, LineDone later)
{
    using proto::LineCmd;
    auto done = [](std::string what) { return LineResult{proto::LineStatus::Done, std::move(what)}; };
    auto refused = [](std::string why) { return LineResult{proto::LineStatus::Refused, std::move(why)}; };
    switch (static_cast<LineCmd>(req.command)) {
    case LineCmd::PortOpen: {
        if (port_.isOpen())
            return refused(ready_ ? "the port is already open" : "the port is open; the modem is being initialised");
        std::string error;
        if (!openPort(error))
            return refused(error);
        if (!later)
            return done("port open; initialising the modem");
        openWaiters_.push_back(std::move(later));
        return std::nullopt;
    }
    case LineCmd::PortClose:
        if (!port_.isOpen())
            return refused("the port is already closed");
        closePort("asked to (DTR drops: the modem hangs up)");
        return done("port closed");
    case LineCmd::Dial: {
        std::string dialString;
        const std::string number = (req.flags & proto::kHasText) ? proto::getText(req.text) : s_.number;
        if (number.empty())
            return LineResult{
                proto::LineStatus::BadRequest, "a real modem needs a number: dial NUMBER (or lorvexd --number)"};
        if (std::string why = checkDialNumber(number, dialString); !why.empty())
            return LineResult{proto::LineStatus::BadRequest, why};
        if (ready_ && conn_ != kIdle)
            return refused("the line is busy: hang up first");
        if (dialWaiter_ || pendingDial_)
            return refused("a dial is already under way");
        if (std::string why; refusesCalls(why))
            return refused(why);
        if (!port_.isOpen()) {
            std::string error;
            if (!openPort(error))
                return refused(error);
        }
        if (!ready_ || initAt_ || link_.busy() || makingSureOnHook())
            pendingDial_ = dialString; // dialled once the set-up (or the exchange, or the hang-up) is done
        else
            dial(dialString);
        if (!later)
            return done("dialling " + dialString);
        dialWaiter_ = std::move(later);
        return std::nullopt;
    }
    case LineCmd::Hangup:
        if (!ready_ || (conn_ == kIdle && phase_ == Phase::None))
            return refused("no call to hang up");
        if (phase_ == Phase::HangingUp)
            return done("hanging up already");
        hangUp();
        return done("hanging up");
    case LineCmd::UserResponse: {
        static const char *const kNames[] = {"", "accepted", "disconnected", "rejected", "resumed"};
        if (req.value < kAccept || req.value > kResume)
            return LineResult{proto::LineStatus::BadRequest, "the response is 1 to 4"};
        if (!ready_ || !respond(req.value))
            return refused("the modem does not take that response now");
        return done(kNames[req.value]);
    }
    case LineCmd::UserOutgoing:
        if (!ready_ || !outgoingCall())
            return refused("no outgoing call now (it needs a V.92 data call with modem-on-hold)");
        return done("outgoing call requested");
    case LineCmd::ProfileStore:
    case LineCmd::ProfileClear:
    case LineCmd::ProfileShow:
        return refused("the profile is kept by the service, not the line");
    default:
        return refused(std::string("not with a real modem: the telephone line and the remote modem do that (") +
            "lorvexctl " + lineCommandName(req.command) + ")");
    }
}

proto::StatusReply AtModem::status() const
{
    proto::StatusReply s{};
    s.backEnd = static_cast<uint32_t>(proto::BackEnd::AtModem);
    s.portOpen = ready_;
    s.connState = ready_ ? conn_ : kUninitializing;
    s.connectMs = conn_ == kConnected ? static_cast<uint32_t>(now_ - connectedAt_) : 0;
    s.holdState = hold_;
    s.holdEvent = holdEvent_;
    s.holdReply = holdReply_;
    s.grantedHold = grantedHold_;
    s.decisionLeft =
        phase_ == Phase::Deciding && decisionEnd_ ? static_cast<int32_t>((*decisionEnd_ - now_ + 999) / 1000) : 0;
    if (holdEnd_)
        s.holdLeft = static_cast<int32_t>((*holdEnd_ - now_ + 999) / 1000);
    else if (phase_ == Phase::OnHold)
        s.holdLeft = -1;
    s.remoteGrants = mohPossible() ? 1u : 0u; // what the remote answers is known only when asked
    s.remoteGrantSeconds = grantedHold_;
    s.remoteFlags = mohPossible() ? 1u : 0u;
    s.threeWay = 1;
    s.figuresValid = 0; // the modem reports no MSE, SNR or power
    s.rates[0] = rxRate_;
    s.rates[1] = txRate_;
    s.hasCaller = callerId_.has_value();
    if (callerId_)
        proto::setText(s.caller, *callerId_);
    return s;
}

int32_t AtModem::trapState(uint32_t trap) const
{
    switch (trap) {
    case kTrapHoldEvent:
        return holdEvent_;
    case kTrapHoldReply:
        return holdReply_;
    case kTrapHoldState:
        return hold_;
    case kTrapPort:
        return ready_ ? kPortOpened : kPortClosed;
    default:
        return 0;
    }
}

} // namespace v92::lorvex
