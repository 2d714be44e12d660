// A test double of the modem library: it records every call, answers from a script, and
// fires events from a thread of its own, as the real library does. Link it in place of
// liblorvex.
#pragma once

#include "lorvex.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace v92::fake_modem {

struct Call {
    std::string op; // "Enum", "Open", "PrivilegeOpen", "Close", "SetTrap", "Monitor", "Control"
    uint32_t handle = 0;
    uint32_t code = 0;            // trap, monitor or control code; modem id for the opens
    uint32_t arm = 0;             // SetTrap: 1 arm, 0 disarm
    const void *record = nullptr; // SetTrap: the caller's record
    bool hasIn = false;           // one 32-bit in-value was passed
    int32_t in = 0;
    uint32_t inSize = 0;
    uint32_t outSize = 0;
    std::string accessCode; // PrivilegeOpen
};

// Forgets calls and script: ModemEnum gives 1, ModemOpen gives handle 7, privileged opens give
// 100, 101, ... (one new handle each), every query fails and every control is refused until
// scripted.
void reset();
void setModemId(uint32_t id);
// The handle ModemOpen gives; 0 makes it fail.
void setOpenHandle(MODEM_HANDLE handle);
// The handle the next privileged open gives, the one after it one more; 0 makes them all fail.
void setPrivilegeHandle(MODEM_HANDLE handle);

// Monitor answers for a code: a 32-bit value, a text, or samples, with the result the call returns.
// The payload is written whatever the result, as a library may do: only a result of 1 says it
// holds a value. failMonitor writes nothing and returns 0.
void setMonitor(uint32_t code, int32_t value, int32_t result = 1);
void setMonitorText(uint32_t code, const std::string &text, int32_t result = 1);
void setMonitorSamples(uint32_t code, const std::vector<int32_t> &samples, int32_t result = 1);
void failMonitor(uint32_t code);
// A faulty library: the out-length it reports for a code's answer, or (nullopt) none at all.
void reportLength(uint32_t code, std::optional<uint32_t> length);
// Control answers for a code (any in-value).
void setControlResult(uint32_t code, int32_t result);

// Whether calls are written down (on after reset); off, the fake allocates nothing per call.
void setRecording(bool on);
std::vector<Call> calls();
std::vector<Call> calls(const std::string &op);
void clearCalls();

// An event fired from the fake's own thread: the callback given to ModemOpen runs there.
class Event {
public:
    Event(uint32_t code, int32_t data);
    ~Event();
    bool done() const { return done_; }
    // The thread the callback ran on.
    std::thread::id callbackThread() const { return thread_.get_id(); }

private:
    int32_t data_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Runs inside ModemClose, so a test can look at the world at that moment.
void setCloseHook(std::function<void()> hook);

// The callback ModemOpen last received (null before).
MODEM_EVENT_CALLBACK callback();

} // namespace v92::fake_modem
