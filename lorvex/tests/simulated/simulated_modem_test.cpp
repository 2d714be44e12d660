// The simulated modem on a manual clock: every path of the modem-on-hold procedure and of
// the line, without sockets and without sleeping.
#include "codec.h"
#include "simulated_modem.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace v92::lorvex {
namespace {

using namespace code;
using proto::LineCmd;
using Event = std::pair<uint32_t, int32_t>; // trap, data

// One thing done to the modem: a line command, a control, or time passing.
struct Step {
    // Only some fields apply to each kind: Line uses cmd, value, flags and text; Control uses
    // control, in and expectAccepted; Wait uses ms.
    enum Kind { Line, Control, Wait } kind = Line;
    LineCmd cmd = LineCmd::Dial;
    int32_t value = 0;
    uint32_t flags = 0;
    std::string text;
    uint32_t control = 0;
    // When in is empty, std::nullopt is passed to control as its in-value.
    std::optional<int32_t> in;
    // This is compared with control's return, so a row can state that the modem must refuse a
    // control.
    bool expectAccepted = true;
    Millis ms = 0;
};

Step line(LineCmd cmd, int32_t value = 0, uint32_t flags = 0, std::string text = {})
{
    Step s;
    s.kind = Step::Line;
    s.cmd = cmd;
    s.value = value;
    s.flags = flags;
    s.text = std::move(text);
    return s;
}
// The kHasText flag makes the text count as the caller identification; a call sent with plain
// line(LineCmd::CallWaiting) brings none.
Step callWaiting(std::string caller = "Ann Smith")
{
    return line(LineCmd::CallWaiting, 0, proto::kHasText, std::move(caller));
}
// Sends the hold response as the in-value of kCtlHoldResponse; accepted says what control must
// return.
Step respond(int32_t response, bool accepted = true)
{
    Step s;
    s.kind = Step::Control;
    s.control = kCtlHoldResponse;
    s.in = response;
    s.expectAccepted = accepted;
    return s;
}
// Carries no in-value.
Step outgoing(bool accepted = true)
{
    Step s;
    s.kind = Step::Control;
    s.control = kCtlOutgoingCall;
    s.expectAccepted = accepted;
    return s;
}
// Moves the manual clock forward by ms from the modem's present time.
Step wait(Millis ms)
{
    Step s;
    s.kind = Step::Wait;
    s.ms = ms;
    return s;
}

// Every duration below comes from a default Timing, so the tests follow any change to the
// defaults.
const Timing kT{};
// From a waiting call to the remote's reply to the hold request.
const Millis kToReply = kT.waitingTone + kT.callerId + kT.remoteReply;
// Stops before kT.remoteReply; rows that use it expect the modem's answer to arrive without the
// remote's reply time.
const Millis kToCallerId = kT.waitingTone + kT.callerId;
// The time from Dial to Connected when no profile is stored, since the training is then full.
const Millis kToConnected = kT.originate + kT.v8bis + kT.trainingFull;

// The modem's stored profile as a test keeps it: what the modem asked to keep.
struct KeptProfile : ProfileKeeper {
    // Holds the last block passed to trained(); a test resets it to act as a store that is empty
    // or cannot be read.
    std::optional<std::vector<uint8_t>> block;
    // Counts dialling() calls, one for each Dial.
    int dials = 0;
    bool stored() const override { return block.has_value(); }
    void trained(std::vector<uint8_t> b) override { block = std::move(b); }
    void dialling() override { ++dials; }
};

class ModemTest : public ::testing::Test {
protected:
    // Every event the modem reports goes into events_ as a (trap, data) pair; 7 is passed as the
    // modem's seed.
    ModemTest()
        : modem_(
              kept_, [this](uint32_t t, int32_t d) { events_.emplace_back(t, d); }, 7)
    {
    }

