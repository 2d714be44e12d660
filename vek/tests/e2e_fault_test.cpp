// vek beside the simulated modem through the modem service's faults, one table: during a
// data call lorvexd is killed and started again, stopped and continued, or its registry
// store is locked by another program for five seconds. Afterwards a waiting call still pops
// the window up, as before. The real library, a real lorvexd, the line played by lorvexctl.
#include "e2e_fixture.h"

#include <sqlite3.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

using namespace v92::platform::testing;
using Clock = std::chrono::steady_clock;

namespace {

// Lets the window thread go on for a while: the length of a fault, not a check.
void pumpFor(std::chrono::milliseconds length)
{
    const auto until = Clock::now() + length;
    pumpUntil([&] { return Clock::now() >= until; }, static_cast<int>(length.count()) + 1000);
}

enum class Fault { KilledAndRestarted, StoppedAndContinued, StoreLockedFiveSeconds };

class FaultEndToEndTest : public VekWithService, public ::testing::WithParamInterface<Fault> {
protected:
    FaultEndToEndTest() : VekWithService("vek-fault") {}
    void SetUp() override
    {
        VekWithService::SetUp();
        startService();
    }
    void TearDown() override
    {
        if (db)
            sqlite3_close(db);
        VekWithService::TearDown();
    }
    void startService()
    {
        // The line runs five times faster than real time; vek's own clock is not involved.
        ASSERT_TRUE(service->startService({"--time-scale", "0.2", "--quiet"})) << "lorvexd did not start";
    }

    sqlite3 *db = nullptr;
};

TEST_P(FaultEndToEndTest, WaitingCallStillPopsUpTheWindow)
{
    std::vector<std::string> steps;
    setModalHook([&](uint32_t hwnd, int) {
        const DialogView view{hwnd};
        auto dataCall = [&] { return pumpUntil([&] { return view.enabled(IDC_OUTGOING); }, 20000); };
        auto lineIdle = [&] { return pumpUntil([&] { return !view.enabled(IDC_OUTGOING); }, 20000); };

        ASSERT_EQ(Line({"dial"}), 0);
        ASSERT_TRUE(dataCall()) << "no data call";
        steps.push_back("connected");

        switch (GetParam()) {
        case Fault::KilledAndRestarted:
            service->stopService(SIGKILL);
            startService();
            // The restarted modem has no call: vek hears the line go idle, and a new call is made.
            ASSERT_TRUE(lineIdle()) << "vek did not hear the line go idle";
            ASSERT_EQ(Line({"dial"}), 0);
            ASSERT_TRUE(dataCall()) << "no data call with the restarted service";
            break;
        case Fault::StoppedAndContinued:
            kill(service->service(), SIGSTOP);
            // vek's once-a-second poll finds the service stopped: longer than the library waits.
            advanceClock(1000);
            pumpFor(std::chrono::milliseconds(3000));
            kill(service->service(), SIGCONT);
            ASSERT_TRUE(dataCall());
            break;
        case Fault::StoreLockedFiveSeconds: {
            const auto lockedAt = Clock::now();
            ASSERT_EQ(sqlite3_open(service->store().c_str(), &db), SQLITE_OK);
            sqlite3_busy_timeout(db, 5000); // the service may be storing the profile of the first call
            ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
            // The modem goes on meanwhile: a new call reads the store and connects.
            ASSERT_EQ(Line({"hangup"}), 0);
            ASSERT_TRUE(lineIdle());
            ASSERT_EQ(Line({"dial"}), 0);
            ASSERT_TRUE(dataCall()) << "no data call while the store is locked";
            EXPECT_LT(Clock::now() - lockedAt, std::chrono::seconds(5)) << "the call waited for the store";
            pumpFor(std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::seconds(5) - (Clock::now() - lockedAt)));
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            break;
        }
        }
        steps.push_back("through the fault");

        ASSERT_EQ(Line({"call-waiting", "--caller", "Ann Smith 555-0100"}), 0);
        ASSERT_TRUE(pumpUntil([&] { return ::IsWindowVisible(hwnd) != FALSE; }, 10000)) << "no pop-up";
        EXPECT_EQ(view.text(IDC_CALLER), "Call received from: - Ann Smith 555-0100");
        ASSERT_TRUE(pumpUntil([&] { return view.enabled(IDC_ACCEPT); }, 10000)) << "no granted hold";
        steps.push_back("popped up");
        pressKey(hwnd, VK_ESCAPE);
    });
    EXPECT_FALSE(theApp.InitInstance());
    EXPECT_EQ(steps, (std::vector<std::string>{"connected", "through the fault", "popped up"}));
    EXPECT_TRUE(Boxes().empty()) << Boxes().front();
    ASSERT_FALSE(sounds.empty());
    EXPECT_EQ(sounds.back().name, "VEKRing.wav");
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultEndToEndTest,
    ::testing::Values(Fault::KilledAndRestarted, Fault::StoppedAndContinued, Fault::StoreLockedFiveSeconds),
    [](const auto &info) {
        switch (info.param) {
        case Fault::KilledAndRestarted:
            return std::string("KilledAndRestarted");
        case Fault::StoppedAndContinued:
            return std::string("StoppedAndContinued");
        case Fault::StoreLockedFiveSeconds:
            return std::string("StoreLockedFiveSeconds");
        }
        return std::string();
    });

} // namespace
