#include "code_names.h"

#include <algorithm>
#include <iterator>

namespace v92::lorvex::code {

bool isV92HoldTime(int32_t seconds)
{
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
    return state >= 0 && state <= 12 ? kNames[state] : "Unknown";
}

const char *connStateName(int32_t state)
{
    static const char *const kNames[] = {"Uninitializing", "Idle", "Originate", "Answer", "V8Bis HandShake", "Training",
        "Connected", "Escaped", "LAL", "LAL Escaped", "Redial"};
    return state >= 0 && state <= 10 ? kNames[state] : "Unknown";
}

} // namespace v92::lorvex::code