    // Runs the steps in order and checks each one: line commands must finish Done, and controls
    // must return their expectAccepted.
    void run(const std::vector<Step> &steps)
    {
        for (const Step &s : steps) {
            switch (s.kind) {
            case Step::Line: {
                proto::Line req{};
                req.command = static_cast<uint32_t>(s.cmd);
                req.value = s.value;
                req.flags = s.flags;
                proto::setText(req.text, s.text);
                const LineResult r = modem_.line(req);
                EXPECT_EQ(r.status, proto::LineStatus::Done) << "line command " << req.command << ": " << r.message;
                break;
            }
            case Step::Control:
                EXPECT_EQ(modem_.control(s.control, s.in, false), s.expectAccepted)
                    << "control " << s.control << " " << s.in.value_or(-99);
                break;
            case Step::Wait:
                modem_.advanceTo(modem_.now() + s.ms);
                break;
            }
        }
    }
    // Ends at the exact moment the connection completes, so later waits count from the connection.
    void connect() { run({line(LineCmd::Dial), wait(kToConnected)}); }
    // Reads a value as an ordinary or privileged handle with room for 200; only the integer member
    // is returned, and a refused monitor fails the test.
    int32_t value(uint32_t code, bool privileged = false)
    {
        MonitorValue v;
        EXPECT_TRUE(modem_.monitor(code, std::nullopt, privileged, 200, v)) << "monitor " << code;
        return v.i;
    }

