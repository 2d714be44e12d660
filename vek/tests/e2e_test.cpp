// vek beside the simulated modem: the real library, a real lorvexd on a private socket, and
// the line played with lorvexctl. Waits are for the modem's events, never for timers.
#include "e2e_fixture.h"
#include "processes.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using namespace v92::platform::testing;
namespace fs = std::filesystem;
namespace proc = v92::lorvex::proc;

namespace {

fs::path binDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

class EndToEndTest : public VekWithService {
protected:
    EndToEndTest() : VekWithService("vek-e2e") {}
    void SetUp() override
    {
        VekWithService::SetUp();
        // The line runs faster than real time; vek's own clock is not involved. The log is kept
        // for the tests that count what vek asked of the modem.
        ASSERT_TRUE(service->startService({"--time-scale", timeScale})) << "lorvexd did not start";
    }

    // Stops the service, so its whole log is written.
    std::string StopAndReadLog()
    {
        service->stopService();
        return service->log();
    }

    std::string timeScale = "0.2"; // five times faster than real time
};

// The line at half speed, for what vek must see while it lasts: state 12 after an outgoing-call
// request (0.7 s of the modem's time) and a waiting call's decision (20 s). A stored profile keeps
// the dial short (quick connect).
class EndToEndHalfSpeedTest : public EndToEndTest {
protected:
    EndToEndHalfSpeedTest() { timeScale = "0.5"; }

    // Listens to the modem on a handle of the test's own, for what happens before vek starts.
    void Watch()
    {
        {
            std::lock_guard lock(watch.m);
            watch.latest.clear();
        }
        probe = ModemOpen(ModemEnum(), &Watched);
        ASSERT_NE(probe, 0u);
        ModemSetTrap(probe, 41, 1, &trap41);
        ModemSetTrap(probe, 105, 1, &trap105);
    }

    // Waits until the modem has reported `data` for trap `code` on the test's handle.
    bool WaitForEvent(uint32_t code, int32_t data, int timeoutMs)
    {
        std::unique_lock lock(watch.m);
        return watch.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            const auto it = watch.latest.find(code);
            return it != watch.latest.end() && it->second == data;
        });
    }

    void TearDown() override
    {
        if (probe != 0) {
            ModemSetTrap(probe, 41, 0, &trap41);
            ModemSetTrap(probe, 105, 0, &trap105);
            ModemClose(probe);
        }
        EndToEndTest::TearDown();
    }

    struct Latest {
        std::mutex m;
        std::condition_variable changed;
        std::map<uint32_t, int32_t> latest; // by trap code
    };
    static inline Latest watch;

    static void Watched(uint32_t, uint32_t code, const MODEM_EVENT_RECORD *record)
    {
        {
            std::lock_guard lock(watch.m);
            watch.latest[code] = *record->pData;
        }
        watch.changed.notify_all();
    }

    MODEM_HANDLE probe = 0;
    MODEM_TRAP_RECORD trap41{}, trap105{};
};

// Started while the user decides about a waiting call, vek shows the call with its caller and its
// buttons and counts the decision down, without ringing again.
TEST_F(EndToEndHalfSpeedTest, StartedWhileTheUserDecidesShowsTheCall)
{
    Watch();
    ASSERT_EQ(Line({"profile", "store"}), 0);
    ASSERT_EQ(Line({"dial"}), 0);
    ASSERT_TRUE(WaitForEvent(41, 11, 20000)) << "no data call";
    ASSERT_EQ(Line({"call-waiting", "--caller", "Ann Smith 555-0100"}), 0);
    ASSERT_TRUE(WaitForEvent(105, 3, 10000)) << "no decision";

    bool shown = false;
    std::string caller, time;
    std::vector<bool> buttons;
    setModalHook([&](uint32_t hwnd, int) {
        const DialogView view{hwnd};
        shown = ::IsWindowVisible(hwnd) != FALSE;
        caller = view.text(IDC_CALLER);
        for (int id : {IDC_ACCEPT, IDC_REJECT, IDC_DISCONNECT, IDC_OUTGOING})
            buttons.push_back(view.enabled(id));
        advanceClock(1000);
        time = view.text(IDC_TIME);
        pressKey(hwnd, VK_ESCAPE);
    });
    EXPECT_FALSE(theApp.InitInstance());
    EXPECT_TRUE(shown);
    EXPECT_EQ(caller, "Call received from: - Ann Smith 555-0100");
    EXPECT_EQ(buttons, (std::vector<bool>{true, true, true, false})) << "Accept, Reject, Disconnect; no Outgoing Call";
    EXPECT_EQ(time.rfind("Time Remaining:", 0), 0u) << time;
    EXPECT_TRUE(sounds.empty()) << "no second ring";
    EXPECT_TRUE(boxes.empty());
}

