// The console's start-up, its sheet and its end: the messages a modem failure brings, the tabs, the
// pages made as their tabs come to the front, and every way of closing.
#include "fixture.h"

using namespace v92::platform::testing;

namespace {

const char *const NO_MODEM = "No Modem Installed or Not compatible version available";

TEST_F(KestineTest, WithoutAModemTheFourMessagesComeInOrderAndTheSheetStillOpens)
{
    v92::fake_modem::setModemId(0);
    v92::fake_modem::setOpenHandle(0);
    v92::fake_modem::setPrivilegeHandle(0);
    bool opened = false;
    RunConsole([&](HWND) {
        opened = true;
        EXPECT_EQ(Boxes(),
            (std::vector<std::string>{NO_MODEM, "Unable to open modem", NO_MODEM, "Unable to Get Modem Handle"}));
        EXPECT_EQ(::SendMessage(::GetDlgItem(sheet, static_cast<int>(AFX_IDC_TAB_CONTROL)), TCM_GETITEMCOUNT, 0, 0), 2);
    });
    ASSERT_TRUE(opened);
    ASSERT_EQ(boxes.size(), 4u);
    for (const auto &box : boxes)
        EXPECT_EQ(box.caption, "kestine") << box.text;
    // The application's boxes carry the warning icon; the page's own box has none and is owned by it.
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONEXCLAMATION);
    EXPECT_EQ(boxes[1].type & MB_ICONMASK, MB_ICONEXCLAMATION);
    EXPECT_EQ(boxes[2].type & MB_ICONMASK, MB_ICONEXCLAMATION);
    EXPECT_EQ(boxes[3].type & MB_ICONMASK, 0u);
    EXPECT_NE(boxes[3].owner, 0u);
    // The open with the id 0 was tried, the trap armed and disarmed with handle 0, nothing closed.
    const auto opens = v92::fake_modem::calls("Open");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].code, 0u);
    const auto traps = v92::fake_modem::calls("SetTrap");
    ASSERT_EQ(traps.size(), 2u);
    EXPECT_EQ(std::make_tuple(traps[0].handle, traps[0].code, traps[0].arm), std::make_tuple(0u, 109u, 1u));
    EXPECT_EQ(std::make_tuple(traps[1].handle, traps[1].code, traps[1].arm), std::make_tuple(0u, 109u, 0u));
    EXPECT_EQ(traps[0].record, &theApp.m_trap109);
    EXPECT_EQ(traps[1].record, &theApp.m_trap109);
    EXPECT_TRUE(v92::fake_modem::calls("Close").empty());
    EXPECT_FALSE(initResult);
}

TEST_F(KestineTest, TheSheetShowsItsTabsAndButtonsWithTheFirstTabInFront)
{
    RunConsole([&](HWND) {
        EXPECT_TRUE(boxes.empty());
        char caption[128] = {};
        ::GetWindowTextA(sheet, caption, sizeof caption);
        EXPECT_STREQ(caption, "Kestine V.92 Line Console");
        EXPECT_TRUE(Sheet()->IsKindOf(RUNTIME_CLASS(CMyProperty)));
        EXPECT_EQ(ActiveTab(), 0);
        EXPECT_STREQ(V42Page()->GetTitle(), "V42");
        EXPECT_STREQ(QuickConnectPage()->GetTitle(), "Quick Connect");
        for (auto [id, text, enabled] : {std::tuple{IDOK, "OK", true}, std::tuple{IDCANCEL, "Cancel", true},
                 std::tuple{static_cast<int>(ID_APPLY_NOW), "&Apply", false},
                 std::tuple{static_cast<int>(ID_HELP), "Help", true}}) {
            const HWND button = ::GetDlgItem(sheet, id);
            ASSERT_NE(button, 0u) << text;
            EXPECT_EQ(Text(button), text);
            EXPECT_EQ(::IsWindowEnabled(button) != FALSE, enabled) << text;
        }
        EXPECT_TRUE(::IsWindowVisible(V42Page()->m_hWnd));
    });
}

