// liblorvex: the modem interface as a client of lorvexd.
//
// A process keeps one session with the service: a request connection, on which queries and
// controls go one at a time (any thread), and an event connection read by a thread of the
// library, which calls the callbacks. Because a blocked callback holds only the event
// thread, queries made meanwhile from other threads still go through.
//
// Handles given to the program are the library's own numbers, tied to the session they were
// opened in: when the service goes away that session is dead, its handles fail (0) and its
// events stop; the next ModemEnum or ModemOpen connects to a restarted service.
#include <lorvex.h>

#include "codec.h"
#include "io.h"
#include "paths.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace {

using namespace v92::lorvex;
using proto::Msg;

constexpr int kTimeoutMs = 2000; // the service answers at once; longer means it is gone

struct Session {
    int requestFd = -1;
    int eventFd = -1;
    std::mutex requestMutex;
    FrameReader requestReader;
    std::atomic<bool> dead{false};

    ~Session()
    {
        if (requestFd >= 0)
            close(requestFd);
        if (eventFd >= 0)
            close(eventFd);
    }
    // Marks the session over and wakes its event thread; the descriptors close with the
    // last reference.
    void kill()
    {
        dead = true;
        shutdown(requestFd, SHUT_RDWR);
        shutdown(eventFd, SHUT_RDWR);
    }
};

struct Handle {
    std::shared_ptr<Session> session;
    uint32_t remote = 0;
    MODEM_EVENT_CALLBACK callback = nullptr;
    std::set<uint32_t> traps;
};

struct Library {
    std::mutex mutex;
    std::shared_ptr<Session> session;
    std::map<MODEM_HANDLE, Handle> handles;
    MODEM_HANDLE next = 1;
};

Library &library()
{
    static Library *lib = new Library; // never destroyed: the event thread may outlive exit
    return *lib;
}

bool hello(int fd, FrameReader &reader, proto::Channel channel, uint64_t session, uint64_t &replySession)
{
    std::vector<uint8_t> out;
    const proto::Hello h{proto::kVersion, static_cast<uint32_t>(channel), session};
    proto::appendFrame(out, Msg::Hello, h);
    proto::Frame reply;
    if (roundTrip(fd, reader, out, kTimeoutMs, reply) != ReadStatus::Ok || reply.type != Msg::HelloReply)
        return false;
    const auto r = reply.as<proto::HelloReply>();
    replySession = r.session;
    return r.version == proto::kVersion;
}

// `reader` may already hold bytes that came with the event channel's HelloReply.
// The thread holds the session by value: it stays alive as long as its event thread runs.
void eventLoop(std::shared_ptr<Session> session, FrameReader reader)
{ // NOLINT(performance-unnecessary-value-param)
    for (;;) {
        proto::Frame f;
        if (reader.next(session->eventFd, -1, f) != ReadStatus::Ok || f.type != Msg::Event)
            break;
        const auto e = f.as<proto::Event>();
        MODEM_EVENT_CALLBACK callback = nullptr;
        MODEM_HANDLE local = 0;
        {
            Library &lib = library();
            std::lock_guard lock(lib.mutex);
            for (const auto &[id, h] : lib.handles) {
                if (h.session == session && h.remote == e.handle && h.traps.count(e.trap)) {
                    callback = h.callback;
                    local = id;
                    break;
                }
            }
        }
        if (callback) {
            const int32_t data = e.data;
            const MODEM_EVENT_RECORD record{&data};
            callback(local, e.trap, &record);
        }
    }
    session->kill();
}

std::shared_ptr<Session> connectSession()
{
    const SocketPath path = socketPath(false);
    if (path.path.empty())
        return nullptr;
    auto s = std::make_shared<Session>();
    s->requestFd = connectTo(path.path);
    uint64_t id = 0, echoed = 0;
    if (s->requestFd < 0 || !hello(s->requestFd, s->requestReader, proto::Channel::Requests, 0, id) || !id)
        return nullptr;
    FrameReader eventReader;
    s->eventFd = connectTo(path.path);
    if (s->eventFd < 0 || !hello(s->eventFd, eventReader, proto::Channel::Events, id, echoed) || echoed != id)
        return nullptr;
    std::thread(eventLoop, s, std::move(eventReader)).detach();
    return s;
}

// The live session, connecting when there is none (or the old one died).
std::shared_ptr<Session> liveSession()
{
    Library &lib = library();
    std::lock_guard lock(lib.mutex);
    if (!lib.session || lib.session->dead)
        lib.session = connectSession();
    return lib.session;
}

// The session and remote number of a handle, when its session is still alive.
bool lookup(MODEM_HANDLE handle, std::shared_ptr<Session> &session, uint32_t &remote)
{
    Library &lib = library();
    std::lock_guard lock(lib.mutex);
    auto it = lib.handles.find(handle);
    if (it == lib.handles.end() || it->second.session->dead)
        return false;
    session = it->second.session;
    remote = it->second.remote;
    return true;
}

