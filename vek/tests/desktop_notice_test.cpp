// The waiting call on the desktop's notification service, on a session bus of the test's own
// with a notification server that records what vek asks of it.
#include "desktop_bus.h"
#include "fixture.h"

#include <unistd.h>

using namespace v92::platform::testing;

namespace {

const std::vector<std::string> kAllActions{"3", "Accept", "4", "Reject", "5", "Disconnect"};

class NoticeTest : public VekTest {
protected:
    std::unique_ptr<PrivateSessionBus> bus;

    void SetUp() override
    {
        VekTest::SetUp();
        bus = std::make_unique<PrivateSessionBus>();
        if (!bus->running())
            GTEST_SKIP() << "no dbus-daemon could start for a session bus of the test's own";
        v92::fake_modem::setMonitorText(104, "Ada 555 0101");
        v92::fake_modem::setControlResult(2, 1);
    }

    void TearDown() override
    {
        VekTest::TearDown();
        bus.reset();
    }

    // The latest notice once it offers these actions.
    NotificationCall AwaitNotice(const TestNotificationServer &server, const std::vector<std::string> &actions)
    {
        NotificationCall latest;
        const bool seen = pumpUntil(
            [&] {
                const auto notes = server.calls("Notify");
                if (notes.empty())
                    return false;
                latest = notes.back();
                return latest.actions == actions;
            },
            kBusWaitMs);
        EXPECT_TRUE(seen) << "no notice with the expected actions; the last offered " << latest.actions.size() / 2;
        return latest;
    }

    bool AwaitClosed(const TestNotificationServer &server, uint32_t id)
    {
        return pumpUntil(
            [&] {
                for (const auto &c : server.calls("CloseNotification"))
                    if (c.id == id)
                        return true;
                return false;
            },
            kBusWaitMs);
    }

