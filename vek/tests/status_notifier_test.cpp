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

enum class BusEvent { HostRegisters, HostUnregisters, WatcherLeaves, WatcherWithHostComes };

struct HostStep {
    BusEvent event;
    bool docked; // afterwards: the icon shows and the window hides, else the window stands in for it
};

struct HostCase {
    const char *name;
    bool hostAtStart; // a watcher is on the bus at start, with a host or alone
    bool dockedAtStart;
    std::vector<HostStep> steps;
};

class HostTest : public StatusNotifierTest, public ::testing::WithParamInterface<HostCase> {
protected:
    bool Docked() { return trayIcons().size() == 1 && !Visible(); }
    bool Fallen() { return trayIcons().empty() && Visible(); }
};

// Only a watcher with a host shows items: a watcher alone (a panel that crashed, a session that runs
// one for other reasons) is no notification area, and vek shows its window as without one. A host
// that comes docks the icon and hides the window; one that goes (or a watcher that leaves) brings
// the window back.
TEST_P(HostTest, AWatcherIsATrayOnlyWithAHost)
{
    auto watcher = std::make_unique<TestStatusNotifierWatcher>(GetParam().hostAtStart);
    ASSERT_TRUE(watcher->registered());
    OpenDialog();
    EXPECT_EQ(Docked(), GetParam().dockedAtStart);
    EXPECT_EQ(Fallen(), !GetParam().dockedAtStart);
    for (const HostStep &step : GetParam().steps) {
        switch (step.event) {
        case BusEvent::HostRegisters:
            watcher->setHostRegistered(true);
            break;
        case BusEvent::HostUnregisters:
            watcher->setHostRegistered(false);
            break;
        case BusEvent::WatcherLeaves:
            watcher.reset();
            break;
        case BusEvent::WatcherWithHostComes:
            watcher = std::make_unique<TestStatusNotifierWatcher>(true);
            break;
        }
        ASSERT_TRUE(pumpUntil([&] { return step.docked ? Docked() : Fallen(); }, kBusWaitMs))
            << "after step " << static_cast<int>(step.event) << ": icons " << trayIcons().size() << ", window "
            << (Visible() ? "shown" : "hidden");
        if (step.docked) {
            ASSERT_TRUE(watcher != nullptr);
            EXPECT_TRUE(pumpUntil([&] { return watcher->items().size() == 1; }, kBusWaitMs)) << "the item registered";
        }
    }
    if (!Docked()) {
        Fire(41, 11); // the end of a call hides the window only where an icon brings it back
        EXPECT_TRUE(Visible() || dlg->IsIconic()) << "still within reach";
        EXPECT_TRUE(hasTaskbarEntry(dlg->m_hWnd));
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostTest,
    ::testing::Values(HostCase{"AWatcherAloneThenAHostComes", false, false, {{BusEvent::HostRegisters, true}}},
        HostCase{"TheHostGoesAndComesBack", true, true,
            {{BusEvent::HostUnregisters, false}, {BusEvent::HostRegisters, true}}},
        HostCase{"TheWatcherLeavesAndAnotherComes", true, true,
            {{BusEvent::WatcherLeaves, false}, {BusEvent::WatcherWithHostComes, true}}}),
    [](const auto &info) { return std::string(info.param.name); });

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
