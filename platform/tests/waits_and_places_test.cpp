// Waits that sleep until something happens, and where message boxes and windows open.
#include "modal_driver.h"
#include "responders.h"
#include "seams.h"
#include "test_dialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

using namespace v92::platform::testing;

namespace {

double threadCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

TEST(PumpUntilTest, SleepsUntilAnotherThreadsFlagIsSetAndThenReturns)
{
    std::atomic<bool> set{false};
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        set = true;
    });
    const double before = threadCpuMs();
    const bool seen = pumpUntil([&] { return set.load(); }, 10000);
    const double used = threadCpuMs() - before;
    other.join();
    EXPECT_TRUE(seen);
    // A wait that spun would use the whole 300 ms of the thread's time; one that sleeps uses little.
    EXPECT_LT(used, 100.0) << "the wait did not sleep";
}

TEST(PumpUntilTest, GivesUpAtItsDeadline)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(pumpUntil([] { return false; }, 150));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_TRUE(pumpUntil([] { return true; }, 0)) << "a condition that holds needs no wait";
}

constexpr int IDD_TEST_CENTRED = 9002;

std::pair<int, int> centreOf(const ShownMessageBox &box) { return {box.x + box.width / 2, box.y + box.height / 2}; }

std::pair<int, int> centreOf(HWND hwnd)
{
    RECT r{};
    ::GetWindowRect(hwnd, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

std::pair<int, int> screenCentre()
{
    const auto area = screenWorkArea();
    return {area[0] + area[2] / 2, area[1] + area[3] / 2};
}

// Boxes of this user's programs that are up at once cascade down and right from where they belong,
// one step per box: the step from `place` (0 for none).
int cascadeStep(std::pair<int, int> shown, std::pair<int, int> place)
{
    const int dx = shown.first - place.first, dy = shown.second - place.second;
    EXPECT_NEAR(dx, dy, 2) << "the cascade goes down and right alike";
    return (dx + 1) / 32;
}

TEST(MessageBoxPlaceTest, ABoxWithoutOwnerOpensInTheMiddleOfTheScreen)
{
    std::vector<ShownMessageBox> shown;
    Scoped watch(setMessageBoxWatcher, [&](const ShownMessageBox &box) { shown.push_back(box); });
    EXPECT_EQ(::MessageBoxA(0, "No modem", "vek", MB_OK), IDOK);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "vek") << "the caption as given, nothing appended";
    EXPECT_EQ(shown[0].text, "No modem");
    const auto [cx, cy] = centreOf(shown[0]);
    const int step = cascadeStep({cx, cy}, screenCentre());
    EXPECT_GE(step, 0);
}

TEST(MessageBoxPlaceTest, ABoxOpensOverTheWindowThatOwnsIt)
{
    RecordingDlg owner;
    ASSERT_TRUE(owner.Create(IDD_TEST, nullptr));
    ::ShowWindow(owner.m_hWnd, SW_SHOWNORMAL);
    ::MoveWindow(owner.m_hWnd, 40, 50, 300, 200, TRUE);
    std::vector<ShownMessageBox> shown;
    Scoped watch(setMessageBoxWatcher, [&](const ShownMessageBox &box) { shown.push_back(box); });
    owner.MessageBox("Unable to Get Modem Handle", "kestine", MB_OK);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].owner, owner.m_hWnd);
    EXPECT_GE(cascadeStep(centreOf(shown[0]), centreOf(owner.m_hWnd)), 0);
    owner.DestroyWindow();
}

// Over a small window in the screen's corner a wider box or dialog would reach past the screen's
// edge: it stays whole on the screen, as near its owner's middle as that allows.
TEST(MessageBoxPlaceTest, OverAWindowInTheScreensCornerABoxStaysOnTheScreen)
{
    RecordingDlg owner;
    ASSERT_TRUE(owner.Create(IDD_TEST, nullptr));
    ::ShowWindow(owner.m_hWnd, SW_SHOWNORMAL);
    ::MoveWindow(owner.m_hWnd, 0, 0, 180, 130, TRUE);
    std::vector<ShownMessageBox> shown;
    Scoped watch(setMessageBoxWatcher, [&](const ShownMessageBox &box) { shown.push_back(box); });
    owner.MessageBox("Control Not Accepted By Modem, a text wider than its owner", "vek", MB_OK);
    ASSERT_EQ(shown.size(), 1u);
    const auto area = screenWorkArea();
    RECT ownerRect{};
    ::GetWindowRect(owner.m_hWnd, &ownerRect);
    ASSERT_GT(shown[0].width, ownerRect.right - ownerRect.left) << "wider than its owner";
    EXPECT_EQ(shown[0].x, area[0]) << "its left edge on the screen's";
    EXPECT_GE(shown[0].y, area[1]);

    constexpr int IDD_TEST_LARGE = 9004; // larger than its owner both ways
    v92::platform::registerDialog(
        {IDD_TEST_LARGE, 0, 0, 200, 160, "About", "MS Sans Serif", 8, WS_POPUP | WS_CAPTION | DS_CENTER, 0, 0, {}});
    CDialog about(IDD_TEST_LARGE);
    ASSERT_TRUE(about.Create(IDD_TEST_LARGE, &owner));
    RECT r{};
    ::GetWindowRect(about.m_hWnd, &r);
    EXPECT_EQ(r.left, area[0]);
    EXPECT_EQ(r.top, area[1]);
    about.DestroyWindow();
    owner.DestroyWindow();
}

