/*
 * Keeps the fake library's script and call log in one mutex-guarded state, which the test setters
 * write and the extern "C" entry points read. Each entry point first logs a Call when recording is
 * on, then answers from the script: monitors and controls by code, opens with the configured
 * handles. ModemOpen stores the callback, and each Event reads it when it is constructed and runs
 * it on a thread of its own. reset restores the defaults and clears the log and the script, but
 * keeps the stored callback.
 */
#include "fake_modem.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace v92::fake_modem {
namespace {

// One scripted monitor answer. A default Answer has result 0 and no bytes, so the query reports
// failure and writes nothing.
struct Answer {
    int32_t result = 0;
    std::vector<uint8_t> bytes; // the payload the library writes
    bool isText = false;
    bool reportsLength = false; // a faulty library's out-length, in place of the true one
    // Read only when reportsLength is set; nullopt then leaves the caller's out-length untouched.
    std::optional<uint32_t> reportedLength;
};

struct State {
    std::mutex mutex;
    uint32_t modemId = 1;
    MODEM_HANDLE openHandle = 7;
    MODEM_HANDLE privilegeHandle = 100;
    std::map<uint32_t, Answer> monitors;
    std::map<uint32_t, int32_t> controls;
    std::vector<Call> calls;
    MODEM_EVENT_CALLBACK callback = nullptr;
    std::function<void()> closeHook;
    bool recording = true;
};

State &state()
{
    // The state is a function-local static, so it is built on first use by any caller, the C entry
    // points included.
    static State s;
    return s;
}

void record(Call call)
{
    std::lock_guard lock(state().mutex);
    if (state().recording)
        state().calls.push_back(std::move(call));
}

// A query or control as the program made it, with its one 32-bit in-value if it had one.
void recordRequest(
    const char *op, uint32_t handle, uint32_t code, const void *inBuffer, uint32_t inSize, uint32_t outSize)
{
    Call c;
    c.op = op;
    c.handle = handle;
    c.code = code;
    c.inSize = inSize;
    c.outSize = outSize;
    // The in-value is kept only when exactly 4 bytes are passed. Other sizes log just inSize, and
    // hasIn stays false.
    if (inBuffer != nullptr && inSize == 4) {
        c.hasIn = true;
        std::memcpy(&c.in, inBuffer, 4);
    }
    record(c);
}

} // namespace

void reset()
{
    std::lock_guard lock(state().mutex);
    auto &s = state();
    s.modemId = 1;
    s.openHandle = 7;
    s.privilegeHandle = 100;
    s.monitors.clear();
    s.controls.clear();
    s.calls.clear();
    s.closeHook = nullptr;
    s.recording = true;
}

void setRecording(bool on)
{
    std::lock_guard lock(state().mutex);
    state().recording = on;
}

void setCloseHook(std::function<void()> hook) { state().closeHook = std::move(hook); }

void setModemId(uint32_t id) { state().modemId = id; }
void setOpenHandle(MODEM_HANDLE handle) { state().openHandle = handle; }
void setPrivilegeHandle(MODEM_HANDLE handle)
{
    std::lock_guard lock(state().mutex);
    state().privilegeHandle = handle;
}

void setMonitor(uint32_t code, int32_t value, int32_t result)
{
    Answer a;
    a.result = result;
    a.bytes.resize(4);
    // The value's 4 bytes are stored raw, so Monitor hands them back unchanged in native byte
    // order.
    std::memcpy(a.bytes.data(), &value, 4);
    std::lock_guard lock(state().mutex);
    state().monitors[code] = a;
}

void setMonitorText(uint32_t code, const std::string &text, int32_t result)
{
    Answer a;
    a.result = result;
    a.bytes.assign(text.begin(), text.end());
    a.isText = true;
    std::lock_guard lock(state().mutex);
    state().monitors[code] = a;
}

void setMonitorSamples(uint32_t code, const std::vector<int32_t> &samples, int32_t result)
{
    Answer a;
    a.result = result;
    // Each sample takes four bytes. An empty list leaves no bytes, so Monitor then returns the
    // result without writing anything.
    a.bytes.resize(samples.size() * 4);
    std::memcpy(a.bytes.data(), samples.data(), a.bytes.size());
    std::lock_guard lock(state().mutex);
    state().monitors[code] = a;
}

void reportLength(uint32_t code, std::optional<uint32_t> length)
{
    std::lock_guard lock(state().mutex);
    // operator[] makes an empty Answer for an unscripted code, and Monitor answers such a code
    // with its result 0 and no payload. A later setMonitor for the code replaces the whole Answer
    // and drops this setting.
    Answer &a = state().monitors[code];
    a.reportsLength = true;
    a.reportedLength = length;
}

void failMonitor(uint32_t code)
{
    std::lock_guard lock(state().mutex);
    state().monitors[code] = Answer{};
}

void setControlResult(uint32_t code, int32_t result)
{
    std::lock_guard lock(state().mutex);
    state().controls[code] = result;
}

std::vector<Call> calls()
{
    std::lock_guard lock(state().mutex);
    return state().calls;
}

