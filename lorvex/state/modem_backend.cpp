// The modem interface answered once, for either modem: from the modem state, and for the line's
// own figures and the rest of the status report from the back end.
#include "modem_backend.h"

namespace v92::lorvex {

using namespace code;

bool ModemBackend::monitor(
    uint32_t code, std::optional<int32_t> in, bool privileged, size_t maxSamples, MonitorValue &out)
{
    // The modem state answers first; a false from it, such as an unprivileged handle asking for a
    // line figure, is final. Only its "none" reaches the back end's lineFigure.
    if (const std::optional<bool> answered = state_.monitor(code, privileged, now(), out))
        return *answered;
    return lineFigure(code, in, maxSamples, out);
}

// The privileged flag is not used; every control is refused while the port is closed.
bool ModemBackend::control(uint32_t code, std::optional<int32_t> in, bool)
{
    if (!state_.portOpen())
        return false;
    switch (code) {
    case kCtlHoldResponse:
        // A hold response without an input value is refused.
        return in && respond(*in);
    case kCtlOutgoingCall:
        return outgoingCall();
    default:
        return false;
    }
}

proto::StatusReply ModemBackend::status() const
{
    proto::StatusReply s{};
    // The state's part is filled before the back end adds its own, so the back end sees and may
    // add to a reply that already holds the hold and connection fields.
    state_.fillStatus(s, now());
    addStatus(s);
    return s;
}

bool ModemBackend::respond(int32_t response)
{
    // The state decides and updates itself first; the modem is only told to act when the state did
    // not refuse, so a refused response leaves the modem untouched.
    switch (state_.respond(response)) {
    case ModemState::Response::Refused:
        return false;
    case ModemState::Response::GoOnHold:
        putOnHold();
        return true;
    case ModemState::Response::BackToData:
        rejectWaitingCall();
        return true;
    case ModemState::Response::HangUp:
        hangUp();
        return true;
    case ModemState::Response::Resume:
        resumeFromHold();
        return true;
    }
    // Reached only for a value outside the enum's named cases.
    return false;
}

bool ModemBackend::outgoingCall()
{
    // The back end reports whether an outgoing call is possible at all; a request already under
    // way succeeds without asking the modem again.
    switch (state_.outgoingFrom(outgoingPossible())) {
    case ModemState::Outgoing::Refused:
        return false;
    case ModemState::Outgoing::UnderWay:
        return true;
    case ModemState::Outgoing::FromData:
        return outgoingFromData();
    case ModemState::Outgoing::FromHold:
        return outgoingFromHold();
    }
    return false;
}

} // namespace v92::lorvex
