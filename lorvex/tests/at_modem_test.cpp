// The AT back end against our emulator, one row a dialogue: what the line and the modem do,
// what the user answers, the events the programs would hear, and the commands the modem
// must (and must not) have received, in order.
#include "at_rig.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace v92::lorvex {
namespace {

using namespace code;

// One action or check in a dialogue. Its kind decides which fields are read: text for emulator
// words, the number, log text or caller; a for the trap, response, hold state or seconds; b for an
// event's data. accepted is what a Respond or Outgoing control call must return.
struct Step {
    enum class Kind { Emulator, Dial, Respond, Outgoing, WaitEvent, WaitLog, HoldState, HoldTime, Caller };
    Kind kind;
    std::string text;
    int32_t a = 0, b = 0;
    bool accepted = true;
};

Step emu(std::string words) { return {Step::Kind::Emulator, std::move(words)}; }
Step dial() { return {Step::Kind::Dial, "5550100"}; }
Step respond(int32_t response, bool accepted) { return {Step::Kind::Respond, {}, response, 0, accepted}; }
Step outgoing(bool accepted) { return {Step::Kind::Outgoing, {}, 0, 0, accepted}; }
// The trap goes into the signed field a and is cast back to uint32_t when the step runs.
Step event(uint32_t trap, int32_t data) { return {Step::Kind::WaitEvent, {}, static_cast<int32_t>(trap), data}; }
Step logs(std::string part) { return {Step::Kind::WaitLog, std::move(part)}; }
Step holdState(int32_t state) { return {Step::Kind::HoldState, {}, state}; }
Step holdTime(int32_t seconds) { return {Step::Kind::HoldTime, {}, seconds}; }
Step caller(std::string text) { return {Step::Kind::Caller, std::move(text)}; }

// Copies the parts in order into one list, so a shared opening such as kDataCall can begin several
// dialogues and each dialogue extends it.
std::vector<Step> join(std::initializer_list<std::vector<Step>> parts)
{
    std::vector<Step> all;
    for (const auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A data call, then a waiting call with its caller identification.
const std::vector<Step> kDataCall = {dial(), event(kTrapHoldEvent, kEventDataCall)};
// After the data call, the emulator announces a waiting call with a caller text. Caller steps
// later read this text back through the monitor, so the two strings must agree.
const std::vector<Step> kWaitingCall = join({kDataCall,
    {emu("call-waiting --caller \"Ann Smith 555-0100\""), event(kTrapHoldState, kWaitingCallDetected),
        event(kTrapHoldEvent, kEventCallWaiting)}});
// Adds the wait for the remote's reply granting the hold. This is the shared opening of every
// dialogue that goes on to decide on the waiting call.
const std::vector<Step> kGranted = join({kWaitingCall, {event(kTrapHoldReply, kReplyGranted)}});

// One parameterised test case. setup is played on the emulator before the modem is initialised,
// then the steps run in order. sent must then appear in the transcript as an ordered subsequence,
// and no entry of neverSent may appear anywhere.
struct Dialogue {
    std::string name;
    std::vector<std::string> setup; // the emulator before the modem is initialised
    std::vector<Step> steps;
    std::vector<std::string> sent; // in this order (others may come between)
    std::vector<std::string> neverSent;
};

// Each row becomes its own test, named by its first field.
const Dialogue kDialogues[] = {
    {"WaitingCallGranted", {"remote grant 60"},
        join({kGranted, {holdState(kWaitingForUserDecision), holdTime(60), caller("Ann Smith 555-0100")}}),
        {"AT+PMH=0", "AT+PCW=0", "ATD5550100", "+++", "AT+PMHR"}, {"AT+PMHF", "ATO"}},
    {"WaitingCallRefused", {"remote refuse"},
        join({kWaitingCall,
            {event(kTrapHoldReply, kReplyRefused), holdState(kWaitingForUserDecision), respond(kAccept, false),
                holdTime(0)}}),
        {"ATD5550100", "+++", "AT+PMHR"}, {"AT+PMHF"}},
    {"RemoteWithoutModemOnHold", {"remote no-moh"},
        join({kDataCall,
            {holdState(kWaitingCallNotSupported), outgoing(false), emu("call-waiting"),
                event(kTrapHoldEvent, kEventCallWaiting), event(kTrapHoldReply, kReplyNotSupported),
                holdState(kWaitingCallNotSupported), respond(kAccept, false), caller("Unavailable")}}),
        {"ATD5550100", "+++"}, {"AT+PMHR"}},
    {"DecisionTimeOut", {},
        join({kGranted, {event(kTrapHoldEvent, kEventDataCall), logs("no decision"), holdState(kNoWaitingCalls)}}),
        {"AT+PMHR", "ATO"}, {"AT+PMHF"}},
    {"AcceptThenResume", {"remote grant unlimited"},
        join({kGranted,
            {holdTime(kHoldUnlimited), respond(kAccept, true), event(kTrapHoldState, kWaitingForCallResume),
                event(kTrapHoldEvent, kEventAwaitResume), respond(kResume, true),
                event(kTrapHoldState, kWaitingForLocalReconnect), event(kTrapHoldEvent, kEventDataCall),
                holdState(kNoWaitingCalls)}}),
        {"AT+PMHR", "AT+PMHF", "ATO"}, {}},
    {"Reject", {},
        join({kGranted, {respond(kReject, true), event(kTrapHoldEvent, kEventDataCall), holdState(kNoWaitingCalls)}}),
        {"AT+PMHR", "ATO"}, {"AT+PMHF"}},
    {"Disconnect", {}, join({kGranted, {respond(kDisconnect, true), event(kTrapHoldEvent, kEventLineIdle)}}),
        {"ATD5550100", "AT+PMHR", "ATH"}, {"AT+PMHF", "ATO"}},
    {"OutgoingCall", {"remote grant 120"},
        join({kDataCall,
            {outgoing(true), event(kTrapHoldState, kOutgoingCallRequested), event(kTrapHoldReply, kReplyGranted),
                event(kTrapHoldEvent, kEventAwaitResume), holdTime(120), respond(kResume, true),
                event(kTrapHoldEvent, kEventDataCall)}}),
        {"ATD5550100", "+++", "AT+PMHR", "AT+PMHF", "ATO"}, {}},
    {"OutgoingCallRefused", {"remote refuse"},
        join({kDataCall,
            {outgoing(true), event(kTrapHoldReply, kReplyRefused), event(kTrapHoldEvent, kEventDataCall),
                holdState(kNoWaitingCalls)}}),
        {"+++", "AT+PMHR", "ATO"}, {"AT+PMHF"}},
    {"ErrorToPmhr", {"modem pmhr-error"},
        join({kWaitingCall,
            {event(kTrapHoldReply, kReplyNotSupported), holdState(kWaitingCallNotSupported), respond(kAccept, false),
                logs("AT+PMHR answered ERROR"), respond(kReject, true), event(kTrapHoldEvent, kEventDataCall),
                holdState(kWaitingCallNotSupported), outgoing(false)}}),
        {"AT+PMHR", "ATO"}, {"AT+PMHF"}},
    {"StopsAnsweringMidProcedure", {"modem silent-after +PMHF"},
        join({kGranted,
            {respond(kAccept, true), logs("no answer to AT+PMHF"), event(kTrapHoldEvent, kEventLineIdle),
                event(kTrapPort, kPortClosed), logs("port closed")}}),
        {"AT+PMHR", "AT+PMHF"}, {"ATO"}},
    {"ModemWithoutPlusCommands", {"modem no-plus"},
        join({kDataCall, {logs("has no modem-on-hold"), holdState(kWaitingCallNotSupported), outgoing(false)}}),
        {"AT+PMH=0", "ATD5550100"}, {"AT+PCW=0", "+++"}},
    {"RemoteHangsUp", {}, join({kDataCall, {emu("remote hangup"), event(kTrapHoldEvent, kEventLineIdle)}}),
        {"ATD5550100"}, {"ATH0", "+++"}},
    {"BusyLine", {"dial-result busy"}, {dial(), logs("did not come about: BUSY")}, {"ATD5550100"}, {"+++"}},
};

// Lets gtest print the parameter as its name in messages rather than as raw bytes of the struct.
void PrintTo(const Dialogue &d, std::ostream *os) { *os << d.name; }

class AtDialogue : public ::testing::TestWithParam<Dialogue> {};

TEST_P(AtDialogue, RunsAsTheModemExpects)
{
    const Dialogue &d = GetParam();
    AtRig rig;
    std::string error;
    ASSERT_TRUE(rig.start(error, d.setup)) << error << "\n" << rig.story();
    // Each event wait searches only from here, so an earlier identical event cannot satisfy a
    // later wait. In DecisionTimeOut, for example, the second kEventDataCall must be a new one,
    // not the one that followed the dial.
    size_t from = 0; // events are awaited in order
    for (size_t i = 0; i < d.steps.size(); ++i) {
        const Step &s = d.steps[i];
        SCOPED_TRACE("step " + std::to_string(i + 1));
        switch (s.kind) {
        case Step::Kind::Emulator:
            ASSERT_EQ(rig.emulator(s.text), "");
            break;
        case Step::Kind::Dial:
            ASSERT_EQ(rig.line(proto::LineCmd::Dial, s.text).status, proto::LineStatus::Done);
            break;
        case Step::Kind::Respond:
            // The control call's return value must match the step's accepted flag. A refusal is
            // itself checked, as in WaitingCallRefused, where accepting after a refused reply must
            // return false.
            ASSERT_EQ(rig.modem().control(kCtlHoldResponse, s.a, false), s.accepted) << "response " << s.a;
            break;
        case Step::Kind::Outgoing:
            ASSERT_EQ(rig.modem().control(kCtlOutgoingCall, std::nullopt, false), s.accepted);
            break;
        case Step::Kind::WaitEvent: {
            const AtRig::Event e{static_cast<uint32_t>(s.a), s.b};
            // runUntil drives both the back end and the emulator until the event appears at or
            // after from, or its limit runs out.
            ASSERT_TRUE(rig.runUntil([&] { return rig.sawEvent(e.first, e.second, from); }))
                << "no event " << e.first << "/" << e.second << "\n"
                << rig.story();
            const auto &ev = rig.events();
            // Moves from one past the first matching event at or after it. With events [A, B, A]
            // and from = 1, a wait for A matches index 2, so from becomes 3.
            from = static_cast<size_t>(
                       std::find(ev.begin() + static_cast<std::ptrdiff_t>(from), ev.end(), e) - ev.begin()) +
                1;
            break;
        }
        case Step::Kind::WaitLog:
            ASSERT_TRUE(rig.runUntil([&] { return rig.logged(s.text); })) << "never logged: " << s.text << "\n"
                                                                          << rig.story();
            break;
        case Step::Kind::HoldState:
            // monitorInt gives an optional; an empty one never equals s.a, so an unreported figure
            // fails the step.
            ASSERT_EQ(rig.monitorInt(kMonHoldState), s.a) << rig.story();
            break;
        case Step::Kind::HoldTime:
            ASSERT_EQ(rig.monitorInt(kMonHoldTime), s.a);
            break;
        case Step::Kind::Caller:
            ASSERT_EQ(rig.monitorText(kMonCallerId), s.text);
            break;
        }
    }
    // Each search starts just after the previous match. So if sent lists "+++" then "AT+PMHR", the
    // check fails when AT+PMHR was sent only before +++, even if both are present.
    const auto &t = rig.transcript();
    auto at = t.begin();
    for (const auto &command : d.sent) {
        at = std::find(at, t.end(), command);
        ASSERT_NE(at, t.end()) << command << " was not sent in its place\n" << rig.story();
        ++at;
    }
    // Counts over the whole transcript, so any send of the command fails, wherever it happens.
    for (const auto &command : d.neverSent)
        EXPECT_EQ(std::count(t.begin(), t.end(), command), 0) << command << " was sent\n" << rig.story();
}

// The name generator uses the dialogue's name as the test name, so every name in kDialogues must
// be unique and a valid gtest identifier.
INSTANTIATE_TEST_SUITE_P(AtModem, AtDialogue, ::testing::ValuesIn(kDialogues),
    [](const ::testing::TestParamInfo<Dialogue> &info) { return info.param.name; });

// A connected call whose figures come only from the modem's reported rates. Every other figure,
// the remote's included, must come back empty rather than as a made-up value.
TEST(AtModem, FiguresTheModemDoesNotReportAreNotDelivered)
{
    AtRig rig;
    std::string error;
    ASSERT_TRUE(rig.start(error)) << error;
    ASSERT_EQ(rig.line(proto::LineCmd::Dial, "5550100").status, proto::LineStatus::Done);
    ASSERT_TRUE(rig.runUntil([&] { return rig.sawEvent(kTrapHoldEvent, kEventDataCall); })) << rig.story();
    // +MRR gave the rates; nothing gives the rest.
    EXPECT_EQ(rig.monitorInt(kMonRxRate, true), 48000);
    EXPECT_EQ(rig.monitorInt(kMonTxRate, true), 31200);
    // Adding kMonRemoteOffset turns a local figure's code into the remote's. Even the remote's
    // receive rate stays unknown, although the local rates are reported.
    for (uint32_t code : {kMonMse, kMonSnr, kMonRxPower, kMonMse + kMonRemoteOffset, kMonRxRate + kMonRemoteOffset})
        EXPECT_EQ(rig.monitorInt(code, true), std::nullopt) << code;
    MonitorValue samples;
    // The call returns false for the line's samples, and samples gets nothing to compare.
    EXPECT_FALSE(rig.modem().monitor(kMonLineSamples, kSamplesLine, true, 200, samples));
    EXPECT_EQ(rig.monitorInt(kMonConnState, true), kConnected);
    // The profile calls both refuse; there is no profile to clear or extend.
    EXPECT_FALSE(rig.modem().mayClearProfile(true));
    EXPECT_FALSE(rig.modem().newProfileBlock().has_value());
}

// Line commands that only a simulated line can perform must be refused. Malformed dials must get
// BadRequest instead.
TEST(AtModem, RefusesWhatOnlyTheLineCanDo)
{
    AtRig rig;
    std::string error;
    ASSERT_TRUE(rig.start(error)) << error;
    for (auto cmd : {proto::LineCmd::CallWaiting, proto::LineCmd::RemoteGrant, proto::LineCmd::RemoteHold})
        EXPECT_EQ(rig.line(cmd).status, proto::LineStatus::Refused);
    EXPECT_EQ(rig.line(proto::LineCmd::Dial).status, proto::LineStatus::BadRequest) << "no number, none set";
    // A number carrying characters beyond digits is rejected before anything reaches the modem.
    EXPECT_EQ(rig.line(proto::LineCmd::Dial, "555;H").status, proto::LineStatus::BadRequest);
    // In this test no call has been made, so there is nothing to hang up and the command is
    // refused.
    EXPECT_EQ(rig.line(proto::LineCmd::Hangup).status, proto::LineStatus::Refused);
}

} // namespace
} // namespace v92::lorvex
