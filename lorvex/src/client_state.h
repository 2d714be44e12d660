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
// freeze a window on a stalled service: it waits kWindowQueryTimeoutMs for its answer, and then
// only while the service's process is running (a busy machine), up to kWindowQueryBusyTimeoutMs in
// all; a stopped service (or one it cannot see) fails it at once. The answer that comes later is
// read and dropped, and the link is counted lost only when a call finds it still missing after
// kRequestTimeoutMs.
constexpr int kWindowQueryTimeoutMs = 20;
constexpr int kWindowQueryBusyTimeoutMs = 250;

// One request connection and one event connection to the service.
struct Link {
    int requestFd = -1;
    int eventFd = -1;
    std::timed_mutex requestMutex; // one request at a time
    FrameReader requestReader;
    // When each request sent whose answer is still to come was sent: the window's queries that
    // stopped waiting. Their answers come first, and are dropped.
    std::deque<std::chrono::steady_clock::time_point> owed;
    std::vector<uint8_t> requestBytes; // the request being sent, kept for the next one
    FrameReader eventReader;           // may hold bytes that came with the event channel's HelloReply
    std::atomic<bool> dead{false};
    bool sameUser = false; // the service runs as this process's user
    int servicePid = 0;    // the service's process, as the socket tells it; 0 when unknown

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

// One request and its reply on `link`; any fault of the exchange loses the link. With a
// timeoutMs below kRequestTimeoutMs (a query, which changes nothing), a late answer fails the
// call but not the link, and the call waits for nobody once the service is late already.
bool request(Link &link, proto::Msg type, const void *msg, uint32_t size, proto::Msg expect,
    std::vector<uint8_t> &payload, int timeoutMs = kRequestTimeoutMs);

template <class T>
bool request(Link &link, proto::Msg type, const T &msg, proto::Msg expect, std::vector<uint8_t> &p,
    int timeoutMs = kRequestTimeoutMs)
{
    return request(link, type, &msg, sizeof msg, expect, p, timeoutMs);
}

// How long a query of this thread waits: kWindowQueryTimeoutMs on the main thread.
int queryTimeoutMs();

// Opens a handle on `link`: the service's number, 0 when refused. A privileged open is
// never sent to a service of another user (it would learn the access code).
uint32_t openRemote(Link &link, bool privileged, const std::string &accessCode);

// Arms or disarms a trap on `link`; the service's answer, with the trap's present value.
bool setTrapRemote(Link &link, uint32_t remote, uint32_t trap, bool arm, int32_t &state);

// Overwrites a secret before its memory is given back.
void wipe(std::string &secret);

} // namespace v92::lorvex::client
