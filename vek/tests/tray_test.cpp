// The window's presence: tray icon and menu, show and hide, About box, system menu,
// tooltips, and painting while minimized.
#include "fixture.h"

using namespace v92::platform::testing;

namespace {

// The responder records each pop-up menu the desktop is asked to show and answers with choose, so
// a test picks an entry by setting choose before the press.
class TrayTest : public VekTest {
protected:
    std::vector<PopupMenuCall> menus;
    // The command the responder returns; 0 picks nothing.
    uint32_t choose = 0;

    void SetUp() override
    {
        VekTest::SetUp();
        setPopupMenuResponder([this](const PopupMenuCall &call) {
            menus.push_back(call);
            return choose;
        });
    }

    // Chooses a tray menu entry as a user does: right press, pick, and the command arrives.
    void ChooseFromTrayMenu(uint32_t command)
    {
        // choose must be set before the press, because the responder reads it while the press is
        // handled. processPending then delivers the chosen command.
        choose = command;
        pressTrayIcon(dlg->m_hWnd, 1, WM_RBUTTONDOWN);
        processPending();
    }

    // Returns the tooltip text shown after the pointer rests at the centre of the control and one
    // second passes on the manual clock.
    std::string TipOver(int id)
    {
        RECT r{};
        ::GetWindowRect(::GetDlgItem(dlg->m_hWnd, id), &r);
        // The pointer over a disabled button reaches the dialog, not the button.
        MSG move{dlg->m_hWnd, WM_MOUSEMOVE, 0, 0, {(r.left + r.right) / 2, (r.top + r.bottom) / 2}};
        // The move is handed to PreTranslateMessage directly, with the dialog as target.
        dlg->PreTranslateMessage(&move);
        Tick();
        return shownTooltipText();
    }
};

// At start: hidden, no taskbar entry, and exactly one icon with id 1, the WM_TRAYNOTIFY callback,
// the dialog's icon and its tip. The structure's size and flags are checked as exact numbers.
TEST_F(TrayTest, StartsHiddenWithOnlyTheIcon)
{
    OpenDialog();
    EXPECT_FALSE(Visible());
    EXPECT_FALSE(hasTaskbarEntry(dlg->m_hWnd));
    const auto icons = trayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].hwnd, dlg->m_hWnd);
    EXPECT_EQ(icons[0].id, 1u);
    EXPECT_EQ(icons[0].callbackMessage, WM_TRAYNOTIFY);
    EXPECT_EQ(icons[0].icon, dlg->m_hIcon);
    EXPECT_EQ(icons[0].tip, "Click to restore");
    EXPECT_EQ(dlg->m_pNotifyIconData->cbSize, 88u);
    EXPECT_EQ(dlg->m_pNotifyIconData->uFlags, 7u);
}

// A left press shows the window, gives it a taskbar entry and the foreground, and places it at the
// screen origin.
TEST_F(TrayTest, LeftPressRestoresAndBringsToFront)
{
    OpenDialog();
    pressTrayIcon(dlg->m_hWnd, 1, WM_LBUTTONDOWN);
    EXPECT_TRUE(Visible());
    EXPECT_TRUE(hasTaskbarEntry(dlg->m_hWnd));
    EXPECT_EQ(::GetForegroundWindow(), dlg->m_hWnd);
    RECT r{};
    ::GetWindowRect(dlg->m_hWnd, &r);
    EXPECT_EQ(std::make_pair(r.left, r.top), std::make_pair(LONG{0}, LONG{0})) << "in the screen's top-left corner";

    // A modeless About box takes the foreground, so the second press must bring the already shown
    // window back to the front.
    CDialog other(IDD_ABOUTBOX);
    ASSERT_TRUE(other.Create(IDD_ABOUTBOX));
    ::SetForegroundWindow(other.m_hWnd);
    pressTrayIcon(dlg->m_hWnd, 1, WM_LBUTTONDOWN);
    EXPECT_EQ(::GetForegroundWindow(), dlg->m_hWnd) << "already shown: brought to the front again";
    // The handler returns 1 both for a press and for a plain mouse move.
    EXPECT_EQ(::SendMessage(dlg->m_hWnd, WM_TRAYNOTIFY, 1, WM_LBUTTONDOWN), 1);
    EXPECT_EQ(::SendMessage(dlg->m_hWnd, WM_TRAYNOTIFY, 1, WM_MOUSEMOVE), 1);
    other.DestroyWindow();
}

