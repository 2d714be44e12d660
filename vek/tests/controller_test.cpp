// The waiting-call controller: its transition table, the start-up synchronisation and the
// failures it reports.
#include "fixture.h"

#include <optional>

using namespace v92::platform::testing;

namespace {

// Marks an int column of a row as not checked.
constexpr int SKIP = -1;

// Condenses the fake modem's call log into strings. A Monitor query of code 104 becomes M104, a
// Control call of code 2 with input 4 becomes C2:4, and one without input becomes C7. All other
// operations are dropped, so a row's list names only queries and commands, in order.
std::vector<std::string> ModemCalls()
{
    std::vector<std::string> out;
    for (const auto &c : v92::fake_modem::calls()) {
        if (c.op == "Monitor")
            out.push_back("M" + std::to_string(c.code));
        else if (c.op == "Control")
            out.push_back("C" + std::to_string(c.code) + (c.hasIn ? ":" + std::to_string(c.in) : ""));
    }
    return out;
}

// Start states a row can begin from.
enum class From { Idle, Ready, Shown, Offered, Deciding, Outgoing, OutgoingGranted, Held };

// One row of the transition table: a start state, optional extra scripting and the trigger. Then
// come what must hold afterwards: the modem calls the trigger made, the phase, the button states
// and the optional checks below. In the button states Accept comes first and Outgoing Call last,
// as the idle rows show.
struct Row {
    const char *name;
    From from;
    std::function<void(VekTest &)> script; // extra scripting of the modem before the trigger
    std::function<void(VekTest &)> trigger;
    std::vector<std::string> calls;
    int phase;
    ButtonStates buttons;
    const char *acceptCaption; // null: not checked
    // 1 means shown, 0 hidden and SKIP unchecked; the two running flags below use the same coding.
    int visible;
    // Unset means not checked; an empty string means the caller text was cleared.
    std::optional<std::string> caller;
    int decisionRunning;
    int holdRunning;
};

class TransitionTest : public VekTest, public ::testing::WithParamInterface<Row> {
protected:
    // Scripts the modem first: decision time 30 at code 108, hold time 60 at 102, a caller at 104,
    // hold state 0 at 105, and controls 2 and 7 succeeding. It then opens the window and feeds
    // events until the start state is reached. Deciding has no early return: it is where the
    // waiting-call path ends, unless Held adds the hold state 4 event.
    void Reach(From from)
    {
        v92::fake_modem::setMonitor(108, 30);
        v92::fake_modem::setMonitor(102, 60);
        v92::fake_modem::setMonitorText(104, "555-0199");
        v92::fake_modem::setMonitor(105, 0);
        v92::fake_modem::setControlResult(2, 1);
        v92::fake_modem::setControlResult(7, 1);
        OpenDialog();
        if (from == From::Idle)
            return;
        Fire(41, 11); // back on the data call: Outgoing Call offered
        if (from == From::Ready)
            return;
        if (from == From::Shown || from == From::Outgoing || from == From::OutgoingGranted) {
            ShowFromTray(); // the user opens the window to reach its buttons
            // Outgoing and OutgoingGranted press Outgoing Call; only OutgoingGranted also gets the
            // remote's grant.
            if (from != From::Shown)
                Click(IDC_OUTGOING);
            if (from == From::OutgoingGranted)
                Fire(103, 500);
            return;
        }
        // A waiting call, then the grant of hold (reply 500), gives Deciding.
        Fire(41, 19);
        if (from == From::Offered)
            return;
        Fire(103, 500);
        if (from == From::Held)
            Fire(105, 4);
    }
};

TEST_P(TransitionTest, Moves)
{
    const Row &row = GetParam();
    Reach(row.from);
    if (row.script)
        row.script(*this);
    // Clears the log so the comparison below sees only what the trigger caused, not the calls made
    // while reaching the start state.
    v92::fake_modem::clearCalls();
    row.trigger(*this);

    EXPECT_EQ(ModemCalls(), row.calls);
    EXPECT_EQ(dlg->m_nPhase, row.phase);
    ExpectButtons(row.buttons);
    if (row.acceptCaption != nullptr) {
        EXPECT_EQ(Text(IDC_ACCEPT), row.acceptCaption);
    }
    if (row.visible != SKIP) {
        EXPECT_EQ(Visible(), row.visible == 1);
    }
    if (row.caller) {
        EXPECT_EQ(std::string(dlg->m_strCaller), *row.caller);
    }
    if (row.decisionRunning != SKIP) {
        EXPECT_EQ(dlg->m_bDecisionRunning != 0, row.decisionRunning == 1);
    }
    if (row.holdRunning != SKIP) {
        EXPECT_EQ(dlg->m_bHoldRunning != 0, row.holdRunning == 1);
    }
    // No row may raise a message box.
    EXPECT_TRUE(boxes.empty());
}

// These factories build triggers and scripts. holdState changes what a later hold-state query
// answers, so it matters only to a trigger that queries code 105.
const auto fire = [](uint32_t code, int32_t data) { return [=](VekTest &t) { t.Fire(code, data); }; };
const auto click = [](int id) { return [=](VekTest &t) { t.Click(id); }; };
const auto holdState = [](int32_t s) { return [=](VekTest &) { v92::fake_modem::setMonitor(105, s); }; };

// Worked rows: Ready from Held queries the hold state once (M105), finds 0 and offers Outgoing
// Call. ReadyWithoutModemOnHold finds 8 and leaves every button off. A grant while deciding
// queries the decision time, then the hold time; a grant for an outgoing call queries only the
// hold time. Accept sends control 2 with input 1, Resume input 4, Reject input 3 and Disconnect
// input 2. Outgoing Call sends control 7 with no input.
INSTANTIATE_TEST_SUITE_P(Table, TransitionTest,
    ::testing::Values(Row{"CallWaiting", From::Ready, {}, fire(41, 19), {"M104"}, PHASE_IDLE, {0, 0, 0, 0}, "&Accept",
                          1, "Call received from: - 555-0199", 0, 0},
        Row{"GrantedNotOutgoing", From::Offered, {}, fire(103, 500), {"M108", "M102"}, PHASE_DECIDING, {1, 1, 1, 0},
            "&Accept", 1, std::nullopt, 1, 1},
        Row{"GrantedOutgoing", From::Outgoing, {}, fire(103, 500), {"M102"}, PHASE_HELD, {1, 0, 0, 0}, nullptr, SKIP,
            "Out Going Call in Process", 0, 1},
        Row{"RefusedNotOutgoing", From::Offered, {}, fire(103, 0), {"M108"}, PHASE_DECIDING, {0, 1, 1, 0}, nullptr, 1,
            std::nullopt, 1, 0},
        Row{"RefusedOutgoing", From::Outgoing, {}, fire(103, 0), {}, PHASE_HELD, {0, 0, 0, 0}, nullptr, SKIP,
            "Remote side refused to go on hold.", 0, 0},
        Row{"AwaitResume", From::Deciding, {}, fire(105, 4), {}, PHASE_HELD, {1, 0, 1, 0}, "R&esume", 1, std::nullopt,
            0, 1},
        Row{"AwaitResumeByEvent21", From::Deciding, {}, fire(41, 21), {}, PHASE_HELD, {1, 0, 1, 0}, "R&esume", 1,
            std::nullopt, 0, 1},
        Row{"Ready", From::Held, {}, fire(41, 11), {"M105"}, PHASE_IDLE, {0, 0, 0, 1}, nullptr, 0, "", 0, 0},
        Row{"ReadyWithoutModemOnHold", From::Held, holdState(8), fire(41, 11), {"M105"}, PHASE_IDLE, {0, 0, 0, 0},
            nullptr, 0, "", 0, 0},
        Row{"LineIdle", From::Held, {}, fire(41, 1), {}, PHASE_HELD, {0, 0, 0, 0}, nullptr, 0, "", 0, 0},
        Row{"PortEvent", From::Deciding, {}, fire(109, 0), {}, PHASE_DECIDING, {0, 0, 0, 0}, nullptr, 0, "", 0, 0},
        Row{"AcceptWhileDeciding", From::Deciding, {}, click(IDC_ACCEPT), {"C2:1"}, PHASE_DECIDING, {1, 1, 1, 0},
            "&Accept", 1, std::nullopt, 1, 1},
        Row{"ResumeWhileHeld", From::Held, {}, click(IDC_ACCEPT), {"C2:4"}, PHASE_HELD, {1, 0, 1, 0}, "R&esume", 1,
            std::nullopt, 0, 1},
        Row{"ResumeOfOutgoingEmptiesCaller", From::OutgoingGranted, {}, click(IDC_ACCEPT), {"C2:4"}, PHASE_HELD,
            {1, 0, 0, 0}, nullptr, 1, "", 0, 1},
        Row{"Reject", From::Deciding, {}, click(IDC_REJECT), {"C2:3"}, PHASE_DECIDING, {1, 1, 1, 0}, nullptr, 1,
            std::nullopt, 0, 0},
        Row{"Disconnect", From::Deciding, {}, click(IDC_DISCONNECT), {"C2:2"}, PHASE_DECIDING, {0, 0, 0, 0}, nullptr, 0,
            "", 0, 0},
        Row{"OutgoingCall", From::Shown, {}, click(IDC_OUTGOING), {"C7"}, PHASE_HELD, {0, 0, 0, 0}, nullptr, 1,
            "Out Going Call in Process", 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

class ControllerTest : public VekTest {};

TEST_F(ControllerTest, CallWaitingRestoresRingsAndSetsTitle)
{
    // No caller text is scripted, so the caller query fails.
    OpenDialog();
    Fire(41, 19);
    EXPECT_TRUE(Visible());
    EXPECT_EQ(::GetForegroundWindow(), dlg->m_hWnd);
    EXPECT_EQ(Caption(), "VEK Call in progress");
    EXPECT_EQ(Text(IDC_CALLER), "Call received from: - Unknown") << "a failed caller query reads Unknown";
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].name, "VEKRing.wav");
    EXPECT_EQ(sounds[0].flags, SND_ASYNC);
}

TEST_F(ControllerTest, CallerIdFillingTheWholeCapacityStaysTerminated)
{
    v92::fake_modem::setMonitorText(104, std::string(300, 'A'));
    OpenDialog();
    Fire(41, 19);
    auto monitor = v92::fake_modem::calls("Monitor");
    std::erase_if(monitor, [](const auto &c) { return c.code != 104; });
    ASSERT_EQ(monitor.size(), 1u);
    // The query offers a 259-byte buffer, yet the stored caller holds 255 characters and stays
    // terminated.
    EXPECT_EQ(monitor[0].outSize, 259u);
    EXPECT_EQ(std::string(dlg->m_szCallerId), std::string(255, 'A'));
    EXPECT_EQ(std::string(dlg->m_strCaller), "Call received from: - " + std::string(255, 'A'));
}

TEST_F(ControllerTest, RefusedResponseShowsOneMessagePerPressAndChangesNothing)
{
    // Granted reaches the decision phase with these times. Control 2 then answers 0, so every
    // press is a refused command.
    Granted(30, 60);
    v92::fake_modem::setControlResult(2, 0);
    for (int id : {IDC_REJECT, IDC_DISCONNECT, IDC_ACCEPT}) {
        // Cleared each round so that each press is seen to raise exactly one box.
        boxes.clear();
        Click(id);
        ASSERT_EQ(Boxes(), std::vector<std::string>{"Control Not Accepted By Modem"}) << "button " << id;
        EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONEXCLAMATION);
        EXPECT_EQ(boxes[0].caption, AfxGetAppName());
        // A refused command leaves the phase, the buttons, both countdowns and the visibility as
        // they were.
        EXPECT_EQ(dlg->m_nPhase, PHASE_DECIDING);
        ExpectButtons({1, 1, 1, 0});
        EXPECT_TRUE(dlg->m_bDecisionRunning && dlg->m_bHoldRunning);
        EXPECT_TRUE(Visible());
    }
}

TEST_F(ControllerTest, TimersAndEventsGoOnWhileTheMessageBoxIsOpen)
{
    Granted(30, 60);
    v92::fake_modem::setControlResult(2, 0);
    // The responder runs while the box is modal, so the tick and the event go through the window
    // inside it. It pushes the call itself so Boxes() still lists it.
    setMessageBoxResponder([this](const MessageBoxCall &call) {
        boxes.push_back(call);
        Tick();       // a second passes while the box is open
        Fire(105, 4); // and the modem reports the call on hold
        return IDOK;
    });
    Click(IDC_REJECT);
    EXPECT_EQ(Boxes().size(), 1u);
    // Granted(30, 60) starts the decision at 27, so one tick leaves 26. It starts the hold at 57,
    // which leaves 56 further down.
    EXPECT_EQ(dlg->m_nDecisionLeft, 26) << "one decision tick ran inside the box";
    EXPECT_FALSE(dlg->m_bDecisionRunning) << "then the resume state stopped it";
    EXPECT_EQ(Text(IDC_ACCEPT), "R&esume");
    EXPECT_EQ(dlg->m_nHoldLeft, 56) << "one hold tick ran inside the box";
    EXPECT_EQ(dlg->m_nPhase, PHASE_HELD);
}

// The decision and hold times given to the modem, the counts and timers expected from them, and
// the time text.
struct CountCase {
    const char *name;
    int32_t decisionTime;
    int32_t holdTime;
    int32_t expectDecisionLeft;
    bool decisionTimer;
    int32_t expectHoldLeft;
    bool holdTimer;
    const char *timeText;
};

class CountStartTest : public VekTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(CountStartTest, StartsAsTheTimesSay)
{
    const auto &c = GetParam();
    Granted(c.decisionTime, c.holdTime);
    // Each count starts 3 below its time: 30 gives 27 and 60 gives 57. A time of 3 gives 0 and no
    // timer, yet the decision is still marked running. A hold of -1, the no-limit value, stays -1
    // with no timer and shows No Time Limit.
    EXPECT_EQ(dlg->m_nDecisionLeft, c.expectDecisionLeft);
    EXPECT_TRUE(dlg->m_bDecisionRunning) << "marked running even without a timer";
    EXPECT_EQ(timerIsSet(dlg->m_hWnd, TIMER_DECISION), c.decisionTimer);
    EXPECT_EQ(dlg->m_nHoldLeft, c.expectHoldLeft);
    EXPECT_EQ(timerIsSet(dlg->m_hWnd, TIMER_HOLD), c.holdTimer);
    EXPECT_EQ(Text(IDC_TIME), c.timeText);
}

INSTANTIATE_TEST_SUITE_P(Counts, CountStartTest,
    ::testing::Values(CountCase{"Ordinary", 30, 60, 27, true, 57, true, ""},
        CountCase{"DecisionOfThree", 3, 60, 0, false, 57, true, ""},
        CountCase{"HoldOfThree", 30, 3, 27, true, 0, false, ""},
        CountCase{"UnlimitedHold", 30, -1, 27, true, -1, false, "No Time Limit"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ControllerTest, CountOfZeroNeverExpiresAndALaterStopClearsTheText)
{
    // Both times of 3 leave counts of 0 with no timers, so the ten ticks below change nothing and
    // nothing is announced.
    Granted(3, 3);
    EXPECT_TRUE(dlg->m_bHoldRunning);
    // Written directly, so the test can see that stopping the countdowns clears the time text.
    dlg->m_staticTime.SetWindowText("stale");
    Tick(10);
    EXPECT_TRUE(dlg->m_bDecisionRunning);
    EXPECT_TRUE(dlg->m_bHoldRunning);
    EXPECT_EQ(NotifyCount(), 0);
    Fire(41, 11);
    EXPECT_FALSE(dlg->m_bDecisionRunning || dlg->m_bHoldRunning);
    EXPECT_EQ(Text(IDC_TIME), "");
}

TEST_F(ControllerTest, HoldReplyOtherThanGrantedOffersRejectAndDisconnectButNotAccept)
{
    v92::fake_modem::setMonitor(108, 20);
    OpenDialog();
    Fire(41, 19);
    // Reply 404 is not a grant and is treated as a refusal: Accept stays off and no hold countdown
    // starts. The decision count goes from 20 to 17.
    Fire(103, 404);
    EXPECT_EQ(dlg->m_nPhase, PHASE_DECIDING);
    ExpectButtons({0, 1, 1, 0});
    EXPECT_EQ(dlg->m_nDecisionLeft, 17);
    EXPECT_FALSE(dlg->m_bHoldRunning);
}

TEST_F(ControllerTest, AcceptCaptionWhileHeldSendsResume)
{
    v92::fake_modem::setMonitor(105, 0);
    v92::fake_modem::setControlResult(2, 1);
    OpenDialog();
    Fire(41, 11);
    ShowFromTray();
    Click(IDC_OUTGOING); // held for an outgoing call, button 3 still reads "&Accept"
    Fire(103, 500);
    ASSERT_EQ(Text(IDC_ACCEPT), "&Accept");
    v92::fake_modem::clearCalls();
    // The caption still reads &Accept, yet the phase makes this press send control 2 with input 4,
    // the resume command, as a 4-byte value.
    Click(IDC_ACCEPT);
    const auto controls = v92::fake_modem::calls("Control");
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_EQ(controls[0].in, 4);
    EXPECT_EQ(controls[0].inSize, 4u);
}

// A start-up case: the last event, the hold state, and the phase, Accept caption, buttons and
// visibility expected after opening.
struct SyncCase {
    int32_t event;
    int32_t holdState; // 99: the query fails
    int phase;
    const char *caption;
    ButtonStates buttons;
    bool shown;
};

class SyncTest : public VekTest, public ::testing::WithParamInterface<SyncCase> {};

TEST_P(SyncTest, StartUpFollowsTheModem)
{
    const auto &c = GetParam();
    // Everything is scripted before the window opens, since start-up reads these values from the
    // modem. The grant and both times are the same in every case.
    v92::fake_modem::setMonitor(41, c.event);
    if (c.holdState == 99)
        v92::fake_modem::failMonitor(105);
    else
        v92::fake_modem::setMonitor(105, c.holdState);
    v92::fake_modem::setMonitor(103, 500);
    v92::fake_modem::setMonitor(108, 30);
    v92::fake_modem::setMonitor(102, 60);
    OpenDialog();
    EXPECT_EQ(dlg->m_nPhase, c.phase);
    EXPECT_EQ(Text(IDC_ACCEPT), c.caption);
    ExpectButtons(c.buttons);
    EXPECT_EQ(Visible(), c.shown);
}

// In hold state 4 (a call on hold, waiting to be resumed) the window looks as if vek had seen the
// call put on hold, and in hold state 3 (the user deciding) as if it had seen the waiting call
// arrive, whatever the last event was: shown, with Accept, Reject and Disconnect offered.
INSTANTIATE_TEST_SUITE_P(EventsAndStates, SyncTest,
    ::testing::Values(SyncCase{11, 4, PHASE_HELD, "R&esume", {1, 0, 1, 0}, true},
        SyncCase{11, 3, PHASE_DECIDING, "&Accept", {1, 1, 1, 0}, true},
        SyncCase{11, 0, PHASE_IDLE, "&Accept", {0, 0, 0, 1}, false},
        SyncCase{11, 8, PHASE_IDLE, "&Accept", {0, 0, 0, 0}, false},
        SyncCase{11, 99, PHASE_IDLE, "&Accept", {0, 0, 0, 1}, false},
        SyncCase{21, 4, PHASE_HELD, "R&esume", {1, 0, 1, 0}, true},
        SyncCase{21, 3, PHASE_DECIDING, "&Accept", {1, 1, 1, 0}, true},
        SyncCase{21, 0, PHASE_HELD, "R&esume", {0, 0, 0, 0}, false},
        SyncCase{1, 4, PHASE_HELD, "R&esume", {1, 0, 1, 0}, true},
        SyncCase{1, 3, PHASE_DECIDING, "&Accept", {1, 1, 1, 0}, true},
        SyncCase{1, 0, PHASE_IDLE, "&Accept", {0, 0, 0, 0}, false},
        SyncCase{19, 4, PHASE_HELD, "R&esume", {1, 0, 1, 0}, true},
        SyncCase{19, 3, PHASE_DECIDING, "&Accept", {1, 1, 1, 0}, true},
        SyncCase{19, 99, PHASE_IDLE, "&Accept", {0, 0, 0, 0}, false}));

// The grant reply seen at start-up decides whether Accept is offered and whether a hold countdown
// starts.
struct DecidingStartCase {
    const char *name;
    int32_t reply; // the modem's latest hold reply
    ButtonStates buttons;
    bool holdRunning;
};

class DecidingStartTest : public VekTest, public ::testing::WithParamInterface<DecidingStartCase> {};

// Started while the user decides about a waiting call: the window shows the call with its caller,
// the buttons as the reply offers them and the decision countdown from what the modem says is left
// of it; the call rang before vek was there, so it does not ring again.
TEST_P(DecidingStartTest, ShowsTheCallAndCountsTheDecision)
{
    const auto &c = GetParam();
    v92::fake_modem::setMonitor(41, 19);
    v92::fake_modem::setMonitor(105, 3);
    v92::fake_modem::setMonitor(103, c.reply);
    v92::fake_modem::setMonitor(108, 12); // what is left of the decision
    v92::fake_modem::setMonitor(102, 60);
    v92::fake_modem::setMonitorText(104, "Ann Smith 555-0100");
    OpenDialog();
    EXPECT_TRUE(Visible());
    EXPECT_EQ(Caption(), "VEK Call in progress");
    EXPECT_EQ(Text(IDC_CALLER), "Call received from: - Ann Smith 555-0100") << "shown at once, not a second later";
    EXPECT_EQ(Text(IDC_ACCEPT), "&Accept");
    EXPECT_EQ(Text(IDC_REJECT), "&Reject");
    ExpectButtons(c.buttons);
    EXPECT_EQ(dlg->m_nPhase, PHASE_DECIDING);
    EXPECT_TRUE(sounds.empty()) << "no second ring";
    EXPECT_TRUE(dlg->m_bDecisionRunning);
    // The 12 the modem reports as left, less 3, as with a fresh grant.
    EXPECT_EQ(dlg->m_nDecisionLeft, 9);
    EXPECT_EQ(dlg->m_bHoldRunning != 0, c.holdRunning);

    // A decision tick shows the count before lowering it: 9 is shown and 8 remains. Eight more
    // ticks bring it to 0, which plays the notification and stops the countdown.
    Tick();
    EXPECT_EQ(Text(IDC_TIME), "Time Remaining:  0:09");
    Tick(8);
    EXPECT_FALSE(dlg->m_bDecisionRunning);
    // This needs the notification check mark, which the Settings menu sets by default.
    ASSERT_EQ(sounds.size(), 1u) << "the decision time's end, and no ring";
    EXPECT_EQ(sounds[0].name, "chimes.wav");
}

// Reply 500 grants hold; 501 refuses it, leaving Accept off and no hold countdown.
INSTANTIATE_TEST_SUITE_P(Replies, DecidingStartTest,
    ::testing::Values(
        DecidingStartCase{"Granted", 500, {1, 1, 1, 0}, true}, DecidingStartCase{"Refused", 501, {0, 1, 1, 0}, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Started while the modem holds a call: the window shows the call and counts its hold as it
// would have from the grant on, with no decision countdown behind it and no ring.
TEST_F(ControllerTest, StartUpOnACallOnHoldCountsTheHoldAndShowsIt)
{
    v92::fake_modem::setMonitor(41, 21);
    v92::fake_modem::setMonitor(105, 4);
    v92::fake_modem::setMonitor(103, 500);
    v92::fake_modem::setMonitor(108, 0); // the decision is over
    v92::fake_modem::setMonitor(102, 40);
    v92::fake_modem::setMonitorText(104, "Ann Smith 555-0100");
    OpenDialog();
    EXPECT_TRUE(Visible());
    EXPECT_EQ(Caption(), "VEK Call in progress");
    EXPECT_EQ(Text(IDC_CALLER), "Call received from: - Ann Smith 555-0100");
    EXPECT_FALSE(dlg->m_bDecisionRunning);
    EXPECT_FALSE(timerIsSet(dlg->m_hWnd, TIMER_DECISION));
    EXPECT_TRUE(dlg->m_bHoldRunning);
    // The hold time of 40, less 3.
    EXPECT_EQ(dlg->m_nHoldLeft, 37);
    EXPECT_TRUE(sounds.empty()) << "no ring for a call already answered";

    // A hold tick lowers the count before showing it: 37 becomes 36 and 0:36 is shown. Then 32
    // more ticks bring it to 4.
    Tick();
    EXPECT_EQ(Text(IDC_TIME), "Time Remaining:  0:36");
    Tick(32);
    EXPECT_EQ(Text(IDC_TIME), "Time Remaining:  0:04");
    EXPECT_EQ(NotifyCount(), 0) << "no spurious time-out notification";
    // The count first falls within the lead time at 3 left, so the lead time in use here is 3.
    Tick();
    EXPECT_EQ(NotifyCount(), 1) << "the lead time's first";
}

// Where the failed hold-time query happens.
struct FailedHoldTimeCase {
    const char *name;
    bool atStartUp; // started on the call on hold, else the waiting call arrives and is accepted
};

class FailedHoldTimeTest : public VekTest, public ::testing::WithParamInterface<FailedHoldTimeCase> {};

// A hold time the modem did not deliver is no hold time of 0: the hold countdown stays as it was
// (none runs), and the call keeps its buttons however long it is held.
TEST_P(FailedHoldTimeTest, LeavesTheCountdownAsItWas)
{
    v92::fake_modem::setMonitor(103, 500);
    v92::fake_modem::setMonitor(108, 30);
    // Only the hold-time query fails; the grant and the decision time are delivered.
    v92::fake_modem::failMonitor(102);
    if (GetParam().atStartUp) {
        v92::fake_modem::setMonitor(41, 21);
        v92::fake_modem::setMonitor(105, 4);
        OpenDialog();
    } else {
        v92::fake_modem::setMonitor(105, 0);
        OpenDialog();
        Fire(41, 19);
        Fire(103, 500);
        Fire(105, 4);
    }
    ASSERT_EQ(dlg->m_nPhase, PHASE_HELD);
    EXPECT_FALSE(dlg->m_bHoldRunning);
    EXPECT_FALSE(timerIsSet(dlg->m_hWnd, TIMER_HOLD));
    EXPECT_EQ(dlg->m_nHoldLeft, 30) << "the start value, untouched";
    // With no hold timer, ten seconds pass with no expiry. The buttons, the Resume caption and the
    // empty time text stay as they were.
    Tick(10);
    EXPECT_EQ(dlg->m_nPhase, PHASE_HELD) << "the hold did not end";
    ExpectButtons({1, 0, 1, 0});
    EXPECT_EQ(Text(IDC_ACCEPT), "R&esume");
    EXPECT_EQ(Text(IDC_TIME), "");
    EXPECT_EQ(NotifyCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Where, FailedHoldTimeTest,
    ::testing::Values(FailedHoldTimeCase{"WaitingCallAccepted", false}, FailedHoldTimeCase{"StartUpOnHold", true}),
    [](const auto &info) { return std::string(info.param.name); });

// The reply and the starting point for a decision time the modem failed to give, with the buttons
// that follow from the reply.
struct FailedDecisionTimeCase {
    const char *name;
    int32_t reply;  // the remote's reply to the hold request
    bool atStartUp; // started while the user decides, else the waiting call arrives
    ButtonStates buttons;
};

class FailedDecisionTimeTest : public VekTest, public ::testing::WithParamInterface<FailedDecisionTimeCase> {};

// A decision time the modem did not deliver is no decision time of 0: the call waits for its
// decision with Reject and Disconnect offered, no countdown runs out, no time-out sounds.
TEST_P(FailedDecisionTimeTest, NeverGivesAFalseTimeOut)
{
    const FailedDecisionTimeCase &c = GetParam();
    v92::fake_modem::setMonitor(103, c.reply);
    v92::fake_modem::setMonitor(102, 60);
    // Only the decision-time query fails.
    v92::fake_modem::failMonitor(108);
    if (c.atStartUp) {
        v92::fake_modem::setMonitor(41, 19);
        v92::fake_modem::setMonitor(105, 3);
        OpenDialog();
    } else {
        v92::fake_modem::setMonitor(105, 0);
        OpenDialog();
        Fire(41, 19);
        Fire(103, c.reply);
    }
    ASSERT_EQ(dlg->m_nPhase, PHASE_DECIDING);
    // The failed query leaves the count at 0, as a decision time of 3 would, but with no timer
    // nothing counts it down.
    EXPECT_EQ(dlg->m_nDecisionLeft, 0);
    EXPECT_TRUE(dlg->m_bDecisionRunning) << "marked running, as a count of 0 is";
    EXPECT_FALSE(timerIsSet(dlg->m_hWnd, TIMER_DECISION));
    Tick(30);
    EXPECT_EQ(NotifyCount(), 0) << "no time-out while the call waits";
    EXPECT_EQ(dlg->m_nPhase, PHASE_DECIDING);
    EXPECT_EQ(Text(IDC_TIME), "") << "the countdown as it was";
    ExpectButtons(c.buttons);
    // Going back on the data call (41, 11) ends the decision, which stops the countdown.
    Fire(41, 11);
    EXPECT_FALSE(dlg->m_bDecisionRunning) << "the decision over, the countdown stops";
}

INSTANTIATE_TEST_SUITE_P(Where, FailedDecisionTimeTest,
    ::testing::Values(FailedDecisionTimeCase{"HoldGranted", 500, false, {1, 1, 1, 0}},
        FailedDecisionTimeCase{"HoldRefused", 501, false, {0, 1, 1, 0}},
        FailedDecisionTimeCase{"StartUpWhileDeciding", 500, true, {1, 1, 1, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ControllerTest, StartUpOnHeldCallShowsResumeTip)
{
    // Last event 21 with hold state 0: start-up shows the held-call look, with Resume on Accept,
    // though no button is enabled.
    v92::fake_modem::setMonitor(41, 21);
    v92::fake_modem::setMonitor(105, 0);
    OpenDialog();
    ASSERT_EQ(Text(IDC_ACCEPT), "R&esume");
    // A mouse move is handed to PreTranslateMessage, as the message loop would do before
    // dispatching it.
    MSG move{dlg->m_hWnd, WM_MOUSEMOVE, 0, 0, {}};
    RECT r{};
    ::GetWindowRect(::GetDlgItem(dlg->m_hWnd, IDC_ACCEPT), &r);
    // MSG points are in screen coordinates, as GetWindowRect gives them; this one lies 3 units
    // inside the button's top-left corner.
    move.pt = {r.left + 3, r.top + 3};
    dlg->PreTranslateMessage(&move);
    Tick();
    EXPECT_EQ(
        shownTooltipText(), "To reconnect the call, first hung off the handset and then press the RECONNECT button");
}

} // namespace