    // kept_ and events_ are declared before modem_, so they already exist when modem_ is built
    // with references to them.
    KeptProfile kept_;
    std::vector<Event> events_;
    SimulatedModem modem_;
};

// ---- modem-on-hold: one row per path ---------------------------------------------------

struct HoldPath {
    const char *name;
    std::vector<Step> before; // from a quiet data call to the start state; events not checked
    std::vector<Step> act;
    // These must match the act's events exactly and in order; events from before are dropped
    // first.
    std::vector<Event> events;
    std::vector<std::pair<uint32_t, int32_t>> monitors; // code, value afterwards
};

// The remote grants 60 s of hold unless a row says otherwise first.
const std::vector<Step> kDeciding = {callWaiting(), wait(kToReply)};
// Accepting, then waiting kT.modulationStop, leaves the data call on hold.
const std::vector<Step> kOnHold = {callWaiting(), wait(kToReply), respond(kAccept), wait(kT.modulationStop)};

// a is taken by value and returned with b appended, so the shared step lists are never changed.
std::vector<Step> concat(std::vector<Step> a, const std::vector<Step> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One row per path: name, steps to reach the start state, the steps under test, the events they
// must raise, then monitor values afterwards. In the hold-time rows the grant comes kToReply after
// the call and kOnHold adds kT.modulationStop. So waiting 10000 - modulationStop - 1 ms ends 1 ms
// before ten seconds from the grant, and the final 1 ms lands on it. In the session row, a later
// RemoteGrant still does not stop the next call being refused.
const std::vector<HoldPath> kHoldPaths = {
    {"WaitingCallWithCallerIdAndGrantedHold", {}, {callWaiting(), wait(kToReply)},
        {{105, 1}, {105, 2}, {41, 19}, {105, 3}, {103, 500}}, {{41, 19}, {102, 60}, {103, 500}, {105, 3}, {108, 20}}},
    {"RemoteGrantsUnlimitedHold", {line(LineCmd::RemoteGrant, -1)}, {callWaiting(), wait(kToReply)},
        {{105, 1}, {105, 2}, {41, 19}, {105, 3}, {103, 500}}, {{102, -1}, {103, 500}}},
    {"RemoteRefusesHold", {line(LineCmd::RemoteRefuse)}, {callWaiting(), wait(kToReply)},
        {{105, 1}, {105, 2}, {41, 19}, {105, 3}, {103, 501}}, {{103, 501}, {105, 3}, {108, 20}}},
    {"RemoteRefusesForTheSessionSoTheNextCallIsRefusedAtOnce",
        {line(LineCmd::RemoteRefuse, 0, proto::kForSession), callWaiting(), wait(kToReply), respond(kReject),
            line(LineCmd::RemoteGrant, 60)},
        {callWaiting(), wait(kToCallerId)}, {{105, 1}, {105, 2}, {41, 19}, {105, 3}, {103, 502}}, {{103, 502}}},
    {"RemoteWithoutModemOnHold", {line(LineCmd::RemoteNoMoh)}, {callWaiting(), wait(kToCallerId)},
        {{105, 1}, {105, 2}, {41, 19}, {105, 8}, {103, 503}}, {{105, 8}, {103, 503}, {108, 20}}},
    {"WithoutModemOnHoldAcceptIsRefusedButRejectWorks", {line(LineCmd::RemoteNoMoh), callWaiting(), wait(kToCallerId)},
        {respond(kAccept, false), respond(kReject)}, {{41, 11}}, {{105, 8}, {41, 11}}},
    {"AcceptPutsTheDataCallOnHold", kDeciding, {respond(kAccept), wait(kT.modulationStop)},
        {{105, 7}, {105, 4}, {41, 21}}, {{105, 4}, {41, 21}, {108, 0}}},
    {"AcceptAfterARefusalIsRefused", {line(LineCmd::RemoteRefuse), callWaiting(), wait(kToReply)},
        {respond(kAccept, false), wait(1000)}, {}, {{105, 3}}},
    {"RejectKeepsTheDataCall", kDeciding, {respond(kReject)}, {{105, 0}, {41, 11}}, {{105, 0}, {41, 11}}},
    {"DisconnectDropsTheDataCall", kDeciding, {respond(kDisconnect)}, {{105, 0}, {41, 1}},
        {{105, 0}, {41, 1}, {3001, kIdle}}},
    {"DisconnectWhileOnHold", kOnHold, {respond(kDisconnect)}, {{105, 0}, {41, 1}}, {{3001, kIdle}}},
    {"ResumeReturnsToTheDataCall", kOnHold, {respond(kResume), wait(kT.localReconnect + kT.resumeRetrain)},
        {{105, 10}, {105, 6}, {105, 0}, {41, 11}}, {{105, 0}, {41, 11}, {3001, kConnected}}},
    {"ResumeWhileDecidingIsRefused", kDeciding, {respond(kResume, false)}, {}, {{105, 3}}},
    {"ResponsesWithoutAWaitingCallAreRefused", {},
        {respond(kAccept, false), respond(kReject, false), respond(kDisconnect, false), respond(kResume, false),
            respond(9, false)},
        {}, {{105, 0}, {41, 11}}},
    {"DecisionTimeRunsOut", kDeciding, {wait(kT.decision - 1), wait(1)}, {{105, 0}, {41, 11}}, {{105, 0}, {108, 0}}},
    {"HoldTimeRunsOutAndTheRemoteDropsTheCall", concat({line(LineCmd::RemoteGrant, 10)}, kOnHold),
        {wait(10000 - kT.modulationStop - 1), wait(1)}, {{105, 0}, {41, 1}}, {{3001, kIdle}, {41, 1}}},
    {"HoldTimeCountsFromTheGrantSoItCanRunOutWhileDeciding", concat({line(LineCmd::RemoteGrant, 10)}, kDeciding),
        {wait(9999), wait(1)}, {{105, 0}, {41, 1}}, {{3001, kIdle}}},
    {"ResumeStopsTheHoldTime", concat({line(LineCmd::RemoteGrant, 10)}, kOnHold),
        {respond(kResume), wait(kT.localReconnect + kT.resumeRetrain), wait(60000)},
        {{105, 10}, {105, 6}, {105, 0}, {41, 11}}, {{3001, kConnected}}},
    {"UnlimitedHoldNeverRunsOut", concat({line(LineCmd::RemoteGrant, -1)}, kOnHold), {wait(3600 * 1000)}, {},
        {{105, 4}, {102, -1}}},
    {"RemoteAsksForHoldAndResumes", {},
        {line(LineCmd::RemoteHold), wait(kT.remoteHoldGrant), line(LineCmd::RemoteResume), wait(kT.remoteReconnect)},
        {{105, 5}, {105, 11}, {105, 9}, {105, 0}, {41, 11}}, {{105, 0}, {41, 11}}},
    {"OutgoingCallGranted", {}, {outgoing(), wait(kT.flash + kT.remoteReply + kT.modulationStop)},
        {{105, 12}, {105, 7}, {103, 500}, {105, 4}, {41, 21}}, {{105, 4}, {103, 500}}},
    {"OutgoingCallRefused", {line(LineCmd::RemoteRefuse)}, {outgoing(), outgoing(), wait(kT.flash + kT.remoteReply)},
        {{105, 12}, {105, 0}, {103, 501}}, {{105, 0}}},
    {"OutgoingCallNeedsThreeWayCalling", {line(LineCmd::ThreeWay, 0)}, {outgoing(false)}, {}, {{105, 0}}},
    {"OutgoingCallWhileOnHold", kOnHold, {outgoing(), wait(kT.flash)}, {{105, 12}, {105, 4}}, {{105, 4}}},
    {"HangupWhileOnHold", kOnHold, {line(LineCmd::Hangup)}, {{105, 0}, {41, 1}}, {{3001, kIdle}}},
    {"PortCloseWhileDeciding", kDeciding, {line(LineCmd::PortClose)}, {{105, 0}, {41, 1}, {109, 1}}, {{105, 0}}},
};

// Each row gets its own fixture, so its modem, stored profile and event list all start fresh.
class HoldPathTest : public ModemTest, public ::testing::WithParamInterface<HoldPath> {};

TEST_P(HoldPathTest, EventsAndMonitors)
{
    const HoldPath &p = GetParam();
    connect();
    run(p.before);
    // Clears the events from the connection and from before, so only the act's events are
    // compared.
    events_.clear();
    run(p.act);
    EXPECT_EQ(events_, p.events);
    // Monitors are read with a privileged handle, so privileged-only codes can be checked.
    for (const auto &[code, expected] : p.monitors)
        EXPECT_EQ(value(code, true), expected) << "monitor " << code;
}

// The test is named after the row's name, so each name must be unique and usable as a gtest name.
INSTANTIATE_TEST_SUITE_P(Modem, HoldPathTest, ::testing::ValuesIn(kHoldPaths),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ModemTest, CallerIdentificationOnlyWhenTheCallBroughtOne)
{
    connect();
    // A waiting call without kHasText brings no caller identification, so the monitor refuses even
    // an ordinary read.
    run({line(LineCmd::CallWaiting), wait(kToReply)});
    MonitorValue v;
    EXPECT_FALSE(modem_.monitor(kMonCallerId, std::nullopt, false, 0, v));
    // Rejecting first ends the first waiting call; a 255-character identification then comes back
    // whole as text.
    run({respond(kReject), callWaiting(std::string(255, 'x')), wait(kToReply)});
    ASSERT_TRUE(modem_.monitor(kMonCallerId, std::nullopt, false, 0, v));
    EXPECT_EQ(v.kind, proto::ValueKind::Text);
    EXPECT_EQ(v.text, std::string(255, 'x'));
}

TEST_F(ModemTest, DecisionTimeCountsDown)
{
    connect();
    run(kDeciding);
    EXPECT_EQ(value(kMonDecisionTime), 20);
    run({wait(5500)});
    // After 5500 ms, 14.5 s of the 20 remain, and that rounds up to 15.
    EXPECT_EQ(value(kMonDecisionTime), 15) << "whole seconds, rounded up";
}

TEST_F(ModemTest, LineRefusesWhatMakesNoSense)
{
    // The fixture is fresh and the port closed, so every command that needs a port or a call is
    // Refused; req is reused, so value and flags carry over to later sends.
    proto::Line req{};
    auto send = [&](LineCmd cmd) {
        req.command = static_cast<uint32_t>(cmd);
        return modem_.line(req).status;
    };
    EXPECT_EQ(send(LineCmd::CallWaiting), proto::LineStatus::Refused) << "no data call";
    EXPECT_EQ(send(LineCmd::Hangup), proto::LineStatus::Refused);
    EXPECT_EQ(send(LineCmd::RemoteHold), proto::LineStatus::Refused);
    EXPECT_EQ(send(LineCmd::RemoteResume), proto::LineStatus::Refused);
    EXPECT_EQ(send(LineCmd::PortClose), proto::LineStatus::Refused);
    EXPECT_EQ(send(LineCmd::PortOpen), proto::LineStatus::Done);
    // A second PortOpen while the port is open is Refused.
    EXPECT_EQ(send(LineCmd::PortOpen), proto::LineStatus::Refused);
    req.value = 7;
    // A malformed value is BadRequest, which is kept apart from Refused for a command the state
    // does not allow.
    EXPECT_EQ(send(LineCmd::RemoteGrant), proto::LineStatus::BadRequest) << "7 s is no V.92 hold time";
    req.value = 4242;
    // SetFigure's value names the figure, and 4242 names none.
    EXPECT_EQ(send(LineCmd::SetFigure), proto::LineStatus::BadRequest);
    req.command = 999;
    EXPECT_EQ(modem_.line(req).status, proto::LineStatus::BadRequest);
    req.command = static_cast<uint32_t>(LineCmd::CallWaiting);
    req.flags = proto::kHasText;
    // A caller text holding a line break is refused as BadRequest.
    proto::setText(req.text, "line\nbreak");
    EXPECT_EQ(modem_.line(req).status, proto::LineStatus::BadRequest);
}

// ---- the line and the connection ------------------------------------------------------

TEST_F(ModemTest, DialWalksTheConnectionStatesAndStoresAProfile)
{
    MonitorValue v;
    // With the port closed, even a privileged read of the connection state fails.
    EXPECT_FALSE(modem_.monitor(kMonConnState, std::nullopt, true, 0, v)) << "port closed";
    run({line(LineCmd::Dial)});
    EXPECT_EQ(events_, (std::vector<Event>{{109, 0}}));
    // Each wait counts from the previous step, so the last two steps check one millisecond before
    // the full training ends and then the millisecond it ends.
    const std::vector<std::pair<Millis, int32_t>> walk = {{0, kOriginate}, {kT.originate, kV8bisHandshake},
        {kT.v8bis, kTraining}, {kT.trainingFull - 1, kTraining}, {1, kConnected}};
    for (const auto &[after, state] : walk) {
        run({wait(after)});
        EXPECT_EQ(value(kMonConnState, true), state) << "at " << modem_.now();
    }
    EXPECT_TRUE(kept_.block.has_value()) << "a full training keeps the profile";
    // dialling() is called once for the single Dial.
    EXPECT_EQ(kept_.dials, 1) << "the store is looked at again for each call";
    EXPECT_EQ(value(kMonConnectTime, true), 0);
    run({wait(1234)});
    // The connect time counts milliseconds from reaching Connected.
    EXPECT_EQ(value(kMonConnectTime, true), 1234);
    EXPECT_EQ(value(kMonHoldEvent), kEventDataCall);
}

TEST_F(ModemTest, StoredProfileShortensTraining)
{
    connect();
    // Copies the block stored by the first full training, to compare after a quick reconnect.
    const auto profile = kept_.block;
    run({line(LineCmd::Hangup), line(LineCmd::Dial), wait(kT.originate + kT.v8bis + kT.trainingQuick)});
    EXPECT_EQ(value(kMonConnState, true), kConnected);
    EXPECT_EQ(kept_.block, profile) << "a quick connect keeps the stored profile";
}

TEST_F(ModemTest, WithoutAKnownProfileTrainingIsFull)
{
    connect();
    kept_.block.reset(); // the store could not be read, or holds none
    run({line(LineCmd::Hangup), line(LineCmd::Dial), wait(kT.originate + kT.v8bis + kT.trainingQuick)});
    EXPECT_EQ(value(kMonConnState, true), kTraining);
    // Waiting the rest of the full training reaches Connected.
    run({wait(kT.trainingFull - kT.trainingQuick)});
    EXPECT_EQ(value(kMonConnState, true), kConnected);
}

TEST_F(ModemTest, PortEventsAndHangup)
{
    // Opening the port without dialling leaves the connection state Idle.
    run({line(LineCmd::PortOpen)});
    EXPECT_EQ(value(kMonConnState, true), kIdle);
    connect();
    events_.clear();
    run({line(LineCmd::Hangup)});
    EXPECT_EQ(events_, (std::vector<Event>{{41, 1}}));
    EXPECT_EQ(value(kMonConnState, true), kIdle);
    run({line(LineCmd::PortClose)});
    // PortClose's event is the last one recorded.
    EXPECT_EQ(events_.back(), (Event{109, 1}));
    MonitorValue v;
    EXPECT_FALSE(modem_.monitor(kMonConnState, std::nullopt, true, 0, v));
    EXPECT_FALSE(modem_.monitor(kMonConnectTime, std::nullopt, true, 0, v));
}

TEST_F(ModemTest, ClearProfileNeedsOpenPortAndPrivilege)
{
    EXPECT_FALSE(modem_.mayClearProfile(true)) << "port closed";
    run({line(LineCmd::PortOpen)});
    EXPECT_FALSE(modem_.mayClearProfile(false)) << "ordinary handle";
    EXPECT_TRUE(modem_.mayClearProfile(true));
    // The control is refused even with privilege and an open port, though mayClearProfile allows
    // it.
    EXPECT_FALSE(modem_.control(kCtlClearProfile, std::nullopt, true)) << "the service's to do, not the modem's";
}

TEST_F(ModemTest, TrapStatesAreWhatAnEventWouldCarry)
{
    // Before any command, trap states read as closed port and idle line.
    EXPECT_EQ(modem_.trapState(kTrapPort), kPortClosed);
    EXPECT_EQ(modem_.trapState(kTrapHoldEvent), kEventLineIdle);
    connect();
    run({callWaiting(), wait(kToReply)});
    EXPECT_EQ(modem_.trapState(kTrapPort), kPortOpened);
    EXPECT_EQ(modem_.trapState(kTrapHoldEvent), kEventCallWaiting);
    EXPECT_EQ(modem_.trapState(kTrapHoldState), kWaitingForUserDecision);
    EXPECT_EQ(modem_.trapState(kTrapHoldReply), kReplyGranted);
}

TEST_F(ModemTest, DiagnosticsNeedPrivilegeAndACarrier)
{
    // Each local code is paired with the code 200000 higher.
    const uint32_t codes[] = {4, 5, 9, 14, 15, 200004, 200005, 200009, 200014, 200015};
    MonitorValue v;
    for (uint32_t c : codes)
        EXPECT_FALSE(modem_.monitor(c, std::nullopt, true, 0, v)) << c << " without a connection";
    connect();
    for (uint32_t c : codes) {
        EXPECT_FALSE(modem_.monitor(c, std::nullopt, false, 0, v)) << c << " on an ordinary handle";
        EXPECT_TRUE(modem_.monitor(c, std::nullopt, true, 0, v)) << c;
    }
    // 200016 is refused even with privilege and a connection.
    EXPECT_FALSE(modem_.monitor(200016, std::nullopt, true, 0, v)) << "no such figure";
    run(kOnHold);
    // Code 15 is refused after kOnHold, though it was readable while connected.
    EXPECT_FALSE(modem_.monitor(15, std::nullopt, true, 0, v)) << "no carrier while on hold";
}

TEST_F(ModemTest, FiguresArePlausibleDriftAndCanBePinned)
{
    connect();
    MonitorValue v;
    float lastSnr = 0;
    bool drifted = false;
    // Sixty reads a second apart; SNR, MSE and receive power come back as floats and the rates as
    // integers.
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(modem_.monitor(kMonSnr, std::nullopt, true, 0, v));
        EXPECT_EQ(v.kind, proto::ValueKind::Float);
        EXPECT_GT(v.f, 25.f);
        EXPECT_LT(v.f, 50.f);
        // The first read has nothing to compare with; one change between any two reads is enough.
        drifted = drifted || (i && v.f != lastSnr);
        lastSnr = v.f;
        ASSERT_TRUE(modem_.monitor(kMonMse, std::nullopt, true, 0, v));
        EXPECT_LT(v.f, -20.f);
        ASSERT_TRUE(modem_.monitor(kMonRxPower, std::nullopt, true, 0, v));
        EXPECT_GE(v.f, -30.f);
        EXPECT_LE(v.f, -10.f);
        ASSERT_TRUE(modem_.monitor(kMonRxRate, std::nullopt, true, 0, v));
        EXPECT_EQ(v.kind, proto::ValueKind::Int32);
        EXPECT_GE(v.i, 28000);
        EXPECT_LE(v.i, 56000);
        ASSERT_TRUE(modem_.monitor(kMonTxRate + kMonRemoteOffset, std::nullopt, true, 0, v));
        EXPECT_GE(v.i, 24000);
        run({wait(1000)});
    }
    EXPECT_TRUE(drifted);
    proto::Line set{};
    set.command = static_cast<uint32_t>(LineCmd::SetFigure);
    // SetFigure names the remote SNR by its monitor code in value and carries the pinned level in
    // figure.
    set.value = static_cast<int32_t>(kMonSnr + kMonRemoteOffset);
    set.figure = 12.5f;
    ASSERT_EQ(modem_.line(set).status, proto::LineStatus::Done);
    // After 777 ms the value is still exactly 12.5, so drift does not move a pinned figure.
    run({wait(777)});
    ASSERT_TRUE(modem_.monitor(kMonSnr + kMonRemoteOffset, std::nullopt, true, 0, v));
    EXPECT_EQ(v.f, 12.5f);
}

TEST_F(ModemTest, LiveSamplesOnRequestOnly)
{
    MonitorValue v;
    // Before a connection, samples are refused even for a correct privileged request.
    EXPECT_FALSE(modem_.monitor(kMonLineSamples, kSamplesLine, true, 200, v)) << "silent line";
    connect();
    // Samples need in-value kSamplesLine and a privileged handle, so each of these three reads is
    // refused.
    EXPECT_FALSE(modem_.monitor(kMonLineSamples, std::nullopt, true, 200, v)) << "needs in-value 2";
    EXPECT_FALSE(modem_.monitor(kMonLineSamples, 3, true, 200, v));
    EXPECT_FALSE(modem_.monitor(kMonLineSamples, kSamplesLine, false, 200, v));
    ASSERT_TRUE(modem_.monitor(kMonLineSamples, kSamplesLine, true, 200, v));
    EXPECT_EQ(v.samples.size(), 200u);
    // The fifth argument caps the count; with room for 0 the read is refused.
    ASSERT_TRUE(modem_.monitor(kMonLineSamples, kSamplesLine, true, 64, v));
    EXPECT_EQ(v.samples.size(), 64u) << "no more than the caller can take";
    EXPECT_FALSE(modem_.monitor(kMonLineSamples, kSamplesLine, true, 0, v));
}

} // namespace
} // namespace v92::lorvex