// A right press opens the six-entry menu, with a separator, at the position given by setCursorPos,
// with flags 0 and the dialog as owner.
TEST_F(TrayTest, RightPressOpensSixEntriesAtTheCursor)
{
    OpenDialog();
    setCursorPos(std::make_pair(120, 340));
    EXPECT_EQ(::SendMessage(dlg->m_hWnd, WM_TRAYNOTIFY, 1, WM_RBUTTONDOWN), 1);
    // Resetting the cursor right after the send is safe for the check below, because the menu call
    // already recorded 120, 340.
    setCursorPos(std::nullopt);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].items, (std::vector<std::string>{"&Restore", "&Show", "&Hide", "&Exit", "-", "&Help"}));
    EXPECT_EQ(menus[0].x, 120);
    EXPECT_EQ(menus[0].y, 340);
    EXPECT_EQ(menus[0].flags, 0u);
    EXPECT_EQ(menus[0].owner, dlg->m_hWnd);
}

// Each step starts from the state the previous one left: Show does not take the foreground, Hide
// keeps the icon, Restore takes the foreground, and Exit ends the modal loop with IDCANCEL and
// removes the icon.
TEST_F(TrayTest, MenuEntriesDoWhatTheySay)
{
    OpenDialog();
    ChooseFromTrayMenu(ID_TRAY_SHOW);
    EXPECT_TRUE(Visible());
    EXPECT_NE(::GetForegroundWindow(), dlg->m_hWnd) << "Show does not force the window to the front";
    ChooseFromTrayMenu(ID_TRAY_HIDE);
    EXPECT_FALSE(Visible());
    EXPECT_FALSE(hasTaskbarEntry(dlg->m_hWnd));
    EXPECT_EQ(trayIcons().size(), 1u) << "the icon stays";
    ChooseFromTrayMenu(ID_TRAY_RESTORE);
    EXPECT_TRUE(Visible());
    EXPECT_TRUE(hasTaskbarEntry(dlg->m_hWnd));
    EXPECT_EQ(::GetForegroundWindow(), dlg->m_hWnd);
    ChooseFromTrayMenu(ID_TRAY_EXIT);
    EXPECT_EQ(dlg->GetModalResult(), IDCANCEL);
    EXPECT_TRUE(trayIcons().empty());
}

