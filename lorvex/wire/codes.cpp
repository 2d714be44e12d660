/*
 * Maps wire codes to names for logs and lorvexctl, and checks the hold times a V.92 remote may
 * grant. Each lookup returns a string literal that lives for the whole program. Any code a lookup
 * does not know falls back to "Unknown" or "unknown", so callers can print the result without
 * checking it.
 */
#include "code_names.h"

#include "protocol.h"

#include <algorithm>
#include <iterator>

namespace v92::lorvex::code {

bool isV92HoldTime(int32_t seconds)
{
    // Linear search over thirteen entries; -1 stands for an unlimited hold, as in StatusReply's
    // grantedHold.
    static constexpr int32_t kTimes[] = {-1, 10, 20, 30, 40, 60, 120, 180, 240, 360, 480, 720, 960};
    return std::find(std::begin(kTimes), std::end(kTimes), seconds) != std::end(kTimes);
}

const char *holdStateName(int32_t state)
{
    static const char *const kNames[] = {"No Waiting Calls", "Waiting Call Detected", "Caller Id In Progress",
        "Waiting for user decision", "Waiting for Call Resume", "Hold Requested by Remote",
        "Waiting for Carrier Signal", "Waiting for Modulation Disconnect", "Waiting Call Not Supported",
        "Waiting for Remote Reconnect", "Waiting for Local Reconnect", "Waiting for Remote Resume",
        "Outgoing Call Requested"};
    // The bounds match the table's 13 entries, indexes 0 to 12; a negative or larger state gives
    // "Unknown".
    return state >= 0 && state <= 12 ? kNames[state] : "Unknown";
}

const char *connStateName(int32_t state)
{
    static const char *const kNames[] = {"Uninitializing", "Idle", "Originate", "Answer", "V8Bis HandShake", "Training",
        "Connected", "Escaped", "LAL", "LAL Escaped", "Redial"};
    // The same guard applies to the 11 connection names, indexes 0 to 10.
    return state >= 0 && state <= 10 ? kNames[state] : "Unknown";
}

} // namespace v92::lorvex::code

namespace v92::lorvex {

using proto::LineCmd;

const char *lineCommandName(uint32_t command)
{
    // LineCmd's underlying type is uint32_t, so any command value converts; one that matches no
    // case falls through to "unknown".
    switch (static_cast<LineCmd>(command)) {
    case LineCmd::Dial:
        return "dial";
    case LineCmd::Hangup:
        return "hangup";
    case LineCmd::PortOpen:
        return "port open";
    case LineCmd::PortClose:
        return "port close";
    case LineCmd::CallWaiting:
        return "call-waiting";
    case LineCmd::RemoteGrant:
        return "remote grant";
    case LineCmd::RemoteRefuse:
        return "remote refuse";
    case LineCmd::RemoteNoMoh:
        return "remote no-moh";
    case LineCmd::RemoteHold:
        return "remote hold";
    case LineCmd::RemoteResume:
        return "remote resume";
    case LineCmd::ProfileStore:
        return "profile store";
    case LineCmd::ProfileClear:
        return "profile clear";
    case LineCmd::ProfileShow:
        return "profile show";
    case LineCmd::SetFigure:
        return "set";
    case LineCmd::ThreeWay:
        return "three-way";
    case LineCmd::UserResponse:
        return "user response";
    case LineCmd::UserOutgoing:
        return "user outgoing";
    }
    return "unknown";
}

} // namespace v92::lorvex
