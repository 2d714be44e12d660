// liblorvex's link to the service and its own thread: events to the callbacks, and the
// link brought back, handles and traps restored, when the service returns.
#include "client_state.h"

#include "codec.h"
#include "lorvex_codes.h"
#include "paths.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

namespace v92::lorvex::client {

using proto::Msg;

namespace {

constexpr auto kFirstRetry = std::chrono::milliseconds(50);
constexpr auto kLongestRetry = std::chrono::milliseconds(1000);

bool hello(int fd, FrameReader &reader, proto::Channel channel, uint64_t session, uint64_t &replySession)
{
    std::vector<uint8_t> out;
    const proto::Hello h{proto::kVersion, static_cast<uint32_t>(channel), session};
    proto::appendFrame(out, Msg::Hello, h);
    proto::Frame reply;
    if (roundTrip(fd, reader, out, kConnectTimeoutMs, reply) != ReadStatus::Ok || reply.type != Msg::HelloReply)
        return false;
    const auto r = reply.as<proto::HelloReply>();
    replySession = r.session;
    return r.version == proto::kVersion;
}

struct Pending {
    MODEM_HANDLE local;
    MODEM_EVENT_CALLBACK callback;
    uint32_t trap;
    int32_t data;
};

void deliver(const std::vector<Pending> &events)
{
    for (const Pending &p : events) {
        const int32_t data = p.data;
        const MODEM_EVENT_RECORD record{&data};
        p.callback(p.local, p.trap, &record);
    }
}

// Whether a value that changed while the link was down reaches the program as an event.
// A hold reply of "none" is no reply at all: a modem never sends it.
bool worthAnEvent(uint32_t trap, int64_t last, int32_t now)
{
    if (last == kUnknownValue || last == now)
        return false;
    return !(trap == code::kTrapHoldReply && now == code::kReplyNone);
}

// Brings `link` up to what the program holds: every handle opened again, every trap armed.
// Changes the program made meanwhile are caught up with until there are none; then the link
// is made the live one. Returns the events that carry what changed while it was down, or
// nothing when the link did not go live.
std::optional<std::vector<Pending>> restore(const std::shared_ptr<Link> &link)
{
    Library &lib = library();
    std::vector<Pending> events;
    std::map<MODEM_HANDLE, uint32_t> opened; // on this link, by the program's number
    std::map<MODEM_HANDLE, std::set<uint32_t>> armed;
    for (int round = 0; round < 100; ++round) {
        // What to do, taken under the lock; done without it.
        struct Work {
            MODEM_HANDLE local;
            bool open;
            bool privileged;
            std::string code;
            std::map<uint32_t, int64_t> traps;
            MODEM_EVENT_CALLBACK callback;
        };
        std::vector<Work> work;
        std::vector<uint32_t> toClose;
        {
            std::lock_guard lock(lib.mutex);
            for (auto &[local, h] : lib.handles) {
                if (h.lost)
                    continue;
                const bool needsOpen = !opened.count(local);
                std::set<uint32_t> wanted;
                for (const auto &trap : h.traps)
                    wanted.insert(trap.first);
                if (needsOpen || armed[local] != wanted)
                    work.push_back({local, needsOpen, h.privileged, h.accessCode, h.traps, h.callback});
            }
            for (auto it = opened.begin(); it != opened.end();) {
                if (!lib.handles.count(it->first)) {
                    toClose.push_back(it->second);
                    armed.erase(it->first);
                    it = opened.erase(it);
                } else {
                    ++it;
                }
            }
            if (work.empty() && toClose.empty()) {
                // Caught up: the link goes live with every handle in place.
                for (auto &[local, h] : lib.handles) {
                    if (h.lost)
                        continue;
                    h.generation = lib.generation + 1;
                    h.remote = opened[local];
                    h.armedRemote = armed[local];
                }
                lib.link = link;
                ++lib.generation;
                lib.reconnecting = false;
                lib.cv.notify_all();
                return events;
            }
        }
        std::vector<uint8_t> payload;
        for (uint32_t remote : toClose)
            request(*link, Msg::Close, proto::Close{remote}, Msg::Result, payload);
        for (Work &w : work) {
            if (w.open) {
                const uint32_t remote = openRemote(*link, w.privileged, w.code);
                wipe(w.code);
                if (link->dead)
                    return std::nullopt;
                if (!remote) {
                    // The service will not have it back (another access code, another user):
                    // it stays dead, as a handle of a modem that went away.
                    std::lock_guard lock(lib.mutex);
                    if (auto it = lib.handles.find(w.local); it != lib.handles.end())
                        it->second.lost = true;
                    continue;
                }
                opened[w.local] = remote;
            }
            std::set<uint32_t> &on = armed[w.local];
            for (auto it = on.begin(); it != on.end();) {
                int32_t state = 0;
                if (!w.traps.count(*it) && setTrapRemote(*link, opened[w.local], *it, false, state))
                    it = on.erase(it);
                else
                    ++it;
            }
            for (const auto &[trap, last] : w.traps) {
                int32_t state = 0;
                if (on.count(trap) || !setTrapRemote(*link, opened[w.local], trap, true, state))
                    continue;
                on.insert(trap);
                std::lock_guard lock(lib.mutex);
                auto h = lib.handles.find(w.local);
                if (h == lib.handles.end())
                    continue;
                auto t = h->second.traps.find(trap);
                if (t == h->second.traps.end())
                    continue;
                if (worthAnEvent(trap, t->second, state) && h->second.callback)
                    events.push_back({w.local, h->second.callback, trap, state});
                t->second = state;
            }
            if (link->dead)
                return std::nullopt;
        }
    }
    return std::nullopt; // the program keeps changing things faster than we catch up: try again later
}

// Reads the live link's events until it is lost.
void readEvents(const std::shared_ptr<Link> &link, uint64_t generation)
{
    Library &lib = library();
    for (;;) {
        proto::Frame f;
        if (link->eventReader.next(link->eventFd, -1, f) != ReadStatus::Ok || f.type != Msg::Event)
            break;
        const auto e = f.as<proto::Event>();
        Pending p{0, nullptr, e.trap, e.data};
        {
            std::lock_guard lock(lib.mutex);
            for (auto &[local, h] : lib.handles) {
                if (h.generation != generation || h.remote != e.handle)
                    continue;
                auto t = h.traps.find(e.trap);
                if (t != h.traps.end() && h.callback) {
                    t->second = e.data;
                    p.local = local;
                    p.callback = h.callback;
                }
                break;
            }
        }
        if (p.callback)
            deliver({p});
    }
    link->kill();
}

// The library's thread: reads events while the link lives, brings it back while handles
// are open, and otherwise waits to be needed.
void threadMain()
{
    Library &lib = library();
    auto retry = kFirstRetry;
    for (;;) {
        std::shared_ptr<Link> live;
        uint64_t generation = 0;
        {
            std::unique_lock lock(lib.mutex);
            lib.cv.wait(lock, [&] { return (lib.link && !lib.link->dead) || !lib.handles.empty(); });
            if (lib.link && !lib.link->dead) {
                live = lib.link;
                generation = lib.generation;
                lib.reconnecting = false;
            } else {
                lib.reconnecting = true;
            }
        }
        if (live) {
            retry = kFirstRetry;
            readEvents(live, generation);
            continue;
        }
        std::shared_ptr<Link> fresh = connectLink();
        if (fresh) {
            if (const auto events = restore(fresh)) {
                deliver(*events);
                continue;
            }
            fresh->kill();
        }
        // Nobody there yet: wait a little longer each time, and stop when the last handle closes.
        std::unique_lock lock(lib.mutex);
        lib.cv.wait_for(lock, retry, [&] { return lib.handles.empty(); });
        if (lib.handles.empty())
            lib.reconnecting = false;
        retry = std::min(retry * 2, kLongestRetry);
    }
}

} // namespace

Link::~Link()
{
    if (requestFd >= 0)
        close(requestFd);
    if (eventFd >= 0)
        close(eventFd);
}

void Link::kill()
{
    dead = true;
    shutdown(requestFd, SHUT_RDWR);
    shutdown(eventFd, SHUT_RDWR);
    library().cv.notify_all();
}

Library &library()
{
    static Library *lib = new Library; // never destroyed: the library thread may outlive exit
    return *lib;
}

void wipe(std::string &secret)
{
    volatile char *p = secret.data();
    for (size_t i = 0; i < secret.size(); ++i)
        p[i] = 0;
    secret.clear();
}

std::shared_ptr<Link> connectLink()
{
    const SocketPath path = socketPath(false);
    if (path.path.empty())
        return nullptr;
    auto link = std::make_shared<Link>();
    link->requestFd = connectSocket(path.path, kConnectTimeoutMs).fd;
    uint64_t id = 0, echoed = 0;
    if (link->requestFd < 0 || !hello(link->requestFd, link->requestReader, proto::Channel::Requests, 0, id) || !id)
        return nullptr;
    link->requestReader.limitReceives(link->requestFd, kRequestTimeoutMs);
    link->session = id;
    unsigned uid = 0;
    link->sameUser = peerUser(link->requestFd, uid) && uid == geteuid();
    link->eventFd = connectSocket(path.path, kConnectTimeoutMs).fd;
    if (link->eventFd < 0 || !hello(link->eventFd, link->eventReader, proto::Channel::Events, id, echoed) ||
        echoed != id)
        return nullptr;
    return link;
}

void startThread()
{
    Library &lib = library();
    std::lock_guard lock(lib.mutex);
    if (lib.threadRunning)
        return;
    lib.threadRunning = true;
    std::thread(threadMain).detach();
}

bool onWindowThread() { return gettid() == getpid(); }

bool request(Link &link, Msg type, const void *msg, uint32_t size, Msg expect, std::vector<uint8_t> &payload)
{
    std::lock_guard lock(link.requestMutex);
    if (link.dead)
        return false;
    // The answers to the window's queries that stopped waiting come first: a request waits for them
    // until the oldest is kRequestTimeoutMs old.
    while (!link.owed.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            link.owed.front() + std::chrono::milliseconds(kRequestTimeoutMs) - Clock::now());
        proto::Frame late;
        // What has come meanwhile is taken first, however late it came.
        if (link.requestReader.next(link.requestFd, std::max<int>(0, static_cast<int>(left.count())), late) ==
            ReadStatus::Ok) {
            link.owed.pop_front();
            continue;
        }
        link.kill(); // gone, or no answer within the request limit
        return false;
    }
    std::vector<uint8_t> &out = link.requestBytes;
    out.clear();
    proto::appendFrame(out, type, msg, size);
    proto::Frame reply;
    const ReadStatus st = roundTrip(link.requestFd, link.requestReader, out, kRequestTimeoutMs, reply);
    if (st != ReadStatus::Ok || reply.type != expect) {
        link.kill();
        return false;
    }
    payload.assign(reply.payload, reply.payload + reply.length);
    return true;
}

uint32_t openRemote(Link &link, bool privileged, const std::string &accessCode)
{
    if (privileged && !link.sameUser)
        return 0; // the access code goes only to a service of our own user
    proto::Open o{};
    o.modemId = 1;
    o.privileged = privileged;
    if (privileged)
        proto::setText(o.accessCode, accessCode);
    std::vector<uint8_t> payload;
    const bool ok = request(link, Msg::Open, o, Msg::OpenReply, payload);
    std::memset(o.accessCode, 0, sizeof o.accessCode);
    if (!ok)
        return 0;
    proto::OpenReply r{};
    std::memcpy(&r, payload.data(), std::min(payload.size(), sizeof r));
    return r.handle;
}

bool setTrapRemote(Link &link, uint32_t remote, uint32_t trap, bool arm, int32_t &state)
{
    std::vector<uint8_t> payload;
    if (!request(link, Msg::SetTrap, proto::SetTrap{remote, trap, arm ? 1u : 0u}, Msg::TrapReply, payload))
        return false;
    proto::TrapReply r{};
    std::memcpy(&r, payload.data(), std::min(payload.size(), sizeof r));
    state = r.state;
    return r.result == 1;
}

} // namespace v92::lorvex::client