TEST_F(KestineTest, HelpOpensTheConsolesManualAndSaysHowToReadItWhereNothingCanShowIt)
{
    for (const bool viewer : {true, false}) {
        SCOPED_TRACE(viewer ? "with a viewer" : "without a viewer");
        std::vector<std::string> opened;
        Scoped opener(setUrlOpener, [&](const std::string &address) {
            opened.push_back(address);
            return viewer;
        });
        RunConsole([&](HWND) {
            boxes.clear();
            EXPECT_TRUE(clickButton(::GetDlgItem(sheet, static_cast<int>(ID_HELP))));
            EXPECT_TRUE(::IsWindowVisible(sheet)) << "the sheet stays open";
        });
        EXPECT_EQ(opened, std::vector<std::string>{"man:kestine(1)"});
        if (viewer) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].text.find("man kestine"), std::string::npos) << boxes[0].text;
            EXPECT_EQ(boxes[0].caption, "kestine");
        }
    }
}

TEST_F(KestineTest, TheQuickConnectPageIsMadeWhenItsTabIsFirstSelectedAndBothPagesTickAfter)
{
    RunConsole([&](HWND) {
        EXPECT_EQ(::GetParent(::GetFocus()), V42Page()->m_hWnd) << "the keyboard starts on the page";
        EXPECT_EQ(QuickConnectPage()->m_hWnd, 0u) << "no window before its tab is selected";
        EXPECT_EQ(QuickConnectPage()->m_bActive, 0);
        EXPECT_EQ(v92::fake_modem::calls("PrivilegeOpen").size(), 1u) << "only the statistics page's";
        NextTab();
        EXPECT_EQ(ActiveTab(), 1);
        ASSERT_NE(QuickConnectPage()->m_hWnd, 0u);
        EXPECT_EQ(QuickConnectPage()->m_bActive, 1);
        EXPECT_TRUE(::IsWindowVisible(QuickConnectPage()->m_hWnd));
        EXPECT_FALSE(::IsWindowVisible(V42Page()->m_hWnd)) << "the other page is hidden, not gone";
        EXPECT_EQ(::GetFocus(), PageItem(QuickConnectPage(), IDC_CLEAR_PROFILE)) << "the keyboard moves with the page";
        EXPECT_TRUE(::IsWindow(V42Page()->m_hWnd));

        // The statistics page goes on refreshing behind the Quick Connect tab.
        v92::fake_modem::setMonitor(14, 0x41480000); // 12.5f
        Tick();
        EXPECT_EQ(Text(PageItem(V42Page(), IDC_LOCAL_MSE)), "12.500000 dB");
        const HWND qc = QuickConnectPage()->m_hWnd;
        NextTab(); // back to the first tab, and the Quick Connect page stays
        EXPECT_EQ(ActiveTab(), 0);
        EXPECT_EQ(QuickConnectPage()->m_hWnd, qc);
        EXPECT_FALSE(::IsWindowVisible(qc));
    });
}

struct CloseWay {
    const char *name;
    std::function<void(HWND)> close;
};

class ClosingTest : public KestineTest, public ::testing::WithParamInterface<CloseWay> {};

TEST_P(ClosingTest, EndsTheConsoleAndLetsGoOfEveryHandle)
{
    bool closed = false;
    RunConsole([&](HWND h) {
        NextTab(); // both pages made: both privileged handles open
        NextTab(); // and back to the first, where Enter reaches the default button
        GetParam().close(h);
        closed = !::IsWindowVisible(h);
    });
    EXPECT_TRUE(closed);
    EXPECT_FALSE(initResult);
    // The Quick Connect page closes its handle as its window goes; then the trap is disarmed, the
    // ordinary handle closed, and the statistics page's handle goes with its object, last.
    std::vector<std::string> order;
    for (const auto &c : v92::fake_modem::calls())
        if (c.op == "Close" || (c.op == "SetTrap" && c.arm == 0))
            order.push_back(c.op + ":" + std::to_string(c.handle));
    EXPECT_EQ(order, (std::vector<std::string>{"Close:101", "SetTrap:7", "Close:7", "Close:100"}));
}

INSTANTIATE_TEST_SUITE_P(EveryWay, ClosingTest,
    ::testing::Values(CloseWay{"OkButton", [](HWND h) { EXPECT_TRUE(clickButton(::GetDlgItem(h, IDOK))); }},
        CloseWay{"CancelButton", [](HWND h) { EXPECT_TRUE(clickButton(::GetDlgItem(h, IDCANCEL))); }},
        CloseWay{"Enter", [](HWND h) { pressKey(h, VK_RETURN); }},
        CloseWay{"Escape", [](HWND h) { pressKey(h, VK_ESCAPE); }},
        CloseWay{"CloseBox", [](HWND h) { clickCloseBox(h); }}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