// Help opens the About box modally. The hook reads its caption and two texts, then presses OK so
// that ChooseFromTrayMenu returns.
TEST_F(TrayTest, HelpOpensTheAboutBox)
{
    OpenDialog();
    std::string caption, title, notice;
    int opened = 0;
    setModalHook([&](uint32_t hwnd, int templateId) {
        ++opened;
        EXPECT_EQ(templateId, IDD_ABOUTBOX);
        char buffer[256] = {};
        ::GetWindowTextA(hwnd, buffer, sizeof buffer);
        caption = buffer;
        ::GetWindowTextA(::GetDlgItem(hwnd, IDC_ABOUT_TITLE), buffer, sizeof buffer);
        title = buffer;
        ::GetWindowTextA(::GetDlgItem(hwnd, IDC_ABOUT_NOTICE), buffer, sizeof buffer);
        notice = buffer;
        ::SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    ChooseFromTrayMenu(ID_HELP_ABOUT);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(caption, "About VEK Hold Call");
    EXPECT_EQ(title, "VEK Hold Call\nVersion 2.37");
    EXPECT_NE(notice.find('\n'), std::string::npos) << "two rights lines";
    EXPECT_NE(notice, "Copyright") << "the template's text is replaced";
}

// System commands 16, 24 and 31 each open About once, while 32 opens nothing. Escape closes each
// box, and the main window survives all four.
TEST_F(TrayTest, SystemCommandsSixteenToThirtyOneOpenAbout)
{
    OpenDialog();
    int opened = 0;
    setModalHook([&](uint32_t hwnd, int) {
        ++opened;
        pressKey(hwnd, VK_ESCAPE);
    });
    for (UINT command : {16u, 24u, 31u, 32u}) {
        opened = 0;
        ::SendMessage(dlg->m_hWnd, WM_SYSCOMMAND, command, 0);
        EXPECT_EQ(opened, command < 32 ? 1 : 0) << "command " << command;
    }
    EXPECT_TRUE(::IsWindow(dlg->m_hWnd));
}

// The system menu ends with a separator followed by the About item and its text.
TEST_F(TrayTest, SystemMenuCarriesTheAboutItem)
{
    OpenDialog();
    const HMENU sys = ::GetSystemMenu(dlg->m_hWnd, FALSE);
    ASSERT_NE(sys, 0u);
    const int n = ::GetMenuItemCount(sys);
    ASSERT_GE(n, 2);
    EXPECT_EQ(::GetMenuState(sys, static_cast<UINT>(n - 2), MF_BYPOSITION) & MF_SEPARATOR, MF_SEPARATOR);
    EXPECT_EQ(::GetMenuItemID(sys, n - 1), IDM_ABOUTBOX);
    char text[64] = {};
    ::GetMenuStringA(sys, IDM_ABOUTBOX, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, "&About vek...");
}

// Alt+Space opens the window's system menu through the same pop-up responder.
TEST_F(TrayTest, AltSpaceOpensTheWindowsOwnSystemMenu)
{
    OpenDialog();
    dlg->ShowWindow(SW_SHOWNORMAL);
    int opened = 0;
    setModalHook([&](uint32_t hwnd, int templateId) {
        opened += templateId == IDD_ABOUTBOX ? 1 : 0;
        pressKey(hwnd, VK_ESCAPE);
    });
    // Picking the About item opens About once, and Escape in the hook closes it.
    choose = IDM_ABOUTBOX;
    pressKey(dlg->m_hWnd, VK_SPACE, true);
    processPending();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].items.back(), "&About vek...");
    EXPECT_EQ(opened, 1);
    // Choosing SC_CLOSE then ends the modal loop with IDCANCEL, the same result as Exit.
    choose = SC_CLOSE; // the system menu's Close ends vek through the cancel path
    pressKey(dlg->m_hWnd, VK_SPACE, true);
    processPending();
    EXPECT_EQ(dlg->GetModalResult(), IDCANCEL);
}

// TipOver reaches the tip of a disabled Reject button too. The status label has none.
TEST_F(TrayTest, TooltipsOfTheCallButtonsAlsoWhenDisabled)
{
    OpenDialog();
    ASSERT_FALSE(Enabled(IDC_REJECT));
    EXPECT_EQ(TipOver(IDC_REJECT), "Ignore the waiting call");
    EXPECT_EQ(TipOver(IDC_DISCONNECT),
        "To disconnect the call, first hung off the handset and then press the DISCONNECT button");
    EXPECT_EQ(TipOver(IDC_ACCEPT), "To accept the call, first press the ACCEPT button and then pick up the handset");
    EXPECT_EQ(TipOver(IDC_STATUS_LABEL), "") << "no tip away from the buttons";
}

// Without a tray host: no icon, no message box, a visible window that is not minimized, a taskbar
// entry, and the poll timer still running.
TEST_F(TrayTest, NoTrayHostShowsTheWindowAtStart)
{
    setTrayHostForTests(false);
    OpenDialog();
    EXPECT_TRUE(trayIcons().empty());
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(Visible()) << "with no icon, the window is what shows that vek runs";
    EXPECT_FALSE(dlg->IsIconic());
    EXPECT_TRUE(hasTaskbarEntry(dlg->m_hWnd));
    EXPECT_TRUE(timerIsSet(dlg->m_hWnd, TIMER_POLL));
}

// One action that would hide the window to its tray icon.
struct HideCase {
    const char *name;
    std::function<void(VekTest &)> hide;
};

class NoTrayHideTest : public TrayTest, public ::testing::WithParamInterface<HideCase> {};