std::vector<Call> calls(const std::string &op)
{
    // Filters a copy taken under the lock, so the lock is not held while erasing.
    auto all = calls();
    std::erase_if(all, [&](const Call &c) { return c.op != op; });
    return all;
}

void clearCalls()
{
    std::lock_guard lock(state().mutex);
    state().calls.clear();
}

MODEM_EVENT_CALLBACK callback()
{
    std::lock_guard lock(state().mutex);
    return state().callback;
}

Event::Event(uint32_t code, int32_t data) : data_(data)
{
    // The callback is read once, here on the constructing thread, so a later ModemOpen does not
    // change what this event calls.
    MODEM_EVENT_CALLBACK cb = callback();
    thread_ = std::thread([this, cb, code] {
        if (cb != nullptr) {
            // The record points at data_, which lives as long as the Event; the destructor joins
            // the thread before data_ goes.
            const MODEM_EVENT_RECORD rec{&data_};
            cb(0, code, &rec);
        }
        // Set only after the callback returns, so done() being true means the callback has
        // finished.
        done_ = true;
    });
}

Event::~Event()
{
    if (thread_.joinable())
        thread_.join();
}

} // namespace v92::fake_modem

using namespace v92::fake_modem;

extern "C" {

uint32_t ModemEnum(void)
{
    Call c;
    c.op = "Enum";
    record(c);
    return state().modemId;
}

MODEM_HANDLE ModemOpen(uint32_t modemId, MODEM_EVENT_CALLBACK cb)
{
    Call c;
    c.op = "Open";
    c.code = modemId;
    record(c);
    std::lock_guard lock(state().mutex);
    // Each open replaces the stored callback, even with null.
    state().callback = cb;
    return state().openHandle;
}

MODEM_HANDLE ModemPrivilegeOpen(uint32_t modemId, uint32_t, const char *accessCode)
{
    Call c;
    c.op = "PrivilegeOpen";
    c.code = modemId;
    c.accessCode = accessCode != nullptr ? accessCode : "";
    record(c);
    std::lock_guard lock(state().mutex);
    const MODEM_HANDLE handle = state().privilegeHandle;
    // A handle of 0 is not advanced, so once it is 0 every later privileged open fails until
    // setPrivilegeHandle or reset.
    if (handle != 0)
        ++state().privilegeHandle;
    return handle;
}

void ModemClose(MODEM_HANDLE handle)
{
    Call c;
    c.op = "Close";
    c.handle = handle;
    record(c);
    // The hook runs without the state's mutex held, so it may call calls() and the setters that
    // lock.
    if (state().closeHook)
        state().closeHook();
}

int32_t ModemSetTrap(MODEM_HANDLE handle, uint32_t trapCode, uint32_t arm, MODEM_TRAP_RECORD *rec)
{
    Call c;
    c.op = "SetTrap";
    c.handle = handle;
    c.code = trapCode;
    c.arm = arm;
    c.record = rec;
    record(c);
    // Arming and disarming always succeed; the record pointer is only logged.
    return 1;
}

int32_t ModemMonitor(MODEM_HANDLE handle, uint32_t code, const void *inBuffer, uint32_t inSize, MODEM_OUT_DESC *outDesc,
    uint32_t outSize, uint32_t *outLength)
{
    recordRequest("Monitor", handle, code, inBuffer, inSize, outSize);
    // The answer is written out under the lock, never copied: a query allocates nothing.
    std::lock_guard lock(state().mutex);
    auto it = state().monitors.find(code);
    // An unscripted code fails with 0 and writes nothing.
    if (it == state().monitors.end())
        return 0;
    const Answer &a = it->second;
    if (a.bytes.empty() || outDesc == nullptr || outDesc->pData == nullptr)
        return a.result;
    // As the library: a text or samples fill at most out-size - 4 bytes; a value needs 4.
    size_t n = a.bytes.size();
    // A non-text answer of exactly 4 bytes, a value or a single sample, is copied whole. Texts and
    // other sample lists are cut to out-size - 4, so an out-size of 804 holds 200 samples.
    if (a.isText || a.bytes.size() != 4)
        n = std::min<size_t>(n, outSize >= 4 ? outSize - 4 : 0);
    std::memcpy(outDesc->pData, a.bytes.data(), n);
    // The terminator goes in only where room is left. A 255-byte text with out-size 259 fills all
    // 255 bytes and gets none.
    if (a.isText && n < (outSize >= 4 ? outSize - 4 : 0))
        static_cast<char *>(outDesc->pData)[n] = '\0';
    // The true count of bytes written is reported unless a faulty length is scripted for the code.
    if (outLength != nullptr && !a.reportsLength)
        *outLength = static_cast<uint32_t>(n);
    else if (outLength != nullptr && a.reportedLength)
        *outLength = *a.reportedLength;
    return a.result;
}

int32_t ModemControl(
    MODEM_HANDLE handle, uint32_t code, const void *inBuffer, uint32_t inSize, void *, uint32_t outSize, uint32_t *)
{
    recordRequest("Control", handle, code, inBuffer, inSize, outSize);
    std::lock_guard lock(state().mutex);
    auto it = state().controls.find(code);
    // Unscripted controls are refused with 0.
    return it != state().controls.end() ? it->second : 0;
}

} // extern "C"
