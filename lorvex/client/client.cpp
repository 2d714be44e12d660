// liblorvex: the modem interface as a client of lorvexd.
//
// A process keeps one link with the service: a request connection, on which queries and
// controls go one at a time (any thread), and an event connection read by the library's
// thread, which calls the callbacks. Because a blocked callback holds only that thread,
// queries made meanwhile from other threads still go through. When the link is lost, the
// library thread brings it back with the same handles (client_state.h says how).
#include <lorvex.h>

#include "client_state.h"
#include "codec.h"
#include "service_note.h"

#include <cstring>
#include <mutex>

namespace {

using namespace v92::lorvex;
using namespace v92::lorvex::client;
using proto::Msg;

// ModemEnum and ModemOpen connect when the process has no link yet; one at a time.
std::mutex g_connectMutex;

// The live link for a call that may connect: the live one, a new one when the process has
// none and holds no handles, or null (no service, or the library thread is bringing the
// link back: the call fails at once rather than wait).
std::shared_ptr<Link> linkForNewWork(uint64_t &generation)
{
    std::lock_guard connectLock(g_connectMutex);
    Library &lib = library();
    {
        std::lock_guard lock(lib.mutex);
        if (lib.link && !lib.link->dead) {
            generation = lib.generation;
            return lib.link;
        }
        if (lib.reconnecting || !lib.handles.empty())
            return nullptr;
    }
    std::shared_ptr<Link> fresh = connectLink();
    if (!fresh) {
        sayNoService();
        return nullptr;
    }
    {
        std::lock_guard lock(lib.mutex);
        lib.link = fresh;
        generation = ++lib.generation;
        lib.cv.notify_all();
    }
    startThread();
    return fresh;
}

// The link and the service's number of a handle, when it is usable now.
bool lookup(MODEM_HANDLE handle, std::shared_ptr<Link> &link, uint32_t &remote)
{
    Library &lib = library();
    std::lock_guard lock(lib.mutex);
    auto it = lib.handles.find(handle);
    if (it == lib.handles.end() || it->second.lost || !lib.link || lib.link->dead ||
        it->second.generation != lib.generation)
        return false;
    link = lib.link;
    remote = it->second.remote;
    return true;
}

int32_t resultOf(const std::vector<uint8_t> &payload)
{
    proto::Result r{};
    std::memcpy(&r, payload.data(), std::min(payload.size(), sizeof r));
    return r.result == 1 ? 1 : 0;
}

MODEM_HANDLE open(uint32_t modemId, bool privileged, const char *code, MODEM_EVENT_CALLBACK callback)
{
    if (modemId != 1)
        return 0; // the service has one modem
    std::string accessCode;
    if (privileged) {
        if (!code || strnlen(code, proto::kAccessCodeMax + 1) > proto::kAccessCodeMax)
            return 0;
        accessCode = code;
    }
    uint64_t generation = 0;
    uint32_t remote = 0;
    // A link the service dropped while nobody used it shows only now: try once anew.
    for (int attempt = 0; attempt < 2 && !remote; ++attempt) {
        auto link = linkForNewWork(generation);
        if (!link)
            break;
        remote = openRemote(*link, privileged, accessCode);
        if (!link->dead)
            break;
    }
    if (!remote) {
        wipe(accessCode);
        return 0;
    }
    Library &lib = library();
    std::lock_guard lock(lib.mutex);
    if (generation != lib.generation) {
        // The link was lost and brought back while we opened: our number belongs to the old
        // service session, so the open did not take.
        wipe(accessCode);
        return 0;
    }
    while (lib.next == 0 || lib.handles.count(lib.next))
        ++lib.next;
    const MODEM_HANDLE local = lib.next++;
    Handle &h = lib.handles[local];
    h.privileged = privileged;
    h.accessCode = std::move(accessCode);
    h.callback = callback;
    h.generation = generation;
    h.remote = remote;
    // If the link is lost from here on, the library thread brings this handle back too.
    lib.cv.notify_all();
    return local;
}

bool inputOk(const void *in, uint32_t inSize) { return inSize == 0 || (inSize == 4 && in); }

// Copies a delivered value into the caller's payload buffer by the out-size rules.
bool deliver(const proto::MonitorReply &r, void *dst, uint32_t outSize, uint32_t *outLength)
{
    const uint32_t capacity = outSize >= 4 ? outSize - 4 : 0;
    uint32_t written = 0;
    switch (static_cast<proto::ValueKind>(r.kind)) {
    case proto::ValueKind::Int32:
    case proto::ValueKind::Float:
        if (r.length != 4 || outSize < 4)
            return false;
        std::memcpy(dst, r.data, 4);
        written = 4;
        break;
    case proto::ValueKind::Text:
        if (r.length > proto::kMaxTextBytes)
            return false;
        written = std::min(r.length, capacity);
        std::memcpy(dst, r.data, written);
        if (written < capacity)
            static_cast<char *>(dst)[written] = '\0';
        break;
    case proto::ValueKind::Samples:
        if (r.length % 4 || r.length > proto::kMaxValueBytes)
            return false;
        written = std::min(r.length, capacity / 4 * 4);
        if (written == 0)
            return false;
        std::memcpy(dst, r.data, written);
        break;
    default:
        return false;
    }
    if (outLength)
        *outLength = written;
    return true;
}

} // namespace