// One request and its reply; any fault of the exchange ends the session.
bool requestRaw(Session &s, Msg type, const void *msg, uint32_t size, Msg expect, std::vector<uint8_t> &payload)
{
    std::lock_guard lock(s.requestMutex);
    if (s.dead)
        return false;
    std::vector<uint8_t> out;
    proto::appendFrame(out, type, msg, size);
    proto::Frame reply;
    if (roundTrip(s.requestFd, s.requestReader, out, kTimeoutMs, reply) != ReadStatus::Ok || reply.type != expect) {
        s.kill();
        return false;
    }
    payload.assign(reply.payload, reply.payload + reply.length);
    return true;
}

template <class T> bool request(Session &s, Msg type, const T &msg, Msg expect, std::vector<uint8_t> &payload)
{
    return requestRaw(s, type, &msg, sizeof msg, expect, payload);
}

int32_t resultOf(const std::vector<uint8_t> &payload)
{
    proto::Result r{};
    std::memcpy(&r, payload.data(), std::min(payload.size(), sizeof r));
    return r.result == 1 ? 1 : 0;
}

MODEM_HANDLE open(uint32_t modemId, bool privileged, const char *code, MODEM_EVENT_CALLBACK callback)
{
    proto::Open o{};
    o.modemId = modemId;
    o.privileged = privileged;
    if (privileged) {
        if (!code || strnlen(code, proto::kAccessCodeMax + 1) > proto::kAccessCodeMax)
            return 0;
        proto::setText(o.accessCode, code);
    }
    std::vector<uint8_t> payload;
    auto session = liveSession();
    // A connection the service dropped (it restarted) shows only when used: try once anew.
    for (int attempt = 0; attempt < 2 && session && !request(*session, Msg::Open, o, Msg::OpenReply, payload);
         ++attempt)
        session = attempt == 0 ? liveSession() : nullptr;
    if (!session)
        return 0;
    proto::OpenReply r{};
    std::memcpy(&r, payload.data(), std::min(payload.size(), sizeof r));
    if (!r.handle)
        return 0;
    Library &lib = library();
    std::lock_guard lock(lib.mutex);
    while (lib.next == 0 || lib.handles.count(lib.next))
        ++lib.next;
    const MODEM_HANDLE local = lib.next++;
    lib.handles[local] = Handle{session, r.handle, callback, {}};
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
    std::vector<uint8_t> payload;
    auto session = liveSession();
    for (int attempt = 0;
         attempt < 2 && session && !requestRaw(*session, Msg::Enum, nullptr, 0, Msg::EnumReply, payload); ++attempt)
        session = attempt == 0 ? liveSession() : nullptr;
    if (!session)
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
    std::shared_ptr<Session> session;
    uint32_t remote = 0;
    {
        // Forget it first, so that no callback starts for it once we return.
        Library &lib = library();
        std::lock_guard lock(lib.mutex);
        auto it = lib.handles.find(handle);
        if (it == lib.handles.end())
            return;
        session = it->second.session;
        remote = it->second.remote;
        lib.handles.erase(it);
    }
    std::vector<uint8_t> payload;
    if (!session->dead)
        request(*session, Msg::Close, proto::Close{remote}, Msg::Result, payload);
}

int32_t ModemSetTrap(MODEM_HANDLE handle, uint32_t trapCode, uint32_t arm, MODEM_TRAP_RECORD *record)
{
    if (!record || arm > 1)
        return 0;
    std::shared_ptr<Session> session;
    uint32_t remote = 0;
    if (!lookup(handle, session, remote))
        return 0;
    Library &lib = library();
    // Listen before the service arms, so no event of a newly armed trap is dropped; stop
    // listening before it disarms, so events still on their way are dropped (one already
    // handed to its callback runs to its end).
    auto setLocal = [&](bool on) {
        std::lock_guard lock(lib.mutex);
        auto it = lib.handles.find(handle);
        if (it == lib.handles.end())
            return false;
        if (on)
            it->second.traps.insert(trapCode);
        else
            it->second.traps.erase(trapCode);
        return true;
    };
    if (!setLocal(arm == 1))
        return 0;
    std::vector<uint8_t> payload;
    const bool ok = request(*session, Msg::SetTrap, proto::SetTrap{remote, trapCode, arm}, Msg::Result, payload) &&
        resultOf(payload);
    if (arm && !ok)
        setLocal(false);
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
    std::shared_ptr<Session> session;
    uint32_t remote = 0;
    if (!lookup(handle, session, remote))
        return 0;
    proto::Monitor m{remote, code, inSize, 0, outSize - 4};
    if (inSize == 4)
        std::memcpy(&m.inValue, inBuffer, 4);
    std::vector<uint8_t> payload;
    if (!request(*session, Msg::Monitor, m, Msg::MonitorReply, payload))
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
    std::shared_ptr<Session> session;
    uint32_t remote = 0;
    if (!lookup(handle, session, remote))
        return 0;
    proto::Control c{remote, code, inSize, 0};
    if (inSize == 4)
        std::memcpy(&c.inValue, inBuffer, 4);
    std::vector<uint8_t> payload;
    if (!request(*session, Msg::Control, c, Msg::Result, payload))
        return 0;
    return resultOf(payload);
}

} // extern "C"