// Where the window would hide to its tray icon, without one it is minimized: still in the
// taskbar, so the user can reach it and close it.
TEST_P(NoTrayHideTest, TheWindowIsMinimizedInsteadOfHidden)
{
    // The tray host is switched off before Granted, so the window is visible when hide runs, as
    // the ASSERT checks.
    setTrayHostForTests(false);
    v92::fake_modem::setControlResult(2, 1);
    Granted(30, 60);
    ASSERT_TRUE(Visible());
    GetParam().hide(*this);
    EXPECT_TRUE(dlg->IsIconic());
    EXPECT_TRUE(hasTaskbarEntry(dlg->m_hWnd));
    // Fire(41, 19) is the waiting call that the overlong-text start-up test also uses. It must
    // restore the minimized window.
    Fire(41, 19);
    EXPECT_FALSE(dlg->IsIconic()) << "the next waiting call restores it";
    EXPECT_TRUE(Visible());
}

// Three hides: Fire(41, 11), Fire(41, 1) and a click on Disconnect.
INSTANTIATE_TEST_SUITE_P(EveryHide, NoTrayHideTest,
    ::testing::Values(HideCase{"BackToTheDataCall", [](VekTest &t) { t.Fire(41, 11); }},
        HideCase{"LineIdle", [](VekTest &t) { t.Fire(41, 1); }},
        HideCase{"Disconnect", [](VekTest &t) { t.Click(IDC_DISCONNECT); }}),
    [](const auto &info) { return std::string(info.param.name); });

// The 32-pixel icon is centred with x = (width − 32 + 1) / 2; a client 100 wide gives x = 34. The
// top byte of a pixel is tested: nonzero inside the icon, 0 at the corner.
TEST_F(TrayTest, MinimizedWindowPaintsItsIconInTheMiddle)
{
    OpenDialog();
    dlg->ShowWindow(SW_RESTORE);
    dlg->ShowWindow(SW_MINIMIZE);
    ASSERT_TRUE(dlg->IsIconic());
    ::SendMessage(dlg->m_hWnd, WM_PAINT, 0, 0);
    RECT client{};
    ::GetClientRect(dlg->m_hWnd, &client);
    const int x = (client.right - 32 + 1) / 2;
    const int y = (client.bottom - 32 + 1) / 2;
    EXPECT_NE(drawnPixel(dlg->m_hWnd, x + 16, y + 20) >> 24, 0u) << "the telephone's body";
    EXPECT_EQ(drawnPixel(dlg->m_hWnd, 0, 0) >> 24, 0u) << "nothing outside the icon";
    // WM_QUERYDRAGICON must return the dialog's own icon.
    EXPECT_EQ(static_cast<HICON>(::SendMessage(dlg->m_hWnd, WM_QUERYDRAGICON, 0, 0)), dlg->m_hIcon);
}

} // namespace

// One kind of desktop click, and whether it should restore the window or open the menu.
struct ActivationCase {
    const char *name;
    TrayActivation activation;
    bool restores;
    bool opensMenu;
};

class TrayActivationTest : public TrayTest, public ::testing::WithParamInterface<ActivationCase> {};

// Only a left click restores and only a right click opens the menu: clicks with other buttons,
// double clicks and whatever the desktop cannot name leave the hidden window as it is.
TEST_P(TrayActivationTest, OnlyTheNamedClicksAct)
{
    OpenDialog();
    ASSERT_FALSE(Visible());
    // activateTrayIcon delivers a TrayActivation kind instead of a mouse message.
    activateTrayIcon(dlg->m_hWnd, 1, GetParam().activation);
    processPending();
    EXPECT_EQ(Visible(), GetParam().restores);
    EXPECT_EQ(menus.size(), GetParam().opensMenu ? 1u : 0u);
}

// Five cases: only Left restores and only Right opens the menu.
INSTANTIATE_TEST_SUITE_P(EveryClick, TrayActivationTest,
    ::testing::Values(ActivationCase{"Left", TrayActivation::Left, true, false},
        ActivationCase{"Right", TrayActivation::Right, false, true},
        ActivationCase{"Middle", TrayActivation::Middle, false, false},
        ActivationCase{"Double", TrayActivation::Double, false, false},
        ActivationCase{"Unknown", TrayActivation::Unknown, false, false}),
    [](const auto &info) { return std::string(info.param.name); });
