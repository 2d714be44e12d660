// The AT back end's own answers to the modem interface and to lorvexctl: what the modem told
// us, and nothing it did not (a figure it never reports is a failed query, never a guess).
#include "at_modem.h"

#include "code_names.h"
#include "codec.h"

namespace v92::lorvex {

using namespace code;

bool AtModem::lineFigure(uint32_t code, std::optional<int32_t> in, size_t, MonitorValue &out)
{
    (void)in;
    // The rates the modem reported with +MRR; the other figures (MSE, SNR, receive power, the
    // remote's, live samples) have no standard AT report.
    const int32_t bps = code == kMonRxRate ? rxRate_ : code == kMonTxRate ? txRate_ : 0;
    const bool carrierUp = state_.conn() == kConnected && state_.phase() == Phase::None;
    if (!carrierUp || bps <= 0)
        return false;
    out.kind = proto::ValueKind::Int32;
    out.i = bps;
    return true;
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
            return refused(
                state_.portOpen() ? "the port is already open" : "the port is open; the modem is being initialised");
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
        if (state_.portOpen() && state_.conn() != kIdle)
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
        if (!state_.portOpen() || initAt_ || link_.busy() || makingSureOnHook())
            pendingDial_ = dialString; // dialled once the set-up (or the exchange, or the hang-up) is done
        else
            dial(dialString);
        if (!later)
            return done("dialling " + dialString);
        dialWaiter_ = std::move(later);
        return std::nullopt;
    }
    case LineCmd::Hangup:
        if (!state_.portOpen() || (state_.conn() == kIdle && state_.phase() == Phase::None))
            return refused("no call to hang up");
        if (state_.phase() == Phase::HangingUp)
            return done("hanging up already");
        hangUp();
        return done("hanging up");
    case LineCmd::UserResponse: {
        static const char *const kNames[] = {"", "accepted", "disconnected", "rejected", "resumed"};
        if (req.value < kAccept || req.value > kResume)
            return LineResult{proto::LineStatus::BadRequest, "the response is 1 to 4"};
        if (!state_.portOpen() || !respond(req.value))
            return refused("the modem does not take that response now");
        return done(kNames[req.value]);
    }
    case LineCmd::UserOutgoing:
        if (!state_.portOpen() || !outgoingCall())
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

void AtModem::addStatus(proto::StatusReply &s) const
{
    s.backEnd = static_cast<uint32_t>(proto::BackEnd::AtModem);
    s.remoteGrants = mohPossible() ? 1u : 0u; // what the remote answers is known only when asked
    s.remoteGrantSeconds = state_.grantedHold();
    s.remoteFlags = mohPossible() ? 1u : 0u;
    s.threeWay = 1;
    s.figuresValid = 0; // the modem reports no MSE, SNR or power
    s.rates[0] = rxRate_;
    s.rates[1] = txRate_;
}

} // namespace v92::lorvex
