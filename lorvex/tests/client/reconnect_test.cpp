// The library's session through the service's faults, as a program sees it: the handle it
// holds keeps working after a stall or a restart, its traps stay armed, and calls made while
// the library is reconnecting fail at once instead of waiting.
#include "processes.h"
#include "test_service.h"

#include "line_client.h"

#include <lorvex.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <mutex>
#include <thread>

namespace v92::lorvex {
namespace {

using namespace proc;
using proto::LineCmd;
using Event = std::pair<uint32_t, int32_t>;
using Clock = std::chrono::steady_clock;

std::mutex g_mutex;
std::condition_variable g_cv;
std::vector<Event> g_events;

void onEvent(uint32_t, uint32_t code, const MODEM_EVENT_RECORD *record)
{
    std::lock_guard lock(g_mutex);
    g_events.emplace_back(code, *record->pData);
    g_cv.notify_all();
}

bool eventArrives(Event e)
{
    std::unique_lock lock(g_mutex);
    return g_cv.wait_for(
        lock, kGuard, [&] { return std::find(g_events.begin(), g_events.end(), e) != g_events.end(); });
}

int32_t monitorInt(MODEM_HANDLE h, uint32_t code)
{
    int32_t value = -12345;
    MODEM_OUT_DESC out{&value};
    uint32_t length = 0;
    return ModemMonitor(h, code, nullptr, 0, &out, 8, &length) == 1 ? value : -999;
}

class ReconnectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::lock_guard lock(g_mutex);
        g_events.clear();
    }
    void TearDown() override
    {
        for (MODEM_HANDLE h : handles_)
            ModemClose(h);
    }
    void startService()
    {
        ASSERT_TRUE(service_.startService({"--quiet", "--time-scale", "0.1"}, false));
        ASSERT_TRUE(waitUntil([] { return ModemEnum() == 1; }));
    }
    void restartService()
    {
        service_.stopService(SIGKILL);
        ASSERT_TRUE(service_.startService({"--quiet", "--time-scale", "0.1"}, false));
    }
    MODEM_HANDLE open(std::initializer_list<uint32_t> traps)
    {
        const MODEM_HANDLE h = ModemOpen(1, onEvent);
        EXPECT_NE(h, 0u);
        for (uint32_t t : traps) {
            records_.emplace_back();
            EXPECT_EQ(ModemSetTrap(h, t, 1, &records_.back()), 1);
        }
        handles_.push_back(h);
        return h;
    }
    int line(LineCmd cmd)
    {
        LineClient client;
        std::string error;
        proto::Line req{};
        req.command = static_cast<uint32_t>(cmd);
        if (!client.connect(socket_, error))
            return -1;
        const auto r = client.send(req, error);
        return r ? static_cast<int>(r->status) : -1;
    }
    proto::StatusReply status()
    {
        LineClient client;
        std::string error;
        client.connect(socket_, error);
        return client.status(error).value_or(proto::StatusReply{});
    }
    bool handleWorks(MODEM_HANDLE h)
    {
        return waitUntil([&] { return monitorInt(h, code::kMonHoldEvent) != -999; });
    }

    TestService service_{"lorvex-reconnect"};
    const std::string &socket_ = service_.socket();
    std::vector<MODEM_HANDLE> handles_;
    std::list<MODEM_TRAP_RECORD> records_;
};

// Stopped for less than the library's time limit: a call made off the main thread just takes
// longer, and what the line did meanwhile arrives as it happened.
TEST_F(ReconnectTest, ShortStallLosesNothing)
{
    startService();
    const MODEM_HANDLE h = open({code::kTrapPort});
    kill(service_.service(), SIGSTOP);
    std::thread lineDuringStall([&] { line(LineCmd::PortOpen); }); // waits in the service's socket
    std::thread resume([&] {
        std::this_thread::sleep_for(700ms); // the stall itself
        kill(service_.service(), SIGCONT);
    });
    int32_t answer = 0;
    std::thread query([&] { answer = monitorInt(h, code::kMonHoldEvent); });
    query.join();
    EXPECT_EQ(answer, code::kEventLineIdle) << "answered once the service went on";
    resume.join();
    lineDuringStall.join();
    EXPECT_TRUE(eventArrives({code::kTrapPort, code::kPortOpened}));
}

