// vek's icon in today's notification areas: a StatusNotifierItem registered with the session bus's
// watcher (a small one of the test's own), and a notification area that comes after vek.
#include "desktop_bus.h"
#include "fixture.h"

#include <unistd.h>

using namespace v92::platform::testing;

namespace {

class StatusNotifierTest : public VekTest {
protected:
    std::unique_ptr<PrivateSessionBus> bus;
    std::vector<PopupMenuCall> menus;

    void SetUp() override
    {
        VekTest::SetUp();
        bus = std::make_unique<PrivateSessionBus>();
        if (!bus->running())
            GTEST_SKIP() << "no dbus-daemon could start for a session bus of the test's own";
        useDesktopTrayForTests();
        setPopupMenuResponder([this](const PopupMenuCall &call) {
            menus.push_back(call);
            return 0u;
        });
    }

    void TearDown() override
    {
        VekTest::TearDown();
        bus.reset();
        setTrayHostForTests(true);
    }
};

TEST_F(StatusNotifierTest, TheIconRegistersWithTheWatcher)
{
    TestStatusNotifierWatcher watcher;
    ASSERT_TRUE(watcher.registered());
    OpenDialog();
    ASSERT_EQ(trayIcons().size(), 1u);
    EXPECT_FALSE(Visible()) << "docked: hidden, as with any notification area";
    ASSERT_TRUE(pumpUntil([&] { return watcher.items().size() == 1; }, kBusWaitMs));
    EXPECT_EQ(watcher.itemProperty("Id"), ProgramName());
    EXPECT_EQ(watcher.itemProperty("Title"), ProgramName()) << "the entry's name, where none is installed";
    EXPECT_EQ(watcher.itemProperty("IconName"), ProgramName()) << "the icon of the entry in the theme";
    EXPECT_EQ(watcher.itemProperty("ToolTip"), "Click to restore");
    EXPECT_EQ(watcher.itemProperty("Status"), "Active");
    EXPECT_EQ(watcher.itemProperty("ItemIsMenu"), "false") << "a click activates, the menu is asked for";
}

TEST_F(StatusNotifierTest, TheHostsClicksAreTheSpecifiedOnes)
{
    TestStatusNotifierWatcher watcher;
    setCursorPos(std::make_pair(40, 50));
    OpenDialog();
    ASSERT_TRUE(pumpUntil([&] { return watcher.items().size() == 1; }, kBusWaitMs));

    ASSERT_TRUE(watcher.callItem("SecondaryActivate"));
    processPending();
    EXPECT_FALSE(Visible()) << "a middle click does nothing";
    EXPECT_TRUE(menus.empty());

    ASSERT_TRUE(watcher.callItem("ContextMenu", 40, 50));
    ASSERT_TRUE(pumpUntil([&] { return !menus.empty(); }, kBusWaitMs));
    EXPECT_EQ(menus[0].items, (std::vector<std::string>{"&Restore", "&Show", "&Hide", "&Exit", "-", "&Help"}))
        << "the tray menu";
    EXPECT_FALSE(Visible());

    ASSERT_TRUE(watcher.callItem("Activate"));
    ASSERT_TRUE(pumpUntil([&] { return Visible(); }, kBusWaitMs)) << "Activate restores the window";
    EXPECT_EQ(::GetForegroundWindow(), dlg->m_hWnd);
    setCursorPos(std::nullopt);
}

// At login the panel often comes after the programs that start with the session: vek shows its
// window while there is no notification area, and docks when one comes.
TEST_F(StatusNotifierTest, AWatcherComingLaterDocksTheIcon)
{
    OpenDialog();
    EXPECT_TRUE(trayIcons().empty());
    EXPECT_TRUE(Visible()) << "no notification area: the window shows that vek runs";
    Tick(3);
    TestStatusNotifierWatcher watcher;
    ASSERT_TRUE(pumpUntil([&] { return watcher.items().size() == 1; }, kBusWaitMs)) << "never registered";
    EXPECT_EQ(trayIcons().size(), 1u);
    EXPECT_FALSE(Visible()) << "back to the hiding a notification area allows";
    EXPECT_EQ(watcher.itemProperty("ToolTip"), "Click to restore");
}

struct LateAreaCase {
    const char *name;
    bool inCall;
};

class LateAreaTest : public VekTest, public ::testing::WithParamInterface<LateAreaCase> {};

// A notification area of the test's own that appears 3 s after vek, idle (the window minimized where
// it would hide) or with a waiting call on screen.
TEST_P(LateAreaTest, TheIconDocksAndTheWindowHidesUnlessACallHoldsIt)
{
    setTrayHostForTests(false);
    v92::fake_modem::setControlResult(2, 1);
    Granted(30, 60);
    if (!GetParam().inCall)
        Fire(41, 11);
    ASSERT_EQ(dlg->IsIconic(), !GetParam().inCall);
    Tick(3);
    setTrayHostForTests(true);
    processPending();
    ASSERT_EQ(trayIcons().size(), 1u);
    EXPECT_EQ(trayIcons()[0].tip, "Click to restore");
    EXPECT_EQ(Visible(), GetParam().inCall);
    EXPECT_FALSE(hasTaskbarEntry(dlg->m_hWnd) && !GetParam().inCall);
    if (GetParam().inCall) {
        EXPECT_FALSE(dlg->IsIconic());
        Fire(41, 11);
        EXPECT_FALSE(Visible()) << "the call over, the window hides to the icon now";
        EXPECT_FALSE(dlg->IsIconic());
    }
    pressTrayIcon(dlg->m_hWnd, 1, WM_LBUTTONDOWN);
    EXPECT_TRUE(Visible()) << "and the icon brings it back";
}

INSTANTIATE_TEST_SUITE_P(Idle, LateAreaTest,
    ::testing::Values(LateAreaCase{"Idle", false}, LateAreaCase{"DuringACall", true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
