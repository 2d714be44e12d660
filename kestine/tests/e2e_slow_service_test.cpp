// The statistics page against a service that answers late, or not at all: the real library, a real
// lorvexd during a data call, and between them a relay that holds answers back. A late answer
// empties its own figure alone, the other figures of the tick are still queried and shown, and a
// stopped service costs a tick about 100 ms at most; once it answers again, every figure shows.
#include "answer_relay.h"
#include "service_fixture.h"

#include <signal.h>

#include <array>
#include <chrono>
#include <cstdio>

using namespace v92::platform::testing;
namespace proc = v92::lorvex::proc;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// The statistics page's figures, in the order the page queries them.
constexpr std::array<int, 10> kFigures{IDC_LOCAL_MSE, IDC_LOCAL_SNR, IDC_LOCAL_RX_POWER, IDC_LOCAL_RX_BITRATE,
    IDC_LOCAL_TX_BITRATE, IDC_REMOTE_MSE, IDC_REMOTE_SNR, IDC_REMOTE_RX_POWER, IDC_REMOTE_RX_BITRATE,
    IDC_REMOTE_TX_BITRATE};

class SlowServiceTest : public KestineWithService {
protected:
    void SetUp() override
    {
        KestineWithService::SetUp();
        if (HasFatalFailure())
            return;
        // A data call: the line's figures are there to be read.
        ASSERT_EQ(Line({"dial"}), 0);
        ASSERT_TRUE(proc::waitUntil([&] { return LineSays({"status"}).find("Connected") != std::string::npos; }))
            << LineSays({"status"});
    }

    // The figures shown empty, by their place in the page's order.
    std::vector<size_t> EmptyFigures()
    {
        std::vector<size_t> empty;
        for (size_t i = 0; i < kFigures.size(); ++i)
            if (Text(PageItem(V42Page(), kFigures[i])).empty())
                empty.push_back(i);
        return empty;
    }

    // A tick of the statistics page; how long it held the window.
    Clock::duration TimedTick()
    {
        const auto start = Clock::now();
        Tick(1000);
        return Clock::now() - start;
    }
};

// A relay that holds back one answer of a tick by 300 ms: only that figure is missing, in each
// tick, wherever the late answer falls; the figures after it are still queried and shown.
TEST_F(SlowServiceTest, OneAnswerLateEmptiesOnlyItsFigure)
{
    proc::AnswerRelay relay(registryDir + "/relay.sock", socket);
    ASSERT_TRUE(relay.listening());
    ::setenv("LORVEX_SOCKET", (registryDir + "/relay.sock").c_str(), 1);
    RunConsole([&](HWND) {
        Tick(1000);
        ASSERT_EQ(EmptyFigures(), std::vector<size_t>{}) << "the figures of a data call";
        for (size_t late : {size_t{0}, size_t{3}, size_t{5}, size_t{9}}) {
            relay.delayOneAnswer(static_cast<int>(late), 300);
            Tick(1000);
            EXPECT_EQ(EmptyFigures(), std::vector<size_t>{late}) << "the answer held back: figure " << late;
            // The late answer comes; the next tick does not wait for it.
            ASSERT_TRUE(pumpUntil([&] { return !relay.holding(); }, 5000));
        }
        Tick(1000);
        EXPECT_EQ(EmptyFigures(), std::vector<size_t>{}) << "every figure once nothing is late";
    });
}

// A service whose every answer comes 5 ms late is slow, not stalled: every figure shows.
TEST_F(SlowServiceTest, EveryAnswerALittleLateShowsEveryFigure)
{
    proc::AnswerRelay relay(registryDir + "/relay.sock", socket);
    ASSERT_TRUE(relay.listening());
    relay.delayEveryAnswer(5);
    ::setenv("LORVEX_SOCKET", (registryDir + "/relay.sock").c_str(), 1);
    RunConsole([&](HWND) {
        for (int tick = 0; tick < 5; ++tick) {
            Tick(1000);
            EXPECT_EQ(EmptyFigures(), std::vector<size_t>{}) << "tick " << tick;
        }
    });
}

// A stopped service: the first tick waits for it a little, every later one not at all, and each
// leaves the figures empty; once the service goes on (within the library's 2 s), the next tick
// shows every figure again.
TEST_F(SlowServiceTest, AStoppedServiceCostsATickAtMostAbout100Ms)
{
    RunConsole([&](HWND) {
        Tick(1000);
        ASSERT_EQ(EmptyFigures(), std::vector<size_t>{});
        ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
        Clock::duration longest{};
        for (int tick = 0; tick < 8; ++tick) {
            longest = std::max(longest, TimedTick());
            EXPECT_EQ(EmptyFigures().size(), kFigures.size()) << "tick " << tick;
        }
        ::kill(daemon, SIGCONT);
        std::printf("longest tick with the service stopped: %.1f ms\n",
            std::chrono::duration<double, std::milli>(longest).count());
        EXPECT_LT(longest, 100ms);
        EXPECT_TRUE(Until([&] { return EmptyFigures().empty(); })) << "every figure once the service answers";
    });
}

} // namespace
