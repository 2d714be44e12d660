// Messages and timers: synchronous sends across threads, queued posts, and the manual clock.
#include "manual_clock.h"
#include "modal_driver.h"
#include "test_dialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace v92::platform::testing;

namespace {

class MessagesTest : public ::testing::Test {
protected:
    // The manual clock is switched on before Create, so timers only move with advanceClock.
    void SetUp() override
    {
        useManualClock();
        ASSERT_TRUE(dlg.Create(IDD_TEST));
    }
    RecordingDlg dlg;
};

// Notes, as it handles a message, whether the sender had already gone on.
class WaitingDlg : public RecordingDlg {
public:
    // Written on the sender thread and read by the handler on the window thread, hence atomic.
    std::atomic<bool> senderReturned{false};
    // Starts true, so the later EXPECT_FALSE passes only if the handler ran and found the sender
    // still waiting.
    bool senderReturnedWhileHandled = true;
    std::thread::id handledOn;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_APP + 5) {
            senderReturnedWhileHandled = senderReturned.load();
            handledOn = std::this_thread::get_id();
        }
        return RecordingDlg::WindowProc(message, wParam, lParam);
    }
};

TEST(SendMessageTest, FromAnotherThreadReturnsAfterTheHandlerRanOnTheWindowThread)
{
    WaitingDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST));
    // pumpUntil runs the message loop on this thread until the sender's flag is set; the handler
    // runs in that loop, and only then does the sender return.
    std::thread sender([&] {
        ::SendMessage(dlg.m_hWnd, WM_APP + 5, 42, 0);
        dlg.senderReturned = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return dlg.senderReturned.load(); }));
    sender.join();
    ASSERT_EQ(dlg.seen.size(), 1u);
    EXPECT_EQ(dlg.seen[0], std::make_pair(WM_APP + 5, WPARAM{42}));
    EXPECT_FALSE(dlg.senderReturnedWhileHandled);
    EXPECT_EQ(dlg.handledOn, std::this_thread::get_id());
}

TEST_F(MessagesTest, PostQueuesUntilTheLoopRuns)
{
    ::PostMessage(dlg.m_hWnd, WM_APP + 1, 1, 0);
    // Posting returns before the handler runs; processPending lets it run.
    EXPECT_TRUE(dlg.seen.empty());
    processPending();
    ASSERT_EQ(dlg.seen.size(), 1u);
    EXPECT_EQ(dlg.seen[0].first, WM_APP + 1);
}

TEST_F(MessagesTest, MessagesToAGoneWindowDoNothing)
{
    const HWND h = dlg.m_hWnd;
    dlg.DestroyWindow();
    // DestroyWindow clears m_hWnd; the old handle h then fails IsWindow, SendMessage returns 0 and
    // SetTimer refuses with 0.
    EXPECT_EQ(dlg.m_hWnd, 0u);
    EXPECT_FALSE(::IsWindow(h));
    EXPECT_EQ(::SendMessage(h, WM_APP + 1, 0, 0), 0);
    EXPECT_EQ(::SetTimer(h, 1, 1000, nullptr), 0u);
}

TEST_F(MessagesTest, ManualClockFiresDueTicksInOrder)
{
    ::SetTimer(dlg.m_hWnd, 1, 1000, nullptr);
    ::SetTimer(dlg.m_hWnd, 2, 500, nullptr);
    ::SetTimer(dlg.m_hWnd, 3, 1000, nullptr);
    advanceClock(999);
    ASSERT_EQ(dlg.seen.size(), 1u) << "only the 500 ms timer";
    // 999 + 1001 brings the clock to 2000, so the ticks at 1000, 1500 and 2000 follow.
    advanceClock(1001);
    std::vector<WPARAM> ids;
    for (auto &[msg, id] : dlg.seen)
        ids.push_back(id);
    // 500: 2; 1000: 2, then 1 and 3 in the order they were set (2 was due at 1000 too,
    // but it was set after 1); 1500: 2; 2000: 1, 2, 3 by the same rule.
    EXPECT_EQ(ids, (std::vector<WPARAM>{2, 1, 2, 3, 2, 1, 2, 3}));
}

TEST_F(MessagesTest, SettingAnIdAgainReplacesItAndKillStopsIt)
{
    ::SetTimer(dlg.m_hWnd, 1, 1000, nullptr);
    // Set at 0, then set again at 600 so due at 1600: nothing by 1200, one tick at 1600.
    advanceClock(600);
    ::SetTimer(dlg.m_hWnd, 1, 1000, nullptr); // starts over
    advanceClock(600);
    EXPECT_TRUE(dlg.seen.empty());
    advanceClock(400);
    EXPECT_EQ(dlg.seen.size(), 1u);
    // Setting the id again kept one timer, not two.
    EXPECT_EQ(timerCount(dlg.m_hWnd), 1);
    // KillTimer succeeds once; the second call finds no such timer.
    EXPECT_TRUE(::KillTimer(dlg.m_hWnd, 1));
    EXPECT_FALSE(::KillTimer(dlg.m_hWnd, 1));
    advanceClock(5000);
    EXPECT_EQ(dlg.seen.size(), 1u);
}

// A handler that kills its own timer and starts another sees the schedule it made.
class SelfStoppingDlg : public RecordingDlg {
public:
    // When timer 1 fires, the handler replaces it with timer 2 at 300 ms, before the tick is
    // recorded.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_TIMER && wParam == 1) {
            ::KillTimer(m_hWnd, 1);
            ::SetTimer(m_hWnd, 2, 300, nullptr);
        }
        return RecordingDlg::WindowProc(message, wParam, lParam);
    }
};

TEST(ManualClock, HandlersMaySetAndKillTimersWhileTheClockMoves)
{
    useManualClock();
    SelfStoppingDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST));
    ::SetTimer(dlg.m_hWnd, 1, 1000, nullptr);
    advanceClock(2000);
    std::vector<WPARAM> ids;
    for (auto &[msg, id] : dlg.seen)
        ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<WPARAM>{1, 2, 2, 2})); // 1000; then 1300, 1600, 1900
}

} // namespace