    std::vector<int32_t> HoldResponses()
    {
        std::vector<int32_t> values;
        for (const auto &c : v92::fake_modem::calls("Control"))
            if (c.code == 2)
                values.push_back(c.in);
        return values;
    }
};

TEST_F(NoticeTest, AWaitingCallGivesOneNoticeWithTheCallerAndTheButtons)
{
    TestNotificationServer server;
    ASSERT_TRUE(server.registered());
    v92::fake_modem::setMonitor(108, 30);
    v92::fake_modem::setMonitor(102, 60);
    OpenDialog();
    Fire(41, 19);
    ASSERT_TRUE(pumpUntil([&] { return !server.calls("Notify").empty(); }, kBusWaitMs));
    const NotificationCall first = server.calls("Notify").front();
    EXPECT_TRUE(first.actions.empty()) << "before the hold reply no button is offered";
    Fire(103, 500);
    const NotificationCall notice = AwaitNotice(server, kAllActions);
    EXPECT_EQ(notice.summary, "VEK Call in progress");
    EXPECT_EQ(notice.body, "Call received from: - Ada 555 0101");
    EXPECT_EQ(notice.appIcon, ProgramName());
    EXPECT_EQ(notice.hints.at("urgency"), "2") << "critical";
    EXPECT_EQ(notice.hints.at("desktop-entry"), ProgramName()) << "the desktop's settings know vek by its entry";
    EXPECT_EQ(notice.hints.at("suppress-sound"), "true") << "vek rings itself";
    EXPECT_EQ(notice.hints.count("sound-name"), 0u);
    EXPECT_EQ(notice.hints.count("image-data"), 1u) << "vek's own picture: no icon theme knows this program";
    EXPECT_EQ(notice.replacesId, first.id) << "replaced as the buttons came on, never stacked";
    EXPECT_EQ(server.shown().size(), 1u);
}

TEST_F(NoticeTest, AcceptInTheNoticeAcceptsAsTheButtonDoes)
{
    TestNotificationServer server;
    Granted(30, 60);
    const NotificationCall notice = AwaitNotice(server, kAllActions);
    v92::fake_modem::clearCalls();
    server.invokeAction(notice.id, "3");
    ASSERT_TRUE(pumpUntil([&] { return !HoldResponses().empty(); }, kBusWaitMs));
    EXPECT_EQ(HoldResponses(), std::vector<int32_t>{1}) << "the accept response, once";

    // The same press on the button sends the same response.
    v92::fake_modem::clearCalls();
    Click(IDC_ACCEPT);
    EXPECT_EQ(HoldResponses(), std::vector<int32_t>{1});
    Fire(105, 4);
    EXPECT_EQ(Text(IDC_ACCEPT), "R&esume");
}

TEST_F(NoticeTest, ActionsActOnlyOnVeksNoticeAndEnabledButtons)
{
    TestNotificationServer server;
    v92::fake_modem::setMonitor(108, 30);
    OpenDialog();
    Fire(41, 19);
    Fire(103, 0); // the remote refused the hold: Reject and Disconnect, but no Accept
    const NotificationCall notice = AwaitNotice(server, {"4", "Reject", "5", "Disconnect"});
    v92::fake_modem::clearCalls();
    server.invokeAction(notice.id, "3", false);       // Accept is disabled
    server.invokeAction(notice.id + 100, "4", false); // somebody else's notification
    server.invokeAction(notice.id, "6", false);       // a button the notice never offers
    // The bus keeps a sender's signals in order: once Reject has acted, the ones before it had
    // their turn.
    server.invokeAction(notice.id, "4");
    ASSERT_TRUE(pumpUntil([&] { return !v92::fake_modem::calls("Control").empty(); }, kBusWaitMs));
    processPending();
    EXPECT_EQ(HoldResponses(), std::vector<int32_t>{3}) << "only the reject";
    EXPECT_EQ(v92::fake_modem::calls("Control").size(), 1u) << "no outgoing call either";
}

// The server's key must be one vek offered, character for character: the same number written
// otherwise is no key of the notice's.
TEST_F(NoticeTest, OnlyTheKeysOfferedAct)
{
    TestNotificationServer server;
    Granted(30, 60);
    const NotificationCall notice = AwaitNotice(server, kAllActions);
    v92::fake_modem::clearCalls();
    for (const char *key : {" 3", "+3", "03", "3 ", "3.0", "0x3", "", "default"})
        server.invokeAction(notice.id, key, false);
    server.invokeAction(notice.id, "4"); // offered: acts, and the ones before it had their turn
    ASSERT_TRUE(pumpUntil([&] { return !HoldResponses().empty(); }, kBusWaitMs));
    processPending();
    EXPECT_EQ(HoldResponses(), std::vector<int32_t>{3}) << "only the reject, never an accept";
}

struct DecisionCase {
    const char *name;
    std::function<void(VekTest &)> decide;
};

class NoticeDecisionTest : public NoticeTest, public ::testing::WithParamInterface<DecisionCase> {};

// However the decision ends, the notice goes from the desktop.
TEST_P(NoticeDecisionTest, TheDecisionTakenElsewhereClosesTheNotice)
{
    TestNotificationServer server;
    Granted(30, 60);
    const NotificationCall notice = AwaitNotice(server, kAllActions);
    GetParam().decide(*this);
    EXPECT_TRUE(AwaitClosed(server, notice.id));
    EXPECT_TRUE(server.shown().empty());
}

INSTANTIATE_TEST_SUITE_P(EveryDecision, NoticeDecisionTest,
    ::testing::Values(DecisionCase{"AcceptedInTheWindow",
                          [](VekTest &t) {
                              t.Click(IDC_ACCEPT);
                              t.Fire(105, 4);
                          }},
        DecisionCase{"Rejected", [](VekTest &t) { t.Click(IDC_REJECT); }},
        DecisionCase{"Disconnected", [](VekTest &t) { t.Click(IDC_DISCONNECT); }},
        DecisionCase{"TimedOut", [](VekTest &t) { t.Tick(27); }},
        DecisionCase{"BackToTheDataCall", [](VekTest &t) { t.Fire(41, 11); }},
        DecisionCase{"LineIdle", [](VekTest &t) { t.Fire(41, 1); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(NoticeTest, ASecondCallReplacesTheNotice)
{
    TestNotificationServer server;
    Granted(30, 60);
    const NotificationCall first = AwaitNotice(server, kAllActions);
    v92::fake_modem::setMonitorText(104, "Grace 555 0202");
    Fire(41, 19);
    ASSERT_TRUE(pumpUntil(
        [&] { return server.calls("Notify").back().body == "Call received from: - Grace 555 0202"; }, kBusWaitMs));
    EXPECT_EQ(server.calls("Notify").back().replacesId, first.id);
    EXPECT_EQ(server.shown().size(), 1u);
}

// The decision can come before the server has answered with the notice's id: the notice is closed
// as soon as its id is known, never left on the desktop.
TEST_F(NoticeTest, ADecisionBeforeTheServerAnsweredStillClosesTheNotice)
{
    TestNotificationServer server;
    Granted(30, 60);
    AwaitNotice(server, kAllActions);
    Fire(41, 11); // back to the data call: the first notice goes
    ASSERT_TRUE(pumpUntil([&] { return server.shown().empty(); }, kBusWaitMs));
    v92::fake_modem::setMonitorText(104, "Grace 555 0202");
    Fire(41, 19); // the next call's notice is on its way...
    Fire(41, 1);  // ...and the line goes idle before the server could answer
    ASSERT_TRUE(
        pumpUntil([&] { return server.calls("Notify").back().body.find("Grace") != std::string::npos; }, kBusWaitMs));
    const uint32_t id = server.calls("Notify").back().id;
    EXPECT_TRUE(AwaitClosed(server, id));
    EXPECT_TRUE(server.shown().empty());
}

TEST_F(NoticeTest, AServerWithoutActionsShowsTheTextAlone)
{
    TestNotificationServer server(false);
    Granted(30, 60);
    ASSERT_TRUE(pumpUntil([&] { return !server.calls("Notify").empty(); }, kBusWaitMs));
    processPending();
    for (const auto &n : server.calls("Notify")) {
        EXPECT_TRUE(n.actions.empty());
        EXPECT_EQ(n.body, "Call received from: - Ada 555 0101");
    }
}

TEST_F(NoticeTest, TheCallerIsNeverTakenAsMarkup)
{
    TestNotificationServer server(true, true);
    v92::fake_modem::setMonitorText(104, "<a href=\"x\">Eve</a> & co");
    Granted(30, 60);
    const NotificationCall notice = AwaitNotice(server, kAllActions);
    EXPECT_EQ(notice.body, "Call received from: - &lt;a href=&quot;x&quot;&gt;Eve&lt;/a&gt; &amp; co");
}

TEST_F(NoticeTest, VekEndingDuringTheCallTakesTheNoticeAlong)
{
    TestNotificationServer server;
    Granted(30, 60);
    const NotificationCall notice = AwaitNotice(server, kAllActions);
    CloseDialog(); // as vek's end does: teardown, then the window goes
    EXPECT_TRUE(AwaitClosed(server, notice.id));
}

struct AbsentCase {
    const char *name;
    bool stopBus;
};

class NoServiceTest : public NoticeTest, public ::testing::WithParamInterface<AbsentCase> {};

// Without a notification server, or without a bus at all, the call goes on as it always did.
TEST_P(NoServiceTest, VekWorksAsBefore)
{
    if (GetParam().stopBus)
        bus->stop();
    Granted(30, 60);
    EXPECT_TRUE(Visible());
    EXPECT_EQ(Text(IDC_CALLER), "Call received from: - Ada 555 0101");
    ExpectButtons({1, 1, 1, 0});
    Click(IDC_ACCEPT);
    Fire(105, 4);
    EXPECT_EQ(Text(IDC_ACCEPT), "R&esume");
    Fire(41, 11);
    EXPECT_FALSE(Visible());
    EXPECT_TRUE(boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(NoService, NoServiceTest,
    ::testing::Values(AbsentCase{"NoServer", false}, AbsentCase{"NoBus", true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
