// Inside liblorvex: the process's link to the service, the handles the program holds, and
// the library's thread that reads events and brings the link back when the service returns.
//
// The program's handles are the library's own numbers. Each remembers what the program did
// with it (ordinary or privileged, the armed traps and the last value each trap delivered),
// so when the link is lost (the service restarted, or did not answer in time) the library
// thread connects again, reopens every handle under the same number, re-arms its traps, and
// passes on as events whatever changed meanwhile. While that is under way, calls return 0
// at once (nothing delivered, request refused); ModemSetTrap and ModemClose are remembered
// and carried out when the link is back.
#pragma once

#include <lorvex.h>

#include "io.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace v92::lorvex::client {

constexpr int kRequestTimeoutMs = 2000; // a stall shorter than this loses nothing
constexpr int kConnectTimeoutMs = 2000;
// A query made on the process's main thread, where the programs run their windows, must not
// freeze a window on a stalled service: it waits kWindowQueryTimeoutMs for its answer. One that
// goes unanswered fails alone; the next query is the service's test: it goes on a connection that
// owes nothing (a query lane, opened for it when none is free) and waits kWindowProbeTimeoutMs.
// Answered, the service is live and queries go on as usual; unanswered too, the service counts as
// stalled, and the window's queries fail at once until the service answers anything again (a late
// answer, a lane's HelloReply). A stopped service so costs the window at most both waits once.
// Late answers are read and dropped when they come; the link is counted lost only when a call finds
// one still missing after kRequestTimeoutMs.
constexpr int kWindowQueryTimeoutMs = 40;
constexpr int kWindowProbeTimeoutMs = 25;
// Query lanes a link opens at most, beside its request connection.
constexpr size_t kMaxQueryLanes = 3;

using Clock = std::chrono::steady_clock;

// A query lane: a further connection of the link's session (the Queries channel) for the window
// thread's queries while the request connection owes answers, with the answers it owes itself: each
// query that stopped waiting, and first its HelloReply. They come in order, and are read and dropped.
struct Lane {
    int fd = -1;
    FrameReader reader;
    std::deque<Clock::time_point> owed; // when each answer still to come was asked for
    bool helloOwed = false;             // the first answer owed is the lane's HelloReply

    Lane() = default;
    Lane(const Lane &) = delete;
    Lane &operator=(const Lane &) = delete;
    ~Lane(); // a query lane closes with it; the request connection's descriptor is the link's
};

// What the window thread knows of the service from its own queries.
enum class Answering { Yes, Doubtful, Stalled };

// One request connection and one event connection to the service, and the window thread's query
// lanes.
struct Link {
    int requestFd = -1;
    int eventFd = -1;
    std::timed_mutex requestMutex; // one request at a time
    FrameReader requestReader;
    // When each request sent whose answer is still to come was sent: the window's queries that
    // stopped waiting. Their answers come first, and are dropped.
    std::deque<Clock::time_point> owed;
    std::vector<uint8_t> requestBytes; // the request being sent, kept for the next one
    FrameReader eventReader;           // may hold bytes that came with the event channel's HelloReply
    std::atomic<bool> dead{false};
    bool sameUser = false; // the service runs as this process's user
    uint64_t session = 0;  // the session the request connection opened: query lanes join it

    std::mutex windowMutex; // the window thread's lanes and view of the service
    std::vector<std::unique_ptr<Lane>> lanes;
    Answering answering = Answering::Yes;
    bool lanesRefused = false;        // the service offers no query lanes (an older one)
    std::vector<uint8_t> windowBytes; // the window's query being sent, kept for the next one

    Link() = default;
    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;
    ~Link();
    // Marks the link lost and wakes its reader; the descriptors close with the last reference.
    void kill();
};

// A trap value not known yet (the service tells it when the trap is armed).
constexpr int64_t kUnknownValue = INT64_MIN;

struct Handle {
    bool privileged = false;
    std::string accessCode; // privileged only: needed to reopen it; wiped when the handle closes
    MODEM_EVENT_CALLBACK callback = nullptr;
    uint64_t generation = 0;           // the link `remote` belongs to
    uint32_t remote = 0;               // the service's number for it; 0 while it has none
    bool lost = false;                 // the service refused to open it again: it stays dead
    std::map<uint32_t, int64_t> traps; // armed, as the program sees it -> the last value it saw
    std::set<uint32_t> armedRemote;    // armed at the service, on `generation`
};

struct Library {
    std::mutex mutex; // guards everything here
    std::condition_variable cv;
    std::shared_ptr<Link> link; // the live link, or the last one
    uint64_t generation = 0;    // counts links
    bool reconnecting = false;  // the library thread is bringing the link back
    bool threadRunning = false;
    std::map<MODEM_HANDLE, Handle> handles;
    MODEM_HANDLE next = 1;
};

Library &library();

// Connects a new link (both channels); null when no service answers.
std::shared_ptr<Link> connectLink();

// Makes sure the library thread runs (it reads the events of the live link). The library
// mutex must not be held.
void startThread();

// One request and its reply on `link`, waiting up to kRequestTimeoutMs (after the answers the
// request connection still owes); any fault of the exchange loses the link.
bool request(
    Link &link, proto::Msg type, const void *msg, uint32_t size, proto::Msg expect, std::vector<uint8_t> &payload);

template <class T> bool request(Link &link, proto::Msg type, const T &msg, proto::Msg expect, std::vector<uint8_t> &p)
{
    return request(link, type, &msg, sizeof msg, expect, p);
}

// A query (Monitor) of the window thread, with its short waits (kWindowQueryTimeoutMs above): a
// late answer fails the call but not the link (client_window_query.cpp).
bool windowQuery(Link &link, const proto::Monitor &query, std::vector<uint8_t> &payload);

// Whether this is the process's main thread, where the programs run their windows.
bool onWindowThread();

// Opens a handle on `link`: the service's number, 0 when refused. A privileged open is
// never sent to a service of another user (it would learn the access code).
uint32_t openRemote(Link &link, bool privileged, const std::string &accessCode);

// Arms or disarms a trap on `link`; the service's answer, with the trap's present value.
bool setTrapRemote(Link &link, uint32_t remote, uint32_t trap, bool arm, int32_t &state);

// Overwrites a secret before its memory is given back.
void wipe(std::string &secret);

} // namespace v92::lorvex::client
