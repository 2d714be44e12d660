// The Quick Connect page: its connection state, its connect timer, the clearing of the stored
// profile at once or when the port opens, the port event that arrives on the library's thread, and
// its colours as a person sees them.
#include "fixture.h"

#include <optional>

using namespace v92::platform::testing;

namespace {

// The exact texts of the two boxes the clearing can show; tests compare whole strings, so these
// must match the page's wording letter for letter.
const char *const DELETED = "QC Profile succesfully deleted";
const char *const DEFERRED = "Your request will be performed when the port is opened";

// One state query: the state and result the fake library answers to query 3001, and the text the
// page must show once the one-second tick has run.
struct StateCase {
    const char *name;
    int32_t state;
    int32_t result;
    const char *text;
};

// Lets gtest name a failing case by its name alone rather than dumping its fields.
void PrintTo(const StateCase &c, std::ostream *os) { *os << c.name; }

class StateTextTest : public KestineTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(StateTextTest, ShowsTheConnectionStateOnceASecond)
{
    const StateCase &c = GetParam();
    RunConsole([&](HWND) {
        CQuickConnectPage *page = OpenQuickConnect();
        const HWND state = PageItem(page, IDC_STATE_TEXT);
        ::SetWindowTextA(state, "before");
        v92::fake_modem::setMonitor(3001, c.state, c.result);
        v92::fake_modem::clearCalls();
        // 950 ms falls short of the one-second timer, so the text must still stand; the next 50 ms
        // completes the second.
        Tick(950);
        EXPECT_EQ(Text(state), "before") << "not before the second is up";
        Tick(50);
        EXPECT_EQ(Text(state), c.text);
        auto queries = v92::fake_modem::calls("Monitor");
        // Other timers query other codes; only the state queries matter here, and exactly one must
        // fall in the second.
        std::erase_if(queries, [](const auto &q) { return q.code != 3001; });
        ASSERT_EQ(queries.size(), 1u);
        EXPECT_EQ(queries[0].outSize, 4u);
        EXPECT_EQ(queries[0].handle, 101u) << "the page's own privileged handle";
    });
}

// States 11 and -1 lie outside the page's table and give an empty text; any result other than 1
// shows "Port Closed" whatever the state, as the last two cases with state 6 show.
INSTANTIATE_TEST_SUITE_P(States, StateTextTest,
    ::testing::Values(StateCase{"Connected", 6, 1, "Connected"}, StateCase{"Uninitialising", 0, 1, "Unitializing"},
        StateCase{"Idle", 1, 1, "Idle"}, StateCase{"V8bis", 4, 1, "V8Bis HandShake"},
        StateCase{"Redial", 10, 1, "Redial"}, StateCase{"BeyondTheTable", 11, 1, ""}, StateCase{"Negative", -1, 1, ""},
        StateCase{"QueryFailed", 6, 0, "Port Closed"}, StateCase{"OtherResult", 6, 2, "Port Closed"}),
    [](const auto &info) { return std::string(info.param.name); });

struct TimerCase {
    const char *name;
    // The time the fake library reports for query 3034, with the result it returns alongside.
    std::optional<uint32_t> milliseconds; // none: the query fails
    int32_t result;
    const char *text;
};

void PrintTo(const TimerCase &c, std::ostream *os) { *os << c.name; }

class TimerTextTest : public KestineTest, public ::testing::WithParamInterface<TimerCase> {};

TEST_P(TimerTextTest, ShowsSecondsAndHundredthsTwentyTimesASecond)
{
    const TimerCase &c = GetParam();
    RunConsole([&](HWND) {
        CQuickConnectPage *page = OpenQuickConnect();
        const HWND timer = PageItem(page, IDC_TIMER_TEXT);
        EXPECT_EQ(Text(timer), "00:00");
        // 1234 ms shows as 01:23: 1 whole second and 23 hundredths, each padded to two digits;
        // this also gives the later cases a last time to keep.
        v92::fake_modem::setMonitor(3034, 1234);
        Tick(50);
        EXPECT_EQ(Text(timer), "01:23");
        if (c.milliseconds)
            v92::fake_modem::setMonitor(3034, static_cast<int32_t>(*c.milliseconds), c.result);
        else
            v92::fake_modem::failMonitor(3034);
        Tick(50);
        EXPECT_EQ(Text(timer), c.text);
    });
}

// 65432 ms is 65 s and 43 hundredths with the 2 ms dropped; 123456 widens the seconds to three
// digits; zero or a failed query leaves 01:23; 0xFFFFFFFF ms is 4294967 s and 295 ms, so 29
// hundredths, which shows the value is read unsigned.
INSTANTIATE_TEST_SUITE_P(Times, TimerTextTest,
    ::testing::Values(TimerCase{"Minute", 65432, 1, "65:43"}, TimerCase{"BeyondHundredSeconds", 123456, 1, "123:45"},
        TimerCase{"FiveMilliseconds", 5, 1, "00:00"}, TimerCase{"ZeroKeepsTheLastTime", 0, 1, "01:23"},
        TimerCase{"FailedQueryKeepsTheLastTime", std::nullopt, 0, "01:23"},
        TimerCase{"AnyNonZeroResultIsATime", 65432, 2, "65:43"},
        TimerCase{"LargestTime", 0xFFFFFFFFu, 1, "4294967:29"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(KestineTest, ResetShowsZeroUntilTheNextTick)
{
    v92::fake_modem::setMonitor(3034, 65432);
    RunConsole([&](HWND) {
        CQuickConnectPage *page = OpenQuickConnect();
        Tick(50);
        const HWND timer = PageItem(page, IDC_TIMER_TEXT);
        EXPECT_EQ(Text(timer), "65:43");
        EXPECT_TRUE(clickButton(PageItem(page, IDC_RESET)));
        // Reset changes only the text; it does not stop the library's clock.
        EXPECT_EQ(Text(timer), "00:00");
        // The next 50 ms tick reads the library's time again and brings 65:43 back.
        Tick(50);
        EXPECT_EQ(Text(timer), "65:43");
    });
}

TEST_F(KestineTest, WithoutAHandleTheTimersRunAndDoNothing)
{
    // A zero privilege handle makes opening the page show the handle box, yet the page is still
    // created.
    v92::fake_modem::setPrivilegeHandle(0);
    v92::fake_modem::setMonitor(3001, 6);
    v92::fake_modem::setMonitor(3034, 65432);
    RunConsole([&](HWND) {
        CQuickConnectPage *page = OpenQuickConnect();
        EXPECT_EQ(Boxes().back(), "Unable to Get Modem Handle");
        EXPECT_TRUE(timerIsSet(page->m_hWnd, 1));
        EXPECT_TRUE(timerIsSet(page->m_hWnd, 2));
        v92::fake_modem::clearCalls();
        // Two seconds cover both timers several times over, so any query they made would be
        // recorded.
        Tick(2000);
        EXPECT_EQ(Text(PageItem(page, IDC_STATE_TEXT)), "");
        EXPECT_EQ(Text(PageItem(page, IDC_TIMER_TEXT)), "00:00");
        auto monitors = v92::fake_modem::calls("Monitor");
        // Calls under other handles come from elsewhere in the console; only a call made with the
        // zero handle would mean the page asked.
        std::erase_if(monitors, [](const auto &q) { return q.handle != 0; });
        EXPECT_TRUE(monitors.empty()) << "nothing is asked with no handle";
    });
}

// Paints white over the plot, so an erase shows.
void Whiten(CStatic &plot)
{
    CDC *dc = plot.GetDC();
    RECT rc{};
    plot.GetClientRect(&rc);
    dc->FillSolidRect(&rc, RGB(255, 255, 255));
    plot.ReleaseDC(dc);
}

bool PlotErased(CQuickConnectPage *page)
{
    // Only three pixels are checked, the centre and two opposite corners; all three black counts
    // as erased.
    RECT rc{};
    page->m_plotArea.GetClientRect(&rc);
    return shownPixel(page->m_plotArea.m_hWnd, rc.right / 2, rc.bottom / 2) == 0x000000 &&
        shownPixel(page->m_plotArea.m_hWnd, 0, 0) == 0x000000 &&
        shownPixel(page->m_plotArea.m_hWnd, rc.right - 1, rc.bottom - 1) == 0x000000;
}

struct ClearCase {
    const char *name;
    // The result the fake library returns to control 3006 when the button is pressed.
    int32_t result;
    // The page's pending flag as set before the click; pendingAfter is the flag the click must
    // leave.
    int32_t pendingBefore;
    std::vector<std::string> boxes;
    int32_t pendingAfter;
    bool erasedBeforeTheMessage; // the success message comes first; the promise after the erase
};

void PrintTo(const ClearCase &c, std::ostream *os) { *os << c.name; }

class ClearProfileTest : public KestineTest, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(ClearProfileTest, ErasesThePlotThenSaysWhatHappened)
{
    const ClearCase &c = GetParam();
    RunConsole([&](HWND) {
        CQuickConnectPage *page = OpenQuickConnect();
        v92::fake_modem::setControlResult(3006, c.result);
        // Set directly, so each case starts from a known flag whatever earlier clicks did.
        page->m_bClearPending = c.pendingBefore;
        // White first, because the plot is black already and an erase would otherwise not show.
        Whiten(page->m_plotArea);
        ASSERT_FALSE(PlotErased(page));
        boxes.clear();
        std::vector<bool> erasedAtBox;
        // Records, at the moment each box appears, whether the plot had been erased yet; this
        // gives the order of erase and message.
        Scoped seam(setMessageBoxResponder, [&](const MessageBoxCall &call) {
            boxes.push_back(call);
            erasedAtBox.push_back(PlotErased(page));
            return IDOK;
        });
        v92::fake_modem::clearCalls();
        EXPECT_TRUE(clickButton(PageItem(page, IDC_CLEAR_PROFILE)));
        EXPECT_EQ(Boxes(), c.boxes);
        for (bool erased : erasedAtBox)
            EXPECT_EQ(erased, c.erasedBeforeTheMessage);
        EXPECT_TRUE(PlotErased(page));
        EXPECT_EQ(page->m_bClearPending, c.pendingAfter);
        // Exactly one control call with no input, made under the page's handle 101, whatever the
        // result.
        const auto controls = v92::fake_modem::calls("Control");
        ASSERT_EQ(controls.size(), 1u);
        EXPECT_EQ(controls[0].code, 3006u);
        EXPECT_EQ(controls[0].handle, 101u);
        EXPECT_FALSE(controls[0].hasIn);
        // The two boxes are told apart by text: the success box carries the exclamation icon,
        // while the deferral box has no icon and is owned by the page's window.
        if (!boxes.empty() && boxes[0].text == DELETED) {
            EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONEXCLAMATION) << "the application's box";
        } else if (!boxes.empty()) {
            EXPECT_EQ(boxes[0].type & MB_ICONMASK, 0u) << "the page's own box";
            EXPECT_EQ(boxes[0].owner, page->m_hWnd);
        }
    });
}

// Result 1 clears the flag and says so before erasing; 0 sets the flag, erases, then promises; any
// other result shows nothing and leaves the flag as it was.
INSTANTIATE_TEST_SUITE_P(Results, ClearProfileTest,
    ::testing::Values(ClearCase{"Accepted", 1, 1, {DELETED}, 0, false}, ClearCase{"Refused", 0, 0, {DEFERRED}, 1, true},
        ClearCase{"OtherResultChangesNothingPending", 2, 1, {}, 1, true},
        ClearCase{"OtherResultWithNothingPending", 2, 0, {}, 0, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(KestineTest, WithoutAHandleClearProfileSaysSoInsteadOfPromising)
{
    // With no handle, the click must show the handle box rather than promise a clearing later.
    v92::fake_modem::setPrivilegeHandle(0);
    RunConsole([&](HWND) {
        CQuickConnectPage *page = OpenQuickConnect();
        boxes.clear();
        EXPECT_TRUE(clickButton(PageItem(page, IDC_CLEAR_PROFILE)));
        EXPECT_EQ(Boxes(), std::vector<std::string>{"Unable to Get Modem Handle"});
        EXPECT_EQ(page->m_bClearPending, 0) << "no port event could ever carry it out";
    });
}

TEST_F(KestineTest, APendingClearingRunsWhenThePortOpensAndARefusalAgainIsSilent)
{
    RunConsole([&](HWND) {
        CQuickConnectPage *page = OpenQuickConnect();
        // The fake library refuses control 3006 unless told otherwise, so the first click leaves
        // the clearing pending.
        EXPECT_TRUE(clickButton(PageItem(page, IDC_CLEAR_PROFILE))); // refused: pending
        ASSERT_EQ(page->m_bClearPending, 1);
        boxes.clear();
        v92::fake_modem::clearCalls();

        // Event 109 with data 1 is the port closing; data 0 is the port opening, which alone runs
        // a pending clearing.
        Fire(109, 1); // the port closing asks nothing
        EXPECT_TRUE(v92::fake_modem::calls("Control").empty());

        Fire(109, 0); // refused again: silent, still pending
        EXPECT_EQ(v92::fake_modem::calls("Control").size(), 1u);
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(page->m_bClearPending, 1);

        // Now the library accepts, so the next opening clears the profile and shows the success
        // box.
        v92::fake_modem::setControlResult(3006, 1);
        Fire(109, 0);
        EXPECT_EQ(Boxes(), std::vector<std::string>{DELETED});
        EXPECT_EQ(page->m_bClearPending, 0);

        boxes.clear();
        Fire(109, 0); // nothing pending: nothing asked
        // Still two: the refused opening and the accepted one; with nothing pending, the last
        // opening calls nothing.
        EXPECT_EQ(v92::fake_modem::calls("Control").size(), 2u);
        EXPECT_TRUE(boxes.empty());
    });
}

TEST_F(KestineTest, APortEventIsTakenOnTheWindowThreadAndOnlyWhileThePageExists)
{
    v92::fake_modem::setControlResult(3006, 1);
    RunConsole([&](HWND) {
        // Fired before the page exists: nothing may happen, and the test goes on undisturbed.
        Fire(109, 0); // before the page exists
        CQuickConnectPage *page = OpenQuickConnect();
        page->m_bClearPending = 1;
        std::thread::id clearedOn;
        Scoped seam(setMessageBoxResponder, [&](const MessageBoxCall &call) {
            boxes.push_back(call);
            clearedOn = std::this_thread::get_id();
            return IDOK;
        });
        // The callback runs on the fake library's thread; it only posts to the page's window.
        {
            v92::fake_modem::Event event(109, 0);
            ASSERT_TRUE(pumpUntil([&] { return event.done(); }));
            EXPECT_NE(event.callbackThread(), std::this_thread::get_id());
        }
        // Only here does the page's window handle the posted message, so the clearing and its box
        // happen on this thread.
        processPending();
        EXPECT_EQ(Boxes(), std::vector<std::string>{DELETED});
        EXPECT_EQ(clearedOn, std::this_thread::get_id());
    });
    // The sheet has closed: the page's window is gone, and an event does nothing.
    EXPECT_EQ(g_hQuickConnectWnd.load(), 0u);
    boxes.clear();
    v92::fake_modem::clearCalls();
    g_pQuickConnectPage = nullptr; // the page object went with InitInstance
    // With both the window handle and the page pointer gone, the event must ask nothing and show
    // nothing.
    Fire(109, 0);
    EXPECT_TRUE(v92::fake_modem::calls("Control").empty());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(KestineTest, OnlyTheTimerTextIsGreenOnBlack)
{
    // State 6 gives "Connected", so the state text has drawn letters whose surroundings can be
    // checked.
    v92::fake_modem::setMonitor(3001, 6);
    RunConsole([&](HWND) {
        CQuickConnectPage *page = OpenQuickConnect();
        Tick(1000);
        const HWND timer = PageItem(page, IDC_TIMER_TEXT);
        RECT rc{};
        ::GetClientRect(timer, &rc);
        // Pixel (2, 2) lies inside the control but clear of the digits, so it shows the
        // background.
        EXPECT_EQ(shownPixel(timer, 2, 2), 0x000000u) << "black round the text";
        bool green = false;
        for (int x = 0; x < rc.right && !green; ++x)
            green = shownPixel(timer, x, rc.bottom / 2) == 0x00FF00u;
        EXPECT_TRUE(green) << "the digits are green";

        const HWND state = PageItem(page, IDC_STATE_TEXT);
        EXPECT_EQ(Text(state), "Connected");
        const COLORREF face = GetSysColor(COLOR_3DFACE);
        // GetSysColor returns a COLORREF with red in the low byte; shownPixel gives 0xRRGGBB, so
        // the parts are rearranged before comparing.
        const uint32_t faceRgb = (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
        EXPECT_EQ(shownPixel(state, 2, 2), faceRgb) << "the state text keeps the standard look";
    });
}

TEST_F(KestineTest, TheModemKeyIsLookedForAgainEverySecondUntilItIsThere)
{
    RunConsole([&](HWND) {
        CQuickConnectPage *page = OpenQuickConnect();
        EXPECT_EQ(page->m_hV92Key, 0u) << "the service has not made it yet";
        // Stored only under instance 0001 after the page opened, so the key must be found again by
        // the one-second tick.
        StoreProfile(std::vector<int32_t>(128, 1000), {512, 512, 512, 512, 512, 512, 62}, "0001");
        Tick(1000);
        EXPECT_NE(page->m_hV92Key, 0u) << "found under the second instance";
    });
}

TEST_F(KestineTest, ClosingTheSheetClosesThePagesHandleAndKeyAndStopsItsTimers)
{
    StoreProfile(std::vector<int32_t>(128, 1000));
    HWND pageWindow = 0;
    RunConsole([&](HWND) {
        CQuickConnectPage *page = OpenQuickConnect();
        pageWindow = page->m_hWnd;
        EXPECT_NE(page->m_hV92Key, 0u);
    });
    // No timer may outlive the sheet; a timer left on a destroyed window would fire into a page
    // that is gone.
    EXPECT_EQ(timerCount(pageWindow), 0);
    std::vector<uint32_t> closed;
    // Closes are collected in call order, so the expected list also fixes the order in which the
    // handles are closed.
    for (const auto &c : v92::fake_modem::calls("Close"))
        closed.push_back(c.handle);
    EXPECT_EQ(closed, (std::vector<uint32_t>{101, 7, 100})) << "the page's, the application's, the statistics'";
}

} // namespace