extern "C" {

uint32_t ModemEnum(void)
{
    uint64_t generation = 0;
    std::vector<uint8_t> payload;
    bool answered = false;
    // A link the service dropped while nobody used it shows only now: try once anew.
    for (int attempt = 0; attempt < 2 && !answered; ++attempt) {
        auto link = linkForNewWork(generation);
        if (!link)
            return 0;
        answered = request(*link, Msg::Enum, nullptr, 0, Msg::EnumReply, payload);
    }
    if (!answered)
        return 0;
    proto::EnumReply r{};
    std::memcpy(&r, payload.data(), std::min(payload.size(), sizeof r));
    return r.modemId;
}

MODEM_HANDLE ModemOpen(uint32_t modemId, MODEM_EVENT_CALLBACK callback)
{
    return open(modemId, false, nullptr, callback);
}

MODEM_HANDLE ModemPrivilegeOpen(uint32_t modemId, uint32_t, const char *accessCode)
{
    return open(modemId, true, accessCode, nullptr);
}

void ModemClose(MODEM_HANDLE handle)
{
    std::shared_ptr<Link> link;
    uint32_t remote = 0;
    {
        // Forget it first, so that no callback starts for it once we return.
        Library &lib = library();
        std::lock_guard lock(lib.mutex);
        auto it = lib.handles.find(handle);
        if (it == lib.handles.end())
            return;
        if (!it->second.lost && lib.link && !lib.link->dead && it->second.generation == lib.generation) {
            link = lib.link;
            remote = it->second.remote;
        }
        wipe(it->second.accessCode);
        lib.handles.erase(it);
        lib.cv.notify_all();
    }
    std::vector<uint8_t> payload;
    if (link)
        request(*link, Msg::Close, proto::Close{remote}, Msg::Result, payload);
}

int32_t ModemSetTrap(MODEM_HANDLE handle, uint32_t trapCode, uint32_t arm, MODEM_TRAP_RECORD *record)
{
    if (!record || arm > 1)
        return 0;
    Library &lib = library();
    std::shared_ptr<Link> link;
    uint32_t remote = 0;
    {
        // The program's wish is recorded first: listen before the service arms, so no event
        // of a newly armed trap is dropped; stop listening before it disarms, so events still
        // on their way are dropped (one already handed to its callback runs to its end).
        // While the link is being brought back, the wish is all there is to do now.
        std::lock_guard lock(lib.mutex);
        auto it = lib.handles.find(handle);
        if (it == lib.handles.end() || it->second.lost)
            return 0;
        Handle &h = it->second;
        if (arm)
            h.traps.emplace(trapCode, kUnknownValue);
        else
            h.traps.erase(trapCode);
        if (lib.link && !lib.link->dead && h.generation == lib.generation) {
            link = lib.link;
            remote = h.remote;
        }
    }
    bool ok = true;
    if (link) {
        int32_t state = 0;
        ok = setTrapRemote(*link, remote, trapCode, arm == 1, state);
        std::lock_guard lock(lib.mutex);
        auto it = lib.handles.find(handle);
        if (it != lib.handles.end()) {
            Handle &h = it->second;
            if (ok && arm) {
                h.armedRemote.insert(trapCode);
                if (auto t = h.traps.find(trapCode); t != h.traps.end() && t->second == kUnknownValue)
                    t->second = state; // what the program starts from
            } else if (ok) {
                h.armedRemote.erase(trapCode);
            } else if (!link->dead && arm) {
                h.traps.erase(trapCode); // the service said no (a trap it does not know)
            }
            // A link lost meanwhile: the wish stands, and is carried out when it is back.
            ok = ok || link->dead;
        }
    }
    if (ok) {
        record->reserved[0] = arm ? trapCode : 0;
        record->reserved[1] = arm ? handle : 0;
    }
    return ok ? 1 : 0;
}

int32_t ModemMonitor(MODEM_HANDLE handle, uint32_t code, const void *inBuffer, uint32_t inSize, MODEM_OUT_DESC *outDesc,
    uint32_t outSize, uint32_t *outLength)
{
    if (!inputOk(inBuffer, inSize) || !outDesc || !outDesc->pData || outSize < 4)
        return 0;
    std::shared_ptr<Link> link;
    uint32_t remote = 0;
    if (!lookup(handle, link, remote))
        return 0;
    proto::Monitor m{remote, code, inSize, 0, outSize - 4};
    if (inSize == 4)
        std::memcpy(&m.inValue, inBuffer, 4);
    std::vector<uint8_t> payload;
    const bool answered =
        onWindowThread() ? windowQuery(*link, m, payload) : request(*link, Msg::Monitor, m, Msg::MonitorReply, payload);
    if (!answered)
        return 0;
    proto::MonitorReply r{};
    std::memcpy(&r, payload.data(), std::min(payload.size(), sizeof r));
    if (r.result != 1)
        return 0;
    if (!deliver(r, outDesc->pData, outSize, outLength))
        return 0;
    return 1;
}

int32_t ModemControl(
    MODEM_HANDLE handle, uint32_t code, const void *inBuffer, uint32_t inSize, void *, uint32_t, uint32_t *outLength)
{
    if (outLength)
        *outLength = 0;
    if (!inputOk(inBuffer, inSize))
        return 0;
    std::shared_ptr<Link> link;
    uint32_t remote = 0;
    if (!lookup(handle, link, remote))
        return 0;
    proto::Control c{remote, code, inSize, 0};
    if (inSize == 4)
        std::memcpy(&c.inValue, inBuffer, 4);
    std::vector<uint8_t> payload;
    if (!request(*link, Msg::Control, c, Msg::Result, payload))
        return 0;
    return resultOf(payload);
}

} // extern "C"
