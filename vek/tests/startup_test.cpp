// Start-up and shut-down of vek: the modem checks, and every way of closing the window.
#include "fixture.h"

using namespace v92::platform::testing;

namespace {

// StartupTest adds nothing to VekTest; it only gathers the start-up and shut-down cases under one
// suite name.
class StartupTest : public VekTest {};

// With the fake modem reporting id 0, InitInstance must fail before it creates any dialog, calls
// Open or adds a tray icon, and its one visible effect is a single exclamation message box.
TEST_F(StartupTest, NoModemShowsMessageAndEndsWithoutWindow)
{
    v92::fake_modem::setModemId(0);
    // Comparing the dialog count before and after shows that InitInstance created none, whatever
    // dialogs earlier tests left counted.
    const int dialogsBefore = dialogsCreated();
    EXPECT_FALSE(theApp.InitInstance());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "No Modem Installed or Not compatible version available");
    EXPECT_EQ(boxes[0].caption, AfxGetAppName());
    // The caption is checked both against AfxGetAppName and against the literal name, so a caption
    // taken from anywhere else fails even if AfxGetAppName changed with it.
    EXPECT_EQ(boxes[0].caption, "vek_tests"); // the executable's name, without extension
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONEXCLAMATION);
    EXPECT_EQ(dialogsCreated(), dialogsBefore);
    EXPECT_TRUE(v92::fake_modem::calls("Open").empty());
    EXPECT_TRUE(trayIcons().empty());
}

// Open returning handle 0 fails the start after the modem check, and Close must never be called
// for a modem that was not opened.
TEST_F(StartupTest, OpenFailureShowsMessageAndNeverCloses)
{
    v92::fake_modem::setOpenHandle(0);
    const int dialogsBefore = dialogsCreated();
    EXPECT_FALSE(theApp.InitInstance());
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Unable to open modem"});
    EXPECT_EQ(dialogsCreated(), dialogsBefore);
    EXPECT_TRUE(v92::fake_modem::calls("Close").empty());
}

// One way of closing the window: name becomes the test's suffix, and close gets the main window
// handed over by the modal hook.
struct CloseWay {
    const char *name;
    std::function<void(HWND)> close;
};

class ClosingTest : public VekTest, public ::testing::WithParamInterface<CloseWay> {};

// The modal hook runs while the hold-call dialog is modal: it records the window, checks that it
// starts hidden, and clears the recorded calls so that only the closing's calls remain. Then it
// closes the window, the modal loop ends and InitInstance returns false.
TEST_P(ClosingTest, RunsTeardownOnceDisarmsTrapsThenClosesModem)
{
    HWND mainWindow = 0;
    bool windowGoneAtClose = false;
    // The close hook runs inside the fake modem's Close, so windowGoneAtClose tells whether the
    // window was already destroyed when the modem closed: the window must go first.
    v92::fake_modem::setCloseHook([&] { windowGoneAtClose = !::IsWindow(mainWindow); });
    setModalHook([&](uint32_t hwnd, int templateId) {
        ASSERT_EQ(templateId, IDD_HOLDCALL_DIALOG);
        mainWindow = hwnd;
        EXPECT_FALSE(::IsWindowVisible(hwnd)) << "vek starts hidden";
        // This drops the four arming SetTrap calls, so the count below sees only the disarms.
        v92::fake_modem::clearCalls();
        GetParam().close(hwnd);
    });
    EXPECT_FALSE(theApp.InitInstance());

    const auto traps = v92::fake_modem::calls("SetTrap");
    // Exactly four disarms in a fixed order: a second teardown through another of the six paths
    // would add four more.
    ASSERT_EQ(traps.size(), 4u) << "one teardown, four disarms";
    const uint32_t codes[] = {41, 103, 105, 109};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(traps[i].code, codes[i]);
        EXPECT_EQ(traps[i].arm, 0u);
    }
    const auto closes = v92::fake_modem::calls("Close");
    ASSERT_EQ(closes.size(), 1u);
    // Close gets the same handle, 7, that the arming calls are checked for in
    // TrapsArmedInOrderWithTheirOwnRecords.
    EXPECT_EQ(closes[0].handle, 7u);
    EXPECT_TRUE(windowGoneAtClose);
    EXPECT_TRUE(trayIcons().empty()) << "the tray icon goes with the window";
    EXPECT_TRUE(boxes.empty());
}

// Each value runs as its own test named after CloseWay::name. Enter is one of them: with texts of
// valid length it closes like the others.
INSTANTIATE_TEST_SUITE_P(EveryWay, ClosingTest,
    ::testing::Values(
        CloseWay{"FileExit", [](HWND h) { ::SendMessage(h, WM_COMMAND, MAKEWPARAM(ID_FILE_EXIT, 0), 0); }},
        CloseWay{"TrayExit", [](HWND h) { ::SendMessage(h, WM_COMMAND, MAKEWPARAM(ID_TRAY_EXIT, 0), 0); }},
        CloseWay{"Escape", [](HWND h) { pressKey(h, VK_ESCAPE); }},
        CloseWay{"CloseBox", [](HWND h) { clickCloseBox(h); }},
        CloseWay{"SystemClose", [](HWND h) { ::SendMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0); }},
        CloseWay{"Enter", [](HWND h) { pressKey(h, VK_RETURN); }}),
    [](const auto &info) { return std::string(info.param.name); });

