// The console's window through the faults of what it reads, one table: another program holds the
// write lock of a registry store that is in a rollback journal (where a writer does hold readers
// up), or the modem service is stopped, during a data call. The Quick Connect page goes on ticking, and the window
// answers a message sent to it from another thread within 100 ms, each time, throughout; once the
// fault is gone the page follows the line again. The real library, a real lorvexd.
#include "service_fixture.h"

#include <sqlite3.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

using namespace v92::platform::testing;
namespace proc = v92::lorvex::proc;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

enum class Fault { StoreLockedInARollbackJournal, ServiceStopped };

class KestineFaultTest : public KestineWithService, public ::testing::WithParamInterface<Fault> {
protected:
    void SetUp() override
    {
        KestineWithService::SetUp();
        if (HasFatalFailure())
            return;
        // A data call whose training stored a profile; then the store is taken out of
        // write-ahead-log mode, as another tool can, while nobody has it open.
        ASSERT_EQ(Line({"dial"}), 0);
        ASSERT_TRUE(proc::waitUntil([&] {
            const std::string s = LineSays({"status"});
            return s.find("Connected") != std::string::npos && s.find("profile:     stored") != std::string::npos;
        })) << LineSays({"status"});
        ASSERT_EQ(sqlite3_open((registryDir + "/registry.sqlite").c_str(), &db), SQLITE_OK);
        sqlite3_stmt *mode = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode=DELETE", -1, &mode, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(mode), SQLITE_ROW);
        const std::string now = reinterpret_cast<const char *>(sqlite3_column_text(mode, 0));
        sqlite3_finalize(mode);
        ASSERT_EQ(now, "delete") << "the store is still in write-ahead-log mode";
    }
    void TearDown() override
    {
        if (db)
            sqlite3_close(db);
        KestineWithService::TearDown();
    }

    void StartFault()
    {
        if (GetParam() == Fault::StoreLockedInARollbackJournal)
            ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        else
            ASSERT_EQ(kill(daemon, SIGSTOP), 0);
    }
    void EndFault()
    {
        if (GetParam() == Fault::StoreLockedInARollbackJournal)
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        else
            kill(daemon, SIGCONT);
    }

    // For `length` of real time the page ticks every 50 ms of its clock while another thread sends
    // the sheet one message after another and times each answer. The longest answer.
    Clock::duration LongestAnswerWhileTicking(Clock::duration length, int &answers)
    {
        std::atomic<int> answered{0};
        std::atomic<bool> stop{false}, stopped{false};
        Clock::duration longest{};
        std::thread prober([&] {
            while (!stop) {
                const auto start = Clock::now();
                ::SendMessage(sheet, WM_NULL, 0, 0);
                longest = std::max(longest, Clock::now() - start);
                ++answered;
            }
            stopped = true;
        });
        const auto until = Clock::now() + length;
        while (Clock::now() < until) {
            const int before = answered;
            Tick(50);
            // A message that waited for the tick is answered now.
            pumpUntil([&] { return answered > before; }, 1000);
        }
        stop = true;
        pumpUntil([&] { return stopped.load(); }, 5000); // answers the last message sent
        prober.join();
        answers = answered;
        return longest;
    }

    sqlite3 *db = nullptr;
};

TEST_P(KestineFaultTest, TheWindowAnswersWithin100MsThroughout)
{
    RunConsole([&](HWND) {
        OpenQuickConnect();
        ASSERT_TRUE(Until([&] { return StateText() == "Connected"; })) << StateText();
        const HWND timer = PageItem(QuickConnectPage(), IDC_TIMER_TEXT);

        StartFault();
        // Longer than the library's request limit of 2 s: a stopped service is given up on.
        int answers = 0;
        const Clock::duration longest = LongestAnswerWhileTicking(2500ms, answers);
        EndFault();
        std::printf("longest answer of the window during the fault: %.1f ms, of %d answers\n",
            std::chrono::duration<double, std::milli>(longest).count(), answers);
        EXPECT_LT(longest, 100ms) << "the longest answer of " << answers << ": "
                                  << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms";
        EXPECT_GE(answers, 20) << "the window was asked often enough to tell";

        // The fault gone, the page follows the line again.
        EXPECT_TRUE(Until([&] { return StateText() == "Connected"; })) << StateText();
        const std::string earlier = Text(timer);
        EXPECT_TRUE(Until([&] { return Text(timer) != earlier; })) << "the timer counts again";
    });
}

INSTANTIATE_TEST_SUITE_P(Faults, KestineFaultTest,
    ::testing::Values(Fault::StoreLockedInARollbackJournal, Fault::ServiceStopped), [](const auto &info) {
        return info.param == Fault::ServiceStopped ? std::string("ServiceStopped")
                                                   : std::string("StoreLockedInARollbackJournal");
    });

} // namespace