// On the main thread, where the programs run their windows, a query does not wait for a stopped
// service: it fails within a window's patience, every time, and once the service goes on the same
// handle answers again with its trap armed.
TEST_F(ReconnectTest, MainThreadQueriesDoNotWaitForAStoppedService)
{
    startService();
    const MODEM_HANDLE h = open({code::kTrapPort});
    ASSERT_EQ(monitorInt(h, code::kMonHoldEvent), code::kEventLineIdle);
    kill(service_.service(), SIGSTOP);
    Clock::duration longest{};
    const auto first = Clock::now();
    for (int i = 0; i < 10; ++i) {
        const auto start = Clock::now();
        EXPECT_EQ(monitorInt(h, code::kMonHoldEvent), -999) << "a stopped service answers nothing";
        longest = std::max(longest, Clock::now() - start);
    }
    const auto all = Clock::now() - first;
    kill(service_.service(), SIGCONT);
    // The first query waits 40 ms, the next (the service's test, on a lane of its own) 25 ms, and
    // the rest fail at once: far below the 2 s a call off the main thread waits, whatever the load.
    EXPECT_LT(longest, 1000ms);
    EXPECT_LT(all, 1000ms) << "ten queries together, not ten waits";
    EXPECT_TRUE(handleWorks(h));
    line(LineCmd::PortOpen);
    EXPECT_TRUE(eventArrives({code::kTrapPort, code::kPortOpened})) << "the traps still armed";
    EXPECT_EQ(status().handles, 1u);
}

// Stopped for longer: the call that found it stopped fails after the time limit, and once
// the service goes on the same handle works again with its trap armed.
TEST_F(ReconnectTest, LongStallRecovers)
{
    startService();
    const MODEM_HANDLE h = open({code::kTrapPort});
    kill(service_.service(), SIGSTOP);
    EXPECT_EQ(monitorInt(h, code::kMonHoldEvent), -999) << "a stopped service fails the call, in time";
    kill(service_.service(), SIGCONT);
    EXPECT_TRUE(handleWorks(h));
    line(LineCmd::PortOpen);
    EXPECT_TRUE(eventArrives({code::kTrapPort, code::kPortOpened}));
    EXPECT_EQ(status().handles, 1u) << "the old session's handle is gone, the new one is there";
}

// While the service is away: queries and controls fail at once, new handles are refused,
// a trap armed or a handle closed is remembered and carried out when it is back.
TEST_F(ReconnectTest, CallsWhileReconnecting)
{
    startService();
    const MODEM_HANDLE kept = open({});
    const MODEM_HANDLE closed = ModemOpen(1, onEvent);
    ASSERT_NE(closed, 0u);
    service_.stopService(SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return monitorInt(kept, code::kMonHoldEvent) == -999; }));

    const auto t0 = Clock::now();
    EXPECT_EQ(monitorInt(kept, code::kMonHoldEvent), -999);
    const int32_t accept = code::kAccept;
    EXPECT_EQ(ModemControl(kept, code::kCtlHoldResponse, &accept, 4, nullptr, 0, nullptr), 0);
    EXPECT_EQ(ModemEnum(), 0u);
    EXPECT_EQ(ModemOpen(1, onEvent), 0u);
    EXPECT_LT(Clock::now() - t0, 1s) << "calls during a reconnect do not wait for the service";
    MODEM_TRAP_RECORD record{};
    EXPECT_EQ(ModemSetTrap(kept, code::kTrapPort, 1, &record), 1) << "remembered for when it is back";
    ModemClose(closed);

    restartService();
    EXPECT_TRUE(handleWorks(kept));
    EXPECT_EQ(status().handles, 1u) << "the handle closed meanwhile is not opened again";
    line(LineCmd::PortOpen);
    EXPECT_TRUE(eventArrives({code::kTrapPort, code::kPortOpened})) << "the trap armed meanwhile is armed";
}

// What changed while the service was away reaches the program as events, as a modem would
// have told it: here the restarted modem has no call, so the program hears the line go idle.
TEST_F(ReconnectTest, ChangesWhileAwayArriveAsEvents)
{
    startService();
    const MODEM_HANDLE h = open({code::kTrapHoldEvent, code::kTrapPort, code::kTrapHoldReply});
    line(LineCmd::Dial);
    ASSERT_TRUE(eventArrives({code::kTrapHoldEvent, code::kEventDataCall}));
    restartService();
    EXPECT_TRUE(eventArrives({code::kTrapPort, code::kPortClosed}));
    EXPECT_TRUE(eventArrives({code::kTrapHoldEvent, code::kEventLineIdle}));
    EXPECT_TRUE(handleWorks(h));
    std::lock_guard lock(g_mutex);
    EXPECT_EQ(
        std::count_if(g_events.begin(), g_events.end(), [](Event e) { return e.first == code::kTrapHoldReply; }), 0)
        << "no hold reply was given: none is made up";
}

} // namespace
} // namespace v92::lorvex