// Opening arms four traps, each with the address of its own member record, and teardown must pass
// that same address back when it disarms.
TEST_F(StartupTest, TrapsArmedInOrderWithTheirOwnRecords)
{
    OpenDialog();
    const auto armed = v92::fake_modem::calls("SetTrap");
    ASSERT_EQ(armed.size(), 4u);
    const std::pair<uint32_t, const void *> expected[] = {
        {41, &dlg->m_trap41}, {103, &dlg->m_trap103}, {105, &dlg->m_trap105}, {109, &dlg->m_trap109}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(armed[i].code, expected[i].first);
        EXPECT_EQ(armed[i].arm, 1u);
        EXPECT_EQ(armed[i].record, expected[i].second);
        EXPECT_EQ(armed[i].handle, 7u);
    }
    // Defaults after opening: the poll timer runs, the hold count is 30, the lead is 3, chimes.wav
    // is the sound, and the window is hidden.
    EXPECT_TRUE(timerIsSet(dlg->m_hWnd, TIMER_POLL));
    EXPECT_EQ(dlg->m_nHoldLeft, 30);
    EXPECT_EQ(dlg->m_nNotifyLead, 3);
    EXPECT_STREQ(dlg->m_szNotifySound, "chimes.wav");
    EXPECT_FALSE(Visible());

    v92::fake_modem::clearCalls();
    dlg->Teardown();
    // The second Teardown must add no SetTrap calls, which is why the count stays at four.
    dlg->Teardown(); // a second run is harmless
    const auto disarmed = v92::fake_modem::calls("SetTrap");
    ASSERT_EQ(disarmed.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(disarmed[i].record, expected[i].second) << "disarmed with the record it was armed with";
    EXPECT_EQ(dlg->m_pNotifyIconData, nullptr);
}

// With no countdown running, Teardown kills only TIMER_POLL: timer 99 set by the test and the time
// text written by hand are both left alone.
TEST_F(StartupTest, ShutdownWithNoCountdownKillsOnlyThePollAndKeepsTheText)
{
    OpenDialog();
    dlg->m_staticTime.SetWindowText("Time Remaining:  0:05");
    ::SetTimer(dlg->m_hWnd, 99, 1000, nullptr); // someone else's timer survives too
    dlg->Teardown();
    EXPECT_FALSE(timerIsSet(dlg->m_hWnd, TIMER_POLL));
    EXPECT_TRUE(timerIsSet(dlg->m_hWnd, 99));
    EXPECT_EQ(Text(IDC_TIME), "Time Remaining:  0:05");
}

// Enter validates the texts before anything is torn down: a caller text over 255 characters
// keeps the window open and still listening, instead of open and deaf.
TEST_F(StartupTest, EnterOverLongCallerTextKeepsWindowWorking)
{
    // This 240-character text on monitor 104 feeds the caller text, which passes the 255-character
    // limit once Fire(41, 19) reports the waiting call.
    v92::fake_modem::setMonitorText(104, std::string(240, 'x'));
    HWND mainWindow = 0;
    std::vector<v92::fake_modem::Call> trapsWhileOpen;
    bool tickedWhileOpen = false;
    setModalHook([&](uint32_t hwnd, int) {
        mainWindow = hwnd;
        Fire(41, 19); // a waiting call: 262 characters of caller text
        // Clearing just before Enter means anything in trapsWhileOpen comes from the refused Enter
        // alone.
        v92::fake_modem::clearCalls();
        pressKey(hwnd, VK_RETURN);
        EXPECT_TRUE(::IsWindow(hwnd));
        trapsWhileOpen = v92::fake_modem::calls("SetTrap");
        tickedWhileOpen = timerIsSet(hwnd, TIMER_POLL);
        EXPECT_EQ(trayIcons().size(), 1u);
        // Escape ends the modal loop so InitInstance returns, and its single teardown gives the
        // four SetTrap calls counted afterwards.
        pressKey(hwnd, VK_ESCAPE);
    });
    theApp.InitInstance();
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Please enter no more than 255 characters."});
    EXPECT_TRUE(trapsWhileOpen.empty()) << "nothing was torn down by the refused Enter";
    EXPECT_TRUE(tickedWhileOpen);
    EXPECT_EQ(v92::fake_modem::calls("SetTrap").size(), 4u) << "Escape then tore down once";
    EXPECT_NE(mainWindow, 0u);
}

} // namespace