TEST(MessageBoxPlaceTest, BoxesUpAtOnceNeverCoverEachOtherAndAClosedBoxFreesItsPlace)
{
    // The second box opens while the first shows, as another program's would.
    std::vector<ShownMessageBox> shown;
    Scoped watch(setMessageBoxWatcher, [&](const ShownMessageBox &box) {
        shown.push_back(box);
        if (shown.size() == 1)
            ::MessageBoxA(0, "No Modem Installed or Not compatible version available", "kestine", MB_OK);
    });
    ::MessageBoxA(0, "No Modem Installed or Not compatible version available", "vek", MB_OK);
    ASSERT_EQ(shown.size(), 2u);
    const int first = cascadeStep(centreOf(shown[0]), screenCentre());
    const int second = cascadeStep(centreOf(shown[1]), screenCentre());
    EXPECT_GT(second, first) << "the box on top sits lower and to the right";
    EXPECT_NE(std::make_pair(shown[0].x, shown[0].y), std::make_pair(shown[1].x, shown[1].y));

    ::MessageBoxA(0, "again", "vek", MB_OK);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(cascadeStep(centreOf(shown[2]), screenCentre()), first) << "the first place is free again";
}

constexpr int IDD_TEST_PLACED = 9003;

struct PlaceCase {
    const char *name;
    int x, y;      // the template's place, in dialog units
    DWORD style;   // beside a pop-up's caption
    bool owned;    // by a window at (40, 50)
    int left, top; // where its window opens, in pixels
};

class TemplatePlaceTest : public ::testing::TestWithParam<PlaceCase> {};

// A template's place is taken as it stands: on the screen for an absolutely aligned dialog (vek's
// window at 0, 0 sits in the screen's corner), else from its owner's corner (the screen's when it
// has none); each in its template's size.
TEST_P(TemplatePlaceTest, ADialogOpensWhereItsTemplateSays)
{
    const PlaceCase &c = GetParam();
    v92::platform::registerDialog(
        {IDD_TEST_PLACED, c.x, c.y, 120, 80, "Placed", "MS Sans Serif", 8, WS_POPUP | WS_CAPTION | c.style, 0, 0, {}});
    RecordingDlg owner;
    ASSERT_TRUE(owner.Create(IDD_TEST, nullptr));
    ::MoveWindow(owner.m_hWnd, 40, 50, 300, 200, TRUE);
    ::ShowWindow(owner.m_hWnd, SW_SHOWNORMAL);
    POINT origin{0, 0};
    ::ScreenToClient(owner.m_hWnd, &origin); // the screen's corner from the owner's: minus its corner

    CDialog dlg(IDD_TEST_PLACED);
    ASSERT_TRUE(dlg.Create(IDD_TEST_PLACED, c.owned ? &owner : nullptr));
    ::ShowWindow(dlg.m_hWnd, SW_SHOWNORMAL);
    RECT r{};
    ::GetWindowRect(dlg.m_hWnd, &r);
    const bool fromOwner = c.owned && !(c.style & DS_ABSALIGN);
    EXPECT_EQ(r.left, c.left + (fromOwner ? -origin.x : 0));
    EXPECT_EQ(r.top, c.top + (fromOwner ? -origin.y : 0));
    RECT client{};
    ::GetClientRect(dlg.m_hWnd, &client);
    EXPECT_EQ(client.right, 180) << "120 dialog units at 6 pixels per 4";
    EXPECT_EQ(client.bottom, 130) << "80 dialog units at 13 pixels per 8";
    dlg.DestroyWindow();
    owner.DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(Places, TemplatePlaceTest,
    ::testing::Values(PlaceCase{"AbsoluteAtTheScreensCorner", 0, 0, DS_ABSALIGN, false, 0, 0},
        PlaceCase{"AbsoluteOwnedStillOnTheScreen", 0, 0, DS_ABSALIGN, true, 0, 0},
        PlaceCase{"AbsoluteInsideTheScreen", 20, 16, DS_ABSALIGN, false, 30, 26},
        PlaceCase{"UnownedFromTheScreensCorner", 0, 0, 0, false, 0, 0},
        PlaceCase{"OwnedFromItsOwnersCorner", 8, 8, 0, true, 12, 13}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WindowPlaceTest, ACentredDialogOpensOverItsOwnerWhileTheOwnerShows)
{
    v92::platform::registerDialog(
        {IDD_TEST_CENTRED, 0, 0, 60, 40, "About", "MS Sans Serif", 8, WS_POPUP | WS_CAPTION | DS_CENTER, 0, 0, {}});
    RecordingDlg owner;
    ASSERT_TRUE(owner.Create(IDD_TEST, nullptr));
    ::ShowWindow(owner.m_hWnd, SW_SHOWNORMAL);
    ::MoveWindow(owner.m_hWnd, 30, 20, 240, 180, TRUE);
    CDialog about(IDD_TEST_CENTRED);
    ASSERT_TRUE(about.Create(IDD_TEST_CENTRED, &owner));
    const auto [ax, ay] = centreOf(about.m_hWnd);
    const auto [ox, oy] = centreOf(owner.m_hWnd);
    EXPECT_NEAR(ax, ox, 2);
    EXPECT_NEAR(ay, oy, 2);
    about.DestroyWindow();

    ::ShowWindow(owner.m_hWnd, SW_HIDE); // a hidden owner: the middle of the screen
    CDialog again(IDD_TEST_CENTRED);
    ASSERT_TRUE(again.Create(IDD_TEST_CENTRED, &owner));
    const auto [gx, gy] = centreOf(again.m_hWnd);
    const auto [sx, sy] = screenCentre();
    EXPECT_NEAR(gx, sx, 2);
    EXPECT_NEAR(gy, sy, 2);
    again.DestroyWindow();
    owner.DestroyWindow();
}

} // namespace
