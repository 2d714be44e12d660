// liblorvex: the window thread's queries. A window must not freeze on a stalled service, and must
// not go blank for one slow answer either: each query waits a little, a late answer fails its own
// query alone, and the next query goes on a connection that owes nothing, so it is answered as soon
// as the service answers. What the service answers tells live from stalled (client_state.h).
#include "client_state.h"

#include "codec.h"
#include "paths.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace v92::lorvex::client {

using proto::Msg;

namespace {

int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Whether a frame is the HelloReply that admits a lane to the link's session.
bool admitted(const proto::Frame &f, uint64_t session)
{
    return f.type == Msg::HelloReply && f.as<proto::HelloReply>().session == session;
}

enum class Drained { Clean, Owing, Lost, Broken };

// Takes the owed answers that came meanwhile, without waiting. Lost: one is still missing
// kRequestTimeoutMs after it was asked for; Broken: the connection failed, or the service would not
// admit the lane.
Drained drain(
    int fd, FrameReader &reader, std::deque<Clock::time_point> &owed, bool &helloOwed, uint64_t session, bool &heard)
{
    while (!owed.empty()) {
        proto::Frame f;
        const ReadStatus st = reader.next(fd, 0, f);
        if (st == ReadStatus::Timeout)
            return Clock::now() - owed.front() >= std::chrono::milliseconds(kRequestTimeoutMs) ? Drained::Lost
                                                                                               : Drained::Owing;
        if (st != ReadStatus::Ok || (helloOwed && !admitted(f, session)))
            return Drained::Broken;
        helloOwed = false;
        owed.pop_front();
        heard = true;
    }
    return Drained::Clean;
}

// Sends the query and waits for its answer until the deadline (after the lane's HelloReply, when it
// owes that). Timeout: the answer stays owed.
ReadStatus ask(int fd, FrameReader &reader, std::deque<Clock::time_point> &owed, bool &helloOwed, uint64_t session,
    const std::vector<uint8_t> &bytes, Clock::time_point deadline, proto::Frame &reply)
{
    const auto sent = Clock::now();
    if (!writeAll(fd, bytes, std::max(1, msLeft(deadline))))
        return ReadStatus::Closed;
    owed.push_back(sent);
    for (;;) {
        const ReadStatus st = reader.next(fd, msLeft(deadline), reply);
        if (st != ReadStatus::Ok)
            return st;
        owed.pop_front();
        if (!helloOwed)
            return reply.type == Msg::MonitorReply ? ReadStatus::Ok : ReadStatus::Bad;
        if (!admitted(reply, session))
            return ReadStatus::Bad;
        helloOwed = false;
    }
}

// A new query lane of the link's session: connected and its Hello sent, the HelloReply owed.
std::unique_ptr<Lane> openLane(const Link &link)
{
    const SocketPath path = socketPath(false);
    if (path.path.empty())
        return nullptr;
    auto lane = std::make_unique<Lane>();
    lane->fd = connectSocket(path.path, 0).fd; // a service whose backlog is full is not waited for
    if (lane->fd < 0)
        return nullptr;
    std::vector<uint8_t> hello;
    proto::appendFrame(
        hello, Msg::Hello, proto::Hello{proto::kVersion, static_cast<uint32_t>(proto::Channel::Queries), link.session});
    if (!writeAll(lane->fd, hello, 1))
        return nullptr;
    lane->owed.push_back(Clock::now());
    lane->helloOwed = true;
    return lane;
}

} // namespace

Lane::~Lane()
{
    if (fd >= 0)
        close(fd);
}

bool windowQuery(Link &link, const proto::Monitor &query, std::vector<uint8_t> &payload)
{
    std::lock_guard window(link.windowMutex);
    if (link.dead)
        return false;

    // What came meanwhile on every connection: the request connection (unless another thread's
    // request holds it) and the lanes.
    bool heard = false;
    std::unique_lock main(link.requestMutex, std::try_to_lock);
    if (main.owns_lock()) {
        bool noHello = false;
        const Drained d = drain(link.requestFd, link.requestReader, link.owed, noHello, link.session, heard);
        if (d == Drained::Lost || d == Drained::Broken) {
            link.kill();
            return false;
        }
    }
    for (auto it = link.lanes.begin(); it != link.lanes.end();) {
        Lane &lane = **it;
        const Drained d = drain(lane.fd, lane.reader, lane.owed, lane.helloOwed, link.session, heard);
        if (d == Drained::Lost) {
            link.kill(); // the service has not answered for kRequestTimeoutMs: it is gone
            return false;
        }
        if (d == Drained::Broken) {
            link.lanesRefused = link.lanesRefused || lane.helloOwed;
            it = link.lanes.erase(it);
            continue;
        }
        ++it;
    }
    if (heard)
        link.answering = Answering::Yes;
    if (link.answering == Answering::Stalled)
        return false; // until the service answers anything again

    // A connection that owes nothing: the request connection first, else a lane, else a new lane.
    Lane *lane = nullptr;
    if (!main.owns_lock() || !link.owed.empty()) {
        if (main.owns_lock())
            main.unlock();
        for (auto &l : link.lanes)
            if (l->owed.empty()) {
                lane = l.get();
                break;
            }
        if (lane == nullptr) {
            if (link.lanesRefused || link.lanes.size() >= kMaxQueryLanes)
                return false;
            auto fresh = openLane(link);
            if (!fresh)
                return false;
            lane = fresh.get();
            link.lanes.push_back(std::move(fresh));
        }
    }

    // The service's test after a late answer waits less: a live service answers it at once.
    const int waitMs = link.answering == Answering::Yes ? kWindowQueryTimeoutMs : kWindowProbeTimeoutMs;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    link.windowBytes.clear();
    proto::appendFrame(link.windowBytes, Msg::Monitor, query);
    proto::Frame reply;
    bool noHello = false;
    const ReadStatus st = lane != nullptr
        ? ask(lane->fd, lane->reader, lane->owed, lane->helloOwed, link.session, link.windowBytes, deadline, reply)
        : ask(link.requestFd, link.requestReader, link.owed, noHello, link.session, link.windowBytes, deadline, reply);
    if (st == ReadStatus::Ok) {
        link.answering = Answering::Yes;
        payload.assign(reply.payload, reply.payload + reply.length);
        return true;
    }
    if (st == ReadStatus::Timeout) {
        link.answering = link.answering == Answering::Yes ? Answering::Doubtful : Answering::Stalled;
        return false;
    }
    // The connection failed under the query.
    if (lane == nullptr) {
        link.kill();
    } else {
        link.lanesRefused = link.lanesRefused || lane->helloOwed;
        std::erase_if(link.lanes, [lane](const std::unique_ptr<Lane> &l) { return l.get() == lane; });
    }
    return false;
}

} // namespace v92::lorvex::client
