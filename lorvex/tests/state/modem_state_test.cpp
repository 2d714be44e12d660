// The modem state alone, fed by hand with what a modem did: the events the clients hear, the
// interface's answers afterwards, and which user responses it takes, one row a path.
#include "modem_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace v92::lorvex {
namespace {

using namespace code;
using Event = std::pair<uint32_t, int32_t>; // trap, data
using Phase = ModemState::Phase;

// A quiet data call on an open port, 5 s old at t = 10 s (events not checked).
void dataCallAt5s(ModemState &s)
{
    // Only portOpened and dataCall reach the listener here; setConn and connected emit no event
    // and only set what the monitor answers later.
    s.portOpened();
    s.setConn(kOriginate);
    // The connect time counts from this 5000 ms, so at 12500 ms the status report gives connectMs
    // 12500 - 5000 = 7500.
    s.connected(5000);
    s.dataCall(kNoWaitingCalls);
}

// A waiting call from Ann, the remote asked, the user deciding until t = 30 s.
void deciding(ModemState &s, int32_t reply, int32_t granted)
{
    dataCallAt5s(s);
    s.setPhase(Phase::Detecting);
    // This name is what every text-kind caller-id answer in the path table is compared with.
    s.setCallerId("Ann Smith");
    s.setHold(kWaitingCallDetected);
    s.setHoldEvent(kEventCallWaiting);
    // Only a granted reply gets a hold length: granted at 10000 ms for 60 s, the hold ends at
    // 70000 ms, as the clock test checks.
    if (reply == kReplyGranted)
        s.setGrantedHold(10000, granted);
    // The decision runs from 10000 ms for 20000 ms and ends at 30000 ms; at 10001 ms 19999 ms are
    // left and read as 20 s, at 29000 ms 1000 ms are left and read as 1.
    s.decide(10000, 20000, kWaitingForUserDecision);
    // The reply event comes last, after the hold state change that decide emitted.
    s.replied(reply);
}

// Plays the modem's part: respond only says what to do and moves the hold state to waiting for the
// modulation to disconnect, so the phase, hold state and hold event of being on hold are set by
// hand afterwards.
void onHold(ModemState &s, int32_t granted)
{
    deciding(s, kReplyGranted, granted);
    ASSERT_EQ(s.respond(kAccept), ModemState::Response::GoOnHold);
    s.setPhase(Phase::OnHold);
    s.setHold(kWaitingForCallResume);
    s.setHoldEvent(kEventAwaitResume);
}

// What a monitor code answers: a value, a failed query, or nothing (the back end's own figure).
struct Answer {
    uint32_t code;
    // Connection state, connect time and the line diagnostics answer only a privileged handle.
    bool privileged;
    enum { Value, Fails, BackEnds } kind;
    // Compared only for non-text answers; a text answer is compared with the caller's name
    // instead.
    int32_t value = 0;
};

struct Row {
    const char *name;
    // Null leaves the state fresh, as constructed.
    std::function<void(ModemState &)> before; // events not checked
    // Null does nothing, so the row's events must be empty and only its answers are checked.
    std::function<void(ModemState &)> act;
    std::vector<Event> events;
    // Given to every monitor query of the row, in ms.
    Millis at; // when the answers are asked
    std::vector<Answer> answers;
};

// In the decision-time row the preparation is null, so the expected events begin with the port
// opening, and setConn, connected, setCallerId, setGrantedHold and setPhase add none between them.
const std::vector<Row> kRows = {
    {"ThePortOpensOnceAndClosesEveryTime", nullptr,
        [](ModemState &s) {
            // Once closed, connection state and connect time fail even for a privileged handle,
            // while the hold state still answers.
            s.portOpened();
            s.portOpened(); // set up again after a recovery: the clients knew already
            s.portClosed();
            s.portClosed(); // a set-up that failed: told again
        },
        {{kTrapPort, kPortOpened}, {kTrapPort, kPortClosed}, {kTrapPort, kPortClosed}}, 0,
        {{kMonConnState, true, Answer::Fails}, {kMonConnectTime, true, Answer::Fails},
            {kMonHoldState, false, Answer::Value, kNoWaitingCalls}}},
    {"ACallThatComesAboutCountsItsTimeFromTheConnect", [](ModemState &s) { s.portOpened(); },
        [](ModemState &s) {
            // Two connection settings and the connect emit nothing; at 12345 ms the connect time
            // is 12345 - 5000 = 7345.
            s.setConn(kOriginate);
            s.setConn(kTraining);
            s.connected(5000);
            s.dataCall(kNoWaitingCalls);
        },
        {{kTrapHoldEvent, kEventDataCall}}, 12345,
        {{kMonConnState, true, Answer::Value, kConnected}, {kMonConnectTime, true, Answer::Value, 7345},
            {kMonHoldEvent, false, Answer::Value, kEventDataCall}}},
    {"WithoutModemOnHoldTheDataCallRestsInState8", [](ModemState &s) { s.portOpened(); },
        [](ModemState &s) {
            // This hold state differs from the starting kNoWaitingCalls, so dataCall emits it
            // before the data-call event.
            s.connected(0);
            s.dataCall(kWaitingCallNotSupported);
        },
        {{kTrapHoldState, kWaitingCallNotSupported}, {kTrapHoldEvent, kEventDataCall}}, 0,
        {{kMonHoldState, false, Answer::Value, kWaitingCallNotSupported}}},
    {"AHoldStateIsToldOnlyWhenItChanges", dataCallAt5s,
        [](ModemState &s) {
            // Three calls give two events, because the repeated kWaitingCallDetected changes
            // nothing.
            s.setHold(kWaitingCallDetected);
            s.setHold(kWaitingCallDetected);
            s.setHold(kCallerIdInProgress);
        },
        {{kTrapHoldState, kWaitingCallDetected}, {kTrapHoldState, kCallerIdInProgress}}, 10000,
        {{kMonHoldState, false, Answer::Value, kCallerIdInProgress}}},
    {"TheDecisionTimeCountsDownInWholeSecondsRoundedUp", nullptr, [](ModemState &s) { deciding(s, kReplyGranted, 60); },
        {{kTrapPort, kPortOpened}, {kTrapHoldEvent, kEventDataCall}, {kTrapHoldState, kWaitingCallDetected},
            {kTrapHoldEvent, kEventCallWaiting}, {kTrapHoldState, kWaitingForUserDecision},
            {kTrapHoldReply, kReplyGranted}},
        10001,
        {{kMonDecisionTime, false, Answer::Value, 20}, {kMonHoldTime, false, Answer::Value, 60},
            {kMonHoldReply, false, Answer::Value, kReplyGranted}, {kMonCallerId, false, Answer::Value}}},
    {"AWaitingCallWithoutIdentificationHasNoCallerId", dataCallAt5s,
        [](ModemState &s) { s.decide(10000, 20000, kWaitingCallNotSupported); },
        {{kTrapHoldState, kWaitingCallNotSupported}}, 29000,
        {{kMonCallerId, false, Answer::Fails}, {kMonDecisionTime, false, Answer::Value, 1}}},
    {"OnHoldTheDecisionTimeIsZero", [](ModemState &s) { onHold(s, 60); }, nullptr, {}, 12000,
        {{kMonDecisionTime, false, Answer::Value, 0}, {kMonHoldEvent, false, Answer::Value, kEventAwaitResume}}},
    {"BackToTheDataCallForgetsTheCallerAndTheClocks", [](ModemState &s) { onHold(s, 60); },
        [](ModemState &s) { s.dataCall(kNoWaitingCalls); },
        {{kTrapHoldState, kNoWaitingCalls}, {kTrapHoldEvent, kEventDataCall}}, 12000,
        {{kMonCallerId, false, Answer::Fails}, {kMonDecisionTime, false, Answer::Value, 0},
            {kMonHoldTime, false, Answer::Value, 60}}},
    {"TheLineGoesIdleOnceAndSaysSoOnce", [](ModemState &s) { onHold(s, 60); },
        [](ModemState &s) {
            // From on hold the first call emits the hold state back to no waiting calls and the
            // line-idle event, the second nothing; afterwards the connection reads idle, its time
            // 0, and the caller id is gone.
            s.lineIdle();
            s.lineIdle();
        },
        {{kTrapHoldState, kNoWaitingCalls}, {kTrapHoldEvent, kEventLineIdle}}, 12000,
        {{kMonConnState, true, Answer::Value, kIdle}, {kMonConnectTime, true, Answer::Value, 0},
            {kMonCallerId, false, Answer::Fails}}},
    {"LineDiagnosticsAreForPrivilegedHandlesAndTheBackEnds", dataCallAt5s, nullptr, {}, 10000,
        {{kMonConnState, false, Answer::Fails}, {kMonConnectTime, false, Answer::Fails},
            {kMonRxRate, false, Answer::Fails}, {kMonRxRate, true, Answer::BackEnds},
            {kMonLineSamples, true, Answer::BackEnds}, {kMonSnr, true, Answer::BackEnds}}},
};

class ModemStatePathTest : public testing::TestWithParam<Row> {};

TEST_P(ModemStatePathTest, EventsAndAnswers)
{
    const Row &row = GetParam();
    std::vector<Event> events;
    // Collects every (trap, data) pair the state emits, in order.
    ModemState state([&](uint32_t trap, int32_t data) { events.emplace_back(trap, data); });
    if (row.before)
        row.before(state);
    // Drops what the preparation emitted, so only the act's events are compared.
    events.clear();
    if (row.act)
        row.act(state);
    EXPECT_EQ(events, row.events);
    for (const Answer &a : row.answers) {
        MonitorValue v;
        // The answer is true with v filled, false for a failed query, or nullopt when the back end
        // gives its own figure.
        const std::optional<bool> answered = state.monitor(a.code, a.privileged, row.at, v);
        SCOPED_TRACE("code " + std::to_string(a.code) + (a.privileged ? " (privileged)" : ""));
        switch (a.kind) {
        case Answer::Value:
            ASSERT_EQ(answered, std::optional<bool>(true));
            if (v.kind == proto::ValueKind::Text)
                EXPECT_EQ(v.text, "Ann Smith");
            else
                EXPECT_EQ(v.i, a.value);
            break;
        case Answer::Fails:
            EXPECT_EQ(answered, std::optional<bool>(false));
            break;
        case Answer::BackEnds:
            EXPECT_EQ(answered, std::nullopt);
            break;
        }
    }
}

// Each row's name becomes its test name, so names must be unique and usable as identifiers.
INSTANTIATE_TEST_SUITE_P(
    State, ModemStatePathTest, testing::ValuesIn(kRows), [](const auto &info) { return std::string(info.param.name); });

// ---- the user's responses: which make sense, and what they leave the state in ----------------

struct ResponseRow {
    const char *name;
    std::function<void(ModemState &)> before;
    int32_t response;
    ModemState::Response expected;
    // A refused response leaves this as it was before respond.
    int32_t holdAfter;
};

// Refused, BackToData and HangUp leave the hold state unchanged; only GoOnHold and Resume move it.
const std::vector<ResponseRow> kResponses = {
    {"AcceptAGrantedHold", [](ModemState &s) { deciding(s, kReplyGranted, 60); }, kAccept,
        ModemState::Response::GoOnHold, kWaitingForModulationDisconnect},
    {"AcceptARefusedHold", [](ModemState &s) { deciding(s, kReplyRefused, 0); }, kAccept, ModemState::Response::Refused,
        kWaitingForUserDecision},
    {"AcceptOnHold", [](ModemState &s) { onHold(s, 60); }, kAccept, ModemState::Response::Refused,
        kWaitingForCallResume},
    {"RejectWhileDeciding", [](ModemState &s) { deciding(s, kReplyRefused, 0); }, kReject,
        ModemState::Response::BackToData, kWaitingForUserDecision},
    {"RejectOnHold", [](ModemState &s) { onHold(s, 60); }, kReject, ModemState::Response::Refused,
        kWaitingForCallResume},
    {"DisconnectWhileDeciding", [](ModemState &s) { deciding(s, kReplyGranted, 60); }, kDisconnect,
        ModemState::Response::HangUp, kWaitingForUserDecision},
    {"DisconnectOnHold", [](ModemState &s) { onHold(s, 60); }, kDisconnect, ModemState::Response::HangUp,
        kWaitingForCallResume},
    {"DisconnectAQuietDataCall", dataCallAt5s, kDisconnect, ModemState::Response::Refused, kNoWaitingCalls},
    {"DisconnectWhileHangingUp",
        [](ModemState &s) {
            onHold(s, 60);
            // While hanging up a second disconnect is refused, though on hold one is taken.
            s.setPhase(Phase::HangingUp);
        },
        kDisconnect, ModemState::Response::Refused, kWaitingForCallResume},
    {"ResumeOnHold", [](ModemState &s) { onHold(s, 60); }, kResume, ModemState::Response::Resume,
        kWaitingForLocalReconnect},
    {"ResumeWhileDeciding", [](ModemState &s) { deciding(s, kReplyGranted, 60); }, kResume,
        ModemState::Response::Refused, kWaitingForUserDecision},
    {"AnUnknownResponse", [](ModemState &s) { deciding(s, kReplyGranted, 60); }, 9, ModemState::Response::Refused,
        kWaitingForUserDecision},
};

class ModemStateResponseTest : public testing::TestWithParam<ResponseRow> {};

TEST_P(ModemStateResponseTest, TakenOnlyWhenItMakesSense)
{
    const ResponseRow &row = GetParam();
    // No listener: only respond's result and the hold state are checked.
    ModemState state(nullptr);
    row.before(state);
    EXPECT_EQ(state.respond(row.response), row.expected);
    EXPECT_EQ(state.hold(), row.holdAfter);
}

INSTANTIATE_TEST_SUITE_P(State, ModemStateResponseTest, testing::ValuesIn(kResponses),
    [](const auto &info) { return std::string(info.param.name); });

// Accepting stops the decision clock; resuming stops the granted hold's clock.
TEST(ModemStateClocks, AnswersStopTheClocksTheyEnd)
{
    ModemState state(nullptr);
    deciding(state, kReplyGranted, 60);
    ASSERT_TRUE(state.decisionEnd());
    ASSERT_EQ(state.holdEnd(), std::optional<Millis>(70000));
    state.respond(kAccept);
    EXPECT_FALSE(state.decisionEnd());
    EXPECT_EQ(state.holdEnd(), std::optional<Millis>(70000)) << "the hold counts from the grant";
    // Resume is taken only on hold and refused while deciding, so the phase is set first.
    state.setPhase(Phase::OnHold);
    state.respond(kResume);
    EXPECT_FALSE(state.holdEnd());
}

// The status report's part of the state: the hold left while on hold, with a limit and without.
TEST(ModemStateStatus, HoldLeftWithAndWithoutALimit)
{
    ModemState limited(nullptr);
    onHold(limited, 60);
    proto::StatusReply s{};
    // At 12500 ms, 70000 - 12500 = 57500 ms of hold are left, rounded up to 58 s; the decision is
    // over, so 0.
    limited.fillStatus(s, 12500);
    EXPECT_EQ(s.holdLeft, 58);
    EXPECT_EQ(s.connectMs, 7500u);
    EXPECT_EQ(s.decisionLeft, 0);
    EXPECT_TRUE(s.hasCaller);

    ModemState unlimited(nullptr);
    // With no limit the hold left reads -1, and the granted hold passes kHoldUnlimited through.
    onHold(unlimited, kHoldUnlimited);
    proto::StatusReply u{};
    unlimited.fillStatus(u, 12500);
    EXPECT_EQ(u.holdLeft, -1);
    EXPECT_EQ(u.grantedHold, kHoldUnlimited);

    ModemState closed(nullptr);
    proto::StatusReply c{};
    closed.fillStatus(c, 0);
    EXPECT_EQ(c.connState, kUninitializing) << "a closed port reports no connection state";
}

// An outgoing call starts from the data call or from hold, once; elsewhere it is refused.
TEST(ModemStateOutgoing, WhereAnOutgoingCallStartsFrom)
{
    using O = ModemState::Outgoing;
    ModemState s(nullptr);
    // With no call nothing may start, even when the line allows it.
    EXPECT_EQ(s.outgoingFrom(true), O::Refused) << "no call";
    dataCallAt5s(s);
    EXPECT_EQ(s.outgoingFrom(false), O::Refused) << "the line or the call allows none";
    EXPECT_EQ(s.outgoingFrom(true), O::FromData);
    // The request moves the hold state to kOutgoingCallRequested, and further requests answer
    // UnderWay until the phase changes.
    s.outgoingRequested(Phase::OutgoingAwaitReply);
    EXPECT_EQ(s.hold(), kOutgoingCallRequested);
    EXPECT_EQ(s.outgoingFrom(true), O::UnderWay);
    s.setPhase(Phase::OnHold);
    EXPECT_EQ(s.outgoingFrom(true), O::FromHold);
    s.setPhase(Phase::Deciding);
    EXPECT_EQ(s.outgoingFrom(true), O::Refused);
}

// What an event of each trap would carry now.
TEST(ModemStateTraps, PresentValues)
{
    ModemState s(nullptr);
    EXPECT_EQ(s.trapState(kTrapPort), kPortClosed);
    deciding(s, kReplyGranted, 60);
    EXPECT_EQ(s.trapState(kTrapPort), kPortOpened);
    EXPECT_EQ(s.trapState(kTrapHoldEvent), kEventCallWaiting);
    EXPECT_EQ(s.trapState(kTrapHoldReply), kReplyGranted);
    EXPECT_EQ(s.trapState(kTrapHoldState), kWaitingForUserDecision);
    // A trap the state does not know reads as 0.
    EXPECT_EQ(s.trapState(12345), 0);
}

} // namespace
} // namespace v92::lorvex
