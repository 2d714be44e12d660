// The once-a-second work: the two countdowns, the end of the hold time, and the hold-state
// poll, all on the manual clock.
#include "fixture.h"

using namespace v92::platform::testing;

namespace {

class TimersTest : public VekTest {
protected:
    void SetUp() override
    {
        VekTest::SetUp();
        v92::fake_modem::setMonitor(105, 0);
        v92::fake_modem::setControlResult(2, 1);
    }
};

TEST_F(TimersTest, WholeHoldCountdownToExpiry)
{
    Granted(30, 10); // hold count 7
    Fire(105, 4);    // accepted: held, the hold countdown writes the text
    ASSERT_EQ(dlg->m_nPhase, PHASE_HELD);
    const bool wasVisible = Visible();
    v92::fake_modem::clearCalls();

    std::vector<std::string> shown;
    std::vector<int> notifiedAt;
    for (int second = 0; second < 7; ++second) {
        const int before = NotifyCount();
        Tick();
        shown.push_back(Text(IDC_TIME));
        for (int n = before; n < NotifyCount(); ++n)
            notifiedAt.push_back(dlg->m_nHoldLeft);
    }
    EXPECT_EQ(shown,
        (std::vector<std::string>{"Time Remaining:  0:06", "Time Remaining:  0:05", "Time Remaining:  0:04",
            "Time Remaining:  0:03", "Time Remaining:  0:02", "Time Remaining:  0:01", ""}));
    EXPECT_EQ(notifiedAt, (std::vector<int>{3, 2, 1, 0, 0}));
    for (const auto &s : sounds)
        if (s.flags & SND_FILENAME) {
            EXPECT_EQ(s.name, "chimes.wav");
            EXPECT_EQ(s.flags, SND_FILENAME | SND_ASYNC);
        }
    // Expired: idle, buttons 3, 4 and 5 off, text cleared, window as it was, modem untold.
    EXPECT_EQ(dlg->m_nPhase, PHASE_IDLE);
    ExpectButtons({0, 0, 0, -1});
    EXPECT_EQ(Visible(), wasVisible);
    EXPECT_FALSE(dlg->m_bHoldRunning);
    EXPECT_FALSE(timerIsSet(dlg->m_hWnd, TIMER_HOLD));
    EXPECT_TRUE(v92::fake_modem::calls("Control").empty());
    Tick(5);
    EXPECT_EQ(NotifyCount(), 5) << "nothing more after the end";
}

TEST_F(TimersTest, DecisionShowsCountBeforeDecreaseHoldAfter)
{
    Granted(30, 30); // both counts start at 27
    Tick();
    EXPECT_EQ(Text(IDC_TIME), "Time Remaining:  0:27") << "deciding: the decision countdown writes";
    EXPECT_EQ(dlg->m_nDecisionLeft, 26);
    EXPECT_EQ(dlg->m_nHoldLeft, 26);
    Fire(105, 4);
    Tick();
    EXPECT_EQ(Text(IDC_TIME), "Time Remaining:  0:25") << "held: the hold countdown writes its new value";
}

TEST_F(TimersTest, MinutesArePaddedWithABlank)
{
    Granted(30, 603);
    Fire(105, 4);
    Tick();
    EXPECT_EQ(Text(IDC_TIME), "Time Remaining:  9:59");
}

struct EdgeCase {
    const char *name;
    int32_t decisionTime;
    int32_t holdTime;
    int32_t lead;
    bool held; // accept first, so the hold countdown writes the text
    int ticks;
    std::vector<std::string> texts; // countdown text after each tick
    std::vector<int> notifications; // requests so far after each tick
};

class EdgeTest : public TimersTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(EdgeTest, Ticks)
{
    const auto &c = GetParam();
    Granted(c.decisionTime, c.holdTime);
    if (c.held)
        Fire(105, 4);
    dlg->m_nNotifyLead = c.lead;
    std::vector<std::string> texts;
    std::vector<int> notifications;
    for (int i = 0; i < c.ticks; ++i) {
        Tick();
        texts.push_back(Text(IDC_TIME));
        notifications.push_back(NotifyCount());
    }
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(notifications, c.notifications);
}

INSTANTIATE_TEST_SUITE_P(Table, EdgeTest,
    ::testing::Values(
        // Decision count -1: "No Time Limit", then stopped with an empty text and one request.
        EdgeCase{"DecisionMinusOne", 2, -1, 3, false, 2, {"", ""}, {1, 1}},
        // Hold count -2: an empty text, no lead-time request, one on expiry.
        EdgeCase{"HoldMinusTwo", 30, 1, 3, true, 2, {"", ""}, {1, 1}},
        // Lead time 0: only at 0, twice.
        EdgeCase{
            "LeadZero", 30, 6, 0, true, 4, {"Time Remaining:  0:02", "Time Remaining:  0:01", "", ""}, {0, 0, 2, 2}},
        // A lead time above the count: every tick.
        EdgeCase{"LeadAboveCount", 30, 23, 30, true, 3,
            {"Time Remaining:  0:19", "Time Remaining:  0:18", "Time Remaining:  0:17"}, {1, 2, 3}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TimersTest, DecisionMinusOneShowsNoTimeLimitOnItsTick)
{
    // The text of the first tick is written before the stop clears it: watch it happen.
    Granted(2, -1);
    std::vector<std::string> written;
    setSoundRecorder([&](const SoundCall &call) {
        sounds.push_back(call);
        written.push_back(Text(IDC_TIME));
    });
    Tick();
    EXPECT_EQ(written, std::vector<std::string>{"No Time Limit"});
    EXPECT_EQ(dlg->m_nDecisionLeft, 0);
    EXPECT_FALSE(dlg->m_bDecisionRunning);
    EXPECT_EQ(Text(IDC_TIME), "");
}

TEST_F(TimersTest, PollShowsEveryStateText)
{
    const char *texts[] = {"No Waiting Calls", "Waiting Call Detected", "Caller Id In Progress",
        "Waiting for user decision", "Waiting for Call Resume", "Hold Requested by Remote",
        "Waiting for Carrier Signal", "Waiting for Modulation Disconnect", "Waiting Call Not Supported",
        "Waiting for Remote Reconnect", "Waiting for Local Reconnect", "Waiting for Remote Resume",
        "Outgoing Call Requested"};
    OpenDialog();
    for (int state = 0; state <= 12; ++state) {
        v92::fake_modem::setMonitor(105, state);
        Tick();
        EXPECT_EQ(Text(IDC_STATUS), texts[state]) << "state " << state;
    }
    for (int32_t odd : {-1, 13, 500}) {
        v92::fake_modem::setMonitor(105, odd);
        Tick();
        EXPECT_EQ(Text(IDC_STATUS), "Unknown") << "state " << odd;
    }
    v92::fake_modem::failMonitor(105);
    Tick();
    EXPECT_EQ(Text(IDC_STATUS), "Unknown");
}

struct OutgoingCase {
    const char *name;
    bool press;                 // the user presses Outgoing Call first
    std::vector<int32_t> polls; // the hold state each second's poll reads; 99: the query fails
    size_t requests;            // outgoing-call requests sent in all
};

class OutgoingPollTest : public TimersTest, public ::testing::WithParamInterface<OutgoingCase> {};

// The poll takes up an outgoing call it finds in state 12, but asks for it once: while the modem
// reports state 12 a request is on its way, and a real modem would escape and ask the remote
// again for every further one. Only a state other than 12 makes the next 12 a new call.
TEST_P(OutgoingPollTest, OneRequestPerOutgoingCall)
{
    const auto &c = GetParam();
    v92::fake_modem::setControlResult(7, 1);
    OpenDialog();
    Fire(41, 11); // on the data call: Outgoing Call offered
    v92::fake_modem::clearCalls();
    if (c.press) {
        ShowFromTray();
        Click(IDC_OUTGOING);
    }
    for (int32_t state : c.polls) {
        if (state == 99)
            v92::fake_modem::failMonitor(105);
        else
            v92::fake_modem::setMonitor(105, state);
        Tick();
    }
    const auto controls = v92::fake_modem::calls("Control");
    EXPECT_EQ(controls.size(), c.requests);
    for (const auto &call : controls)
        EXPECT_EQ(call.code, 7u);
    EXPECT_EQ(Text(IDC_CALLER), "Out Going Call in Process") << "the caller text reaches its control";
    EXPECT_EQ(dlg->m_nPhase, PHASE_HELD);
}

INSTANTIATE_TEST_SUITE_P(Table, OutgoingPollTest,
    ::testing::Values(OutgoingCase{"PressThenTenSecondsOfTwelve", true, std::vector<int32_t>(10, 12), 1},
        OutgoingCase{"StartedElsewhereThreeSecondsOfTwelve", false, {12, 12, 12}, 1},
        OutgoingCase{"FailedQueryKeepsTheRequestPending", true, {12, 99, 12, 12}, 1},
        OutgoingCase{"ANewStateTwelveAfterAnotherState", false, {12, 12, 4, 12, 12}, 2},
        OutgoingCase{"ModemStayedIdleAfterThePressThenTwelve", true, {0, 12, 12}, 2}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TimersTest, PollBringsBothTextsToTheirControls)
{
    v92::fake_modem::setMonitor(105, 0);
    OpenDialog();
    dlg->m_strCaller = "set without an exchange";
    dlg->m_strStatus = "stale";
    EXPECT_EQ(Text(IDC_CALLER), "");
    Tick();
    EXPECT_EQ(Text(IDC_CALLER), "set without an exchange");
    EXPECT_EQ(Text(IDC_STATUS), "No Waiting Calls");
}

// The poll writes both texts every second; only a text that changed is shown again (laid out,
// fitted and repainted).
TEST_F(TimersTest, PollShowsOnlyTextsThatChanged)
{
    OpenDialog();
    Tick();
    const HWND status = ::GetDlgItem(dlg->m_hWnd, IDC_STATUS);
    const HWND caller = ::GetDlgItem(dlg->m_hWnd, IDC_CALLER);
    const int statusShows = textShowCount(status);
    const int callerShows = textShowCount(caller);
    Tick(5);
    EXPECT_EQ(textShowCount(status), statusShows);
    EXPECT_EQ(textShowCount(caller), callerShows);
    v92::fake_modem::setMonitor(105, 3);
    Tick(3);
    EXPECT_EQ(textShowCount(status), statusShows + 1);
    EXPECT_EQ(Text(IDC_STATUS), "Waiting for user decision");
}

TEST_F(TimersTest, OtherTimerIdsOnlyGetDefaultHandling)
{
    v92::fake_modem::setMonitor(105, 0);
    OpenDialog();
    v92::fake_modem::clearCalls();
    const int32_t hold = dlg->m_nHoldLeft;
    ::SendMessage(dlg->m_hWnd, WM_TIMER, 7, 0);
    EXPECT_TRUE(v92::fake_modem::calls().empty());
    EXPECT_EQ(dlg->m_nHoldLeft, hold);
}

} // namespace