// One press of Outgoing Call is one request to the modem, though the poll reads state 12 after it.
TEST_F(EndToEndHalfSpeedTest, OnePressOfOutgoingCallIsOneRequest)
{
    std::vector<std::string> statuses;
    bool held = false;
    setModalHook([&](uint32_t hwnd, int) {
        const DialogView view{hwnd};
        ASSERT_EQ(Line({"profile", "store"}), 0);
        ASSERT_EQ(Line({"dial"}), 0);
        ASSERT_TRUE(pumpUntil([&] { return view.enabled(IDC_OUTGOING); }, 20000)) << "no data call";

        view.click(IDC_OUTGOING);
        for (int second = 0; second < 10; ++second) {
            advanceClock(1000);
            statuses.push_back(view.text(IDC_STATUS));
        }
        held = pumpUntil([&] { return view.text(IDC_ACCEPT) == "R&esume"; }, 10000);
        pressKey(hwnd, VK_ESCAPE);
    });
    EXPECT_FALSE(theApp.InitInstance());
    const std::string log = StopAndReadLog();
    ASSERT_FALSE(statuses.empty()) << "the window never ran: " << ::testing::PrintToString(Boxes());
    EXPECT_EQ(statuses[0], "Outgoing Call Requested") << "the first poll saw the request on its way";
    EXPECT_TRUE(held) << "the remote granted the hold\n" << log;
    EXPECT_EQ(Count(log, "control 7 "), 1u) << log;
    EXPECT_TRUE(boxes.empty());
}

TEST_F(EndToEndTest, WaitingCallAcceptedAndResumed)
{
    std::vector<std::string> steps;
    setModalHook([&](uint32_t hwnd, int) {
        const DialogView view{hwnd};

        ASSERT_EQ(Line({"dial"}), 0);
        ASSERT_TRUE(pumpUntil([&] { return view.enabled(IDC_OUTGOING); }, 20000)) << "no data call";
        steps.push_back("connected");

        ASSERT_EQ(Line({"call-waiting", "--caller", "Ann Smith 555-0100"}), 0);
        ASSERT_TRUE(pumpUntil([&] { return ::IsWindowVisible(hwnd) != FALSE; }, 10000)) << "no pop-up";
        EXPECT_EQ(view.text(IDC_CALLER), "Call received from: - Ann Smith 555-0100");
        ASSERT_TRUE(pumpUntil([&] { return view.enabled(IDC_ACCEPT); }, 10000)) << "no granted hold";
        steps.push_back("offered");

        view.click(IDC_ACCEPT);
        ASSERT_TRUE(pumpUntil([&] { return view.text(IDC_ACCEPT) == "R&esume"; }, 10000)) << "not on hold";
        EXPECT_FALSE(view.enabled(IDC_REJECT));
        steps.push_back("held");

        view.click(IDC_ACCEPT);
        ASSERT_TRUE(pumpUntil([&] { return ::IsWindowVisible(hwnd) == FALSE; }, 10000)) << "not resumed";
        EXPECT_EQ(view.text(IDC_CALLER), "");
        steps.push_back("resumed");

        pressKey(hwnd, VK_ESCAPE);
    });
    EXPECT_FALSE(theApp.InitInstance());
    EXPECT_EQ(steps, (std::vector<std::string>{"connected", "offered", "held", "resumed"}));
    EXPECT_TRUE(boxes.empty());
    ASSERT_FALSE(sounds.empty());
    EXPECT_EQ(sounds[0].name, "VEKRing.wav");
}

// A second vek, started as a user would start it, finds this one running: it brings this one's
// window forward and ends at once.
TEST_F(EndToEndTest, SecondStartBringsTheRunningWindowForward)
{
    bool shown = false;
    int secondExit = -1;
    setModalHook([&](uint32_t hwnd, int) {
        ASSERT_FALSE(::IsWindowVisible(hwnd)) << "hidden to its tray icon";
        const pid_t second = proc::spawn({(binDir() / "vek").string()});
        ASSERT_GT(second, 0);
        int status = 0;
        const bool ended = pumpUntil([&] { return waitpid(second, &status, WNOHANG) == second; }, 20000);
        if (!ended) {
            kill(second, SIGKILL);
            waitpid(second, nullptr, 0);
        }
        ASSERT_TRUE(ended) << "the second vek did not end";
        secondExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        shown = pumpUntil([&] { return ::IsWindowVisible(hwnd) != FALSE; }, 5000);
        pressKey(hwnd, VK_ESCAPE);
    });
    EXPECT_FALSE(theApp.InitInstance());
    EXPECT_EQ(secondExit, 0);
    EXPECT_TRUE(shown) << "the running vek's window came forward";
    EXPECT_TRUE(boxes.empty());
}

TEST_F(EndToEndTest, NoServiceMeansNoModem)
{
    service->stopService();
    EXPECT_FALSE(theApp.InitInstance());
    EXPECT_EQ(Boxes(), std::vector<std::string>{"No Modem Installed or Not compatible version available"});
}

} // namespace
