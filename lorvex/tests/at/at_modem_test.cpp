// The AT back end against our emulator, one row a dialogue: what the line and the modem do,
// what the user answers, the events the programs would hear, and the commands the modem
// must (and must not) have received, in order.
#include "at_rig.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace v92::lorvex {
namespace {

using namespace code;

// One scripted action or check in a dialogue; `kind` picks which other fields
// RunsAsTheModemExpects reads, and the rest keep their defaults.
struct Step {
    // Dial, PortOpen, Outcome, WaitEvent and WaitLog wait on the rig or its outcome callback;
    // PortClose, Hangup, Respond, Outgoing and the monitor checks act or compare at once, so those
    // only hold if an earlier waiting step has let the back end reach that state.
    enum class Kind {
        Emulator,
        Dial,
        PortOpen,
        PortClose,
        Hangup,
        Outcome,
        Respond,
        Outgoing,
        WaitEvent,
        WaitLog,
        LogIsClean,
        HoldState,
        HoldTime,
        Caller,
        NoEvent
    };
    // Selects the branch of the switch that interprets this step.
    Kind kind;
    // The emulator's words, the number to dial, the part an outcome message or log line must
    // contain, or the exact caller text, depending on the kind.
    std::string text;
    // For Outcome `a` is the LineStatus as an integer; for WaitEvent and NoEvent `a` is the trap
    // and `b` its data; for Respond `a` is the response code; for HoldState and HoldTime `a` is
    // the expected monitor value.
    int32_t a = 0, b = 0;
    // Read only by Respond and Outgoing: the result control() must return, so a refused request is
    // checked as well as an accepted one.
    bool accepted = true;
};

// The words go through rig.emulator(), which splits them and returns an error text; the step fails
// unless that text is empty.
Step emu(std::string words) { return {Step::Kind::Emulator, std::move(words)}; }
// Dial and port open as lorvexctl sends them: the outcome comes later (outcome()).
Step dial() { return {Step::Kind::Dial, "5550100"}; }
// Sent with lineAwaited like dial(), so its answer is checked by a later outcome() step rather
// than here.
Step portOpen() { return {Step::Kind::PortOpen, {}}; }
// Sent with rig.line(), which answers at once; the step needs status Done.
Step portClose() { return {Step::Kind::PortClose, {}}; }
// Same as portClose(): an immediate answer that must be Done.
Step hangup() { return {Step::Kind::Hangup, {}}; }
// The status is kept in `a` as an integer and compared as one; `part` need only appear somewhere
// in the outcome message.
Step outcome(proto::LineStatus status, std::string part)
{
    // Brace order follows Step's fields: kind, text, then a.
    return {Step::Kind::Outcome, std::move(part), static_cast<int32_t>(status)};
}
// No log line holds a control byte, and none is longer than a screenful.
Step logIsClean() { return {Step::Kind::LogIsClean, {}}; }
// `response` is passed to control(kCtlHoldResponse, ...) and `accepted` is the return value the
// step demands.
Step respond(int32_t response, bool accepted) { return {Step::Kind::Respond, {}, response, 0, accepted}; }
// Asks control(kCtlOutgoingCall) with no value; `accepted` is the return value the step demands.
Step outgoing(bool accepted) { return {Step::Kind::Outgoing, {}, 0, 0, accepted}; }
// The trap is stored in the signed field `a` and cast back to uint32_t when awaited, so the round
// trip keeps its bits.
Step event(uint32_t trap, int32_t data) { return {Step::Kind::WaitEvent, {}, static_cast<int32_t>(trap), data}; }
// Waits until any log line so far contains `part`; the log is searched whole, so unlike events
// these are not ordered against each other.
Step logs(std::string part) { return {Step::Kind::WaitLog, std::move(part)}; }
// Compared at once with the hold-state monitor value; if the monitor gives none, the optional does
// not equal the number and the step fails.
Step holdState(int32_t state) { return {Step::Kind::HoldState, {}, state}; }
// Seconds, compared at once with the hold-time monitor value; kHoldUnlimited is compared the same
// way.
Step holdTime(int32_t seconds) { return {Step::Kind::HoldTime, {}, seconds}; }
// Compared for exact equality with the caller monitor text, which the rig gives as "(none)" when
// the monitor call fails.
Step caller(std::string text) { return {Step::Kind::Caller, std::move(text)}; }
// An event that must not have come at all so far.
Step never(uint32_t trap, int32_t data) { return {Step::Kind::NoEvent, {}, static_cast<int32_t>(trap), data}; }

// Concatenates step lists in the order given, so dialogues can share a prefix and append their own
// steps.
std::vector<Step> join(std::initializer_list<std::vector<Step>> parts)
{
    // Filled part by part; a step may appear more than once if a part repeats it.
    std::vector<Step> all;
    for (const auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A data call, then a waiting call with its caller identification.
const std::vector<Step> kDataCall = {
    dial(), event(kTrapHoldEvent, kEventDataCall), outcome(proto::LineStatus::Done, "connected: CONNECT")};
// The data call, then the emulator announces a waiting call with a caller; the hold state is
// awaited before the call-waiting event because events are awaited in order.
const std::vector<Step> kWaitingCall = join({kDataCall,
    {emu("call-waiting --caller \"Ann Smith 555-0100\""), event(kTrapHoldState, kWaitingCallDetected),
        event(kTrapHoldEvent, kEventCallWaiting)}});
// The waiting call followed by the remote's granted reply; every dialogue built on it must see all
// three events in that order.
const std::vector<Step> kGranted = join({kWaitingCall, {event(kTrapHoldReply, kReplyGranted)}});

// One parameter row of the table: the emulator's set-up, the steps, and what the emulator's
// transcript must and must not hold at the end.
struct Dialogue {
    // Also the test's name suffix, so it must be unique and usable as a gtest name.
    std::string name;
    // Each entry goes to the emulator before the back end is made; an error from any of them fails
    // start.
    std::vector<std::string> setup; // the emulator before the modem is initialised
    std::vector<Step> steps;
    // Checked as a subsequence of the transcript: each command is sought only after the previous
    // one's match.
    std::vector<std::string> sent; // in this order (others may come between)
    // Each must match no transcript line exactly.
    std::vector<std::string> neverSent;
    // Passed as waitReady to rig.start; false starts the steps at once, while the set-up is still
    // running or failing.
    bool startsReady = true; // the set-up succeeds before the steps
    // Given to the AtRig constructor as the emulator's remoteReply time;
    // StrayResultsWhileACommandWaits sets 600 so its stray results arrive while AT+PMHR is still
    // waiting for its answer.
    int remoteReplyMs = 30;  // the remote's answer to AT+PMHR takes this long
    // Copied into the rig's settings before start, which is when the back end is built from them.
    std::string init = {};   // lorvexd --init
    // Copied into the rig's settings before start, like `init`.
    bool noCarrierLine = false;
    // Each must appear exactly once in the transcript, which catches a command that the set-up
    // both sends and repeats after the init string.
    std::vector<std::string> once = {}; // sent exactly once
};

// Shorthands for the outcome statuses used in the table.
const auto kDone = proto::LineStatus::Done;
const auto kRefused = proto::LineStatus::Refused;

// Trailing fields are positional after `neverSent`: startsReady, remoteReplyMs, init,
// noCarrierLine, once; e.g. the row ending true, 30, "+VCID=2", false, {"AT+VCID=1"} keeps the
// set-up waited for and the reply time at its default, sets the init string and demands AT+VCID=1
// once.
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
    {"BusyLine", {"dial-result busy"},
        {dial(), logs("did not come about: BUSY"), outcome(kRefused, "the call did not come about: BUSY")},
        {"ATD5550100"}, {"+++"}},
    {"NoDialtone", {"dial-result no-dialtone"}, {dial(), outcome(kRefused, "did not come about: NO DIALTONE")},
        {"ATD5550100"}, {"+++"}},
    {"NoAnswer", {"dial-result no-answer"}, {dial(), outcome(kRefused, "did not come about: NO ANSWER")},
        {"ATD5550100"}, {"+++"}},
    {"NoCarrierToTheDial", {"dial-result no-carrier"},
        {dial(), outcome(kRefused, "did not come about: NO CARRIER"), holdState(kNoWaitingCalls)}, {"ATD5550100"},
        {"+++"}},

    // Results nobody asked for, in each mode: logged, dropped, and nothing changes.
    {"StrayResultsWhileIdle", {},
        join({{emu("modem say CONNECT"), logs("result CONNECT came while no command waited for one: ignored"),
                  emu("modem say BUSY"), emu("modem say OK"), emu("modem say \"NO CARRIER\""),
                  logs("NO CARRIER came while there was no call")},
            kGranted}),
        {"ATD5550100", "+++", "AT+PMHR"}, {}},
    {"StrayResultsWhileACommandWaits", {},
        join({kDataCall,
            {emu("call-waiting"), event(kTrapHoldEvent, kEventCallWaiting), emu("modem say \"CONNECT 9600\""),
                emu("modem say BUSY"), logs("result CONNECT 9600 is no answer to AT+PMHR: ignored, still waiting"),
                logs("result BUSY is no answer to AT+PMHR"), event(kTrapHoldReply, kReplyGranted),
                holdState(kWaitingForUserDecision), respond(kAccept, true), event(kTrapHoldEvent, kEventAwaitResume)}}),
        {"AT+PMHR", "AT+PMHF"}, {"ATO"}, true, 600},
    {"StrayConnectInOnlineCommandMode", {},
        join({kGranted,
            {emu("modem say \"CONNECT 48000\""), logs("CONNECT 48000 came while no command waited"),
                respond(kReject, true), event(kTrapHoldEvent, kEventDataCall), holdState(kNoWaitingCalls),
                outgoing(true), event(kTrapHoldReply, kReplyGranted), event(kTrapHoldEvent, kEventAwaitResume)}}),
        {"AT+PMHR", "ATO", "+++", "AT+PMHR", "AT+PMHF"}, {}},
    {"StrayResultsInDataModeAreData", {},
        join({kDataCall,
            {emu("modem say OK"), emu("modem say CONNECT"), emu("modem say ERROR"),
                emu("call-waiting --caller \"Ann Smith 555-0100\""), event(kTrapHoldEvent, kEventCallWaiting),
                event(kTrapHoldReply, kReplyGranted), caller("Ann Smith 555-0100")}}),
        {"ATD5550100", "+++", "AT+PMHR"}, {}},

    // A stored profile answering in digits, until the set-up's V1.
    {"ModemStartingInV0", {"modem numeric"}, join({kGranted, {caller("Ann Smith 555-0100")}}),
        {"ATQ0", "ATH", "ATE0V1Q0", "ATD5550100", "AT+PMHR"}, {}},
    {"ModemStartingQuiet", {"modem quiet", "modem numeric"}, kGranted, {"ATQ0", "ATE0V1Q0", "ATD5550100"}, {}},

    // Hostile bytes: escaped in the log, a megabyte line cut with its length, and the modem
    // still understood afterwards.
    {"ControlBytesAndAHugeLine", {},
        join({{emu("modem say \\e]0;owned\\x07\\e[2J\\xFF\\xC3(\\xE2\\x80\\xAEevil\\\\"),
                  logs("unexpected line from the modem: \\x1B]0;owned\\x07\\x1B[2J\\xFF\\xC3(\\xE2\\x80\\xAEevil\\\\"),
                  emu("modem long-line 1048576"), logs("a line of more than 512 bytes from the modem, ignored: xxxx"),
                  logs("(1048576 bytes)"), emu("modem say \"CONNECT 2400\\r\\nCONNECT 2400\""),
                  logs("CONNECT 2400 came while no command waited"), logIsClean()},
            kGranted, {logIsClean()}}),
        {"ATD5550100", "AT+PMHR"}, {}},

    // Failures reach whoever asked: the programs hear the port closed, lorvexctl why.
    {"SilentModemClosesThePort", {"modem silent-after AT"},
        {logs("does not answer ATQ0"), event(kTrapPort, kPortClosed), portOpen(),
            outcome(kRefused, "does not answer ATQ0"), event(kTrapPort, kPortClosed), dial(),
            outcome(kRefused, "does not answer ATQ0")},
        {"ATQ0"}, {"ATH", "ATD5550100"}, false},
    {"PortOpenAnswersWhenReady", {},
        join({{portClose(), event(kTrapPort, kPortClosed), portOpen(), outcome(kDone, "the modem is ready"),
                  event(kTrapPort, kPortOpened)},
            kDataCall}),
        {"AT+PQC?", "ATQ0", "AT+PQC?", "ATD5550100"}, {}},
    // Hanging up while the modem dials stops the dialling at once, not after its answer.
    {"HangUpWhileDialling", {"modem connect-ms 60000"},
        {dial(), logs("dialling 5550100"), hangup(), logs("stopping the call being set up"),
            outcome(kRefused, "hung up"), holdState(kNoWaitingCalls)},
        {"ATD5550100", "dialling stopped by a character", "ATH"}, {}},
    {"DialWhileTheModemStopsAnswering", {"modem silent-after ATD"},
        {dial(), outcome(kRefused, "no answer to the dialling"), event(kTrapPort, kPortClosed)}, {"ATD5550100"}, {}},

    // A modem writing one byte every 100 ms: its caller identification is still awaited
    // to its end.
    {"SlowModemStillGivesTheCaller", {},
        join({kDataCall,
            {emu("modem slow 100"), emu("call-waiting --caller \"Ann Smith 555-0100\""),
                event(kTrapHoldEvent, kEventCallWaiting), caller("Ann Smith 555-0100"), emu("modem slow 0"),
                event(kTrapHoldReply, kReplyGranted)}}),
        {"ATD5550100", "+++", "AT+PMHR"}, {}},

    // The carrier line tells when a call ends; nothing in the data does.
    {"CarrierLineEndsTheCall", {},
        join({kDataCall,
            {emu("remote hangup"), logs("the carrier line dropped: the call is over"),
                event(kTrapHoldEvent, kEventLineIdle), logs("after the carrier dropped the modem said NO CARRIER")}}),
        {"ATD5550100"}, {"ATH0", "+++"}},
    {"ResultWordsInTheDataAreData", {},
        join({kDataCall,
            {emu("modem say \"NO CARRIER\""), emu("modem say 3"), emu("modem say RING"),
                emu("modem say \"NMBR = 5550666\""), emu("call-waiting --caller \"Ann Smith 555-0100\""),
                event(kTrapHoldEvent, kEventCallWaiting), event(kTrapHoldReply, kReplyGranted),
                caller("Ann Smith 555-0100"), never(kTrapHoldEvent, kEventLineIdle)}}),
        {"ATD5550100", "+++", "AT+PMHR"}, {}},
    // A modem or cable without the carrier line is found at the first connect, said once, and
    // its calls hung up and refused: never the data read for NO CARRIER without being asked.
    {"ModemWithoutCarrierLine", {"modem no-dcd"},
        {dial(), event(kTrapHoldEvent, kEventDataCall), logs("did not rise with CONNECT"), logs("--no-carrier-line"),
            event(kTrapHoldEvent, kEventLineIdle), dial(), outcome(kRefused, "no calls without a carrier line")},
        {"ATD5550100", "+++", "ATH"}, {}},
    {"NoCarrierLineAsked", {"modem no-dcd"},
        join({kDataCall, {emu("modem say \"NO CARRIER\""), event(kTrapHoldEvent, kEventLineIdle)}}), {"ATD5550100"},
        {"+++"}, true, 30, "", true},

    // Caller identification as modems send it, one row a form.
    {"CallerIdWithDirectoryNumberAndMessage", {},
        join({kDataCall,
            {emu("call-waiting --lines \"DATE = 0321\\r\\nTIME = 1405\\r\\nDDN_NMBR = 5550199\\r\\nMESG = "
                 "0703416E6E\""),
                event(kTrapHoldEvent, kEventCallWaiting), caller("Ann 5550199")}}),
        {"+++", "AT+PMHR"}, {}},
    {"CallerIdWithheld", {},
        join({kDataCall,
            {emu("call-waiting --lines \"DATE = 0321\\r\\nTIME = 1405\\r\\nNMBR = P\\r\\nNAME = P\""),
                event(kTrapHoldEvent, kEventCallWaiting), caller("Private")}}),
        {"+++", "AT+PMHR"}, {}},
    {"CallerIdOutOfArea", {},
        join({kDataCall,
            {emu("call-waiting --lines \"NMBR = O\\r\\nNAME = O\""), event(kTrapHoldEvent, kEventCallWaiting),
                caller("Unavailable")}}),
        {"+++", "AT+PMHR"}, {}},
    {"CallerIdInHexAsTheInitAsks", {}, join({kGranted, {caller("Ann Smith 555-0100")}}),
        {"AT+VCID=1", "AT+VCID=2", "ATD5550100", "+++", "AT+PMHR"}, {}, true, 30, "+VCID=2", false, {"AT+VCID=1"}},
    {"CallerIdBeforeTheEscapesOk", {"modem caller-id-first"}, join({kGranted, {caller("Ann Smith 555-0100")}}),
        {"+++", "AT+PMHR"}, {}},
    {"RingWhileIdle", {},
        join({{emu("ring --caller \"Eve 5550111\""), logs("a call comes in while the line is idle"),
                  logs("the call ringing is from Eve 5550111"), holdState(kNoWaitingCalls)},
            kGranted, {caller("Ann Smith 555-0100")}}),
        {"ATD5550100", "+++", "AT+PMHR"}, {}},

    // An init string that undoes the set-up: what must hold is applied after it; what it chose
    // that still serves stays.
    {"InitWithAReset", {}, join({kGranted, {caller("Ann Smith 555-0100")}}),
        {"AT+PQC?", "ATZE0V1Q0", "ATS0=0S2=43S12=3", "AT&C1&D2", "AT+MR=1", "AT+VCID=1", "AT+PMH=0", "AT+PCW=0",
            "AT+PMHT=0", "ATD5550100", "AT+PMHR"},
        {}, true, 30, "Z"},
    {"InitWithAFactoryProfile", {}, join({kGranted, {caller("Ann Smith 555-0100")}}),
        {"AT+PQC?", "AT&FE0V1Q0", "AT&C1&D2", "AT+VCID=1", "AT+PMH=0", "ATD5550100", "AT+PMHR"}, {}, true, 30, "&F"},
    {"InitChangingTheAnswersForm", {}, join({kGranted, {caller("Ann Smith 555-0100")}}),
        {"AT+PQC?", "ATV0Q1E1E0V1Q0", "ATD5550100", "AT+PMHR"}, {}, true, 30, "V0Q1E1", false,
        {"AT&C1&D2", "AT+VCID=1"}},
    {"InitKeepsWhatStillServes", {"remote grant 120"}, join({kGranted, {caller("Ann Smith 555-0100")}}),
        {"AT+PQC?", "ATZ+PMHT=5;+VCID=2;E0V1Q0", "AT&C1&D2", "AT+PMH=0", "ATD5550100", "AT+PMHR"}, {}, true, 30,
        "Z;+PMHT=5;+VCID=2", false, {"AT+PMHT=0", "AT+VCID=1"}},
};

// gtest calls this to print a parameter, so a failure shows the dialogue's name instead of a byte
// dump of the struct.
void PrintTo(const Dialogue &d, std::ostream *os) { *os << d.name; }

// Each Dialogue row becomes its own test of this fixture.
class AtDialogue : public ::testing::TestWithParam<Dialogue> {};

// Plays the steps in order against a fresh rig, then checks the transcript against sent, neverSent
// and once.
TEST_P(AtDialogue, RunsAsTheModemExpects)
{
    const Dialogue &d = GetParam();
    // A new rig per row, so no emulator, modem or temporary directory state leaks between
    // dialogues.
    AtRig rig(d.remoteReplyMs);
    // Set before start because start builds the back end from these settings; a change after it
    // would not reach the modem.
    rig.settings().init = d.init;
    rig.settings().noCarrierLine = d.noCarrierLine;
    std::string error;
    // On failure the story shows what the emulator and back end did during the set-up.
    ASSERT_TRUE(rig.start(error, d.setup, d.startsReady)) << error << "\n" << rig.story();
    // One past the index of the last awaited event; the next WaitEvent searches only from here, so
    // a repeated event such as the second kEventDataCall in AcceptThenResume must be a later one.
    size_t from = 0; // events are awaited in order
    // An ASSERT in any step ends the whole test, so later steps never run on a state that already
    // failed.
    for (size_t i = 0; i < d.steps.size(); ++i) {
        const Step &s = d.steps[i];
        // Step numbers in failure messages count from 1, matching the row's steps as written.
        SCOPED_TRACE("step " + std::to_string(i + 1));
        switch (s.kind) {
        case Step::Kind::Emulator:
            // rig.emulator() returns an empty string on success and the error text otherwise.
            ASSERT_EQ(rig.emulator(s.text), "") << rig.story();
            break;
        case Step::Kind::Dial:
            // lineAwaited clears any earlier outcome, then either records an immediate answer or
            // one the callback delivers later; the matching outcome() step waits for it.
            rig.lineAwaited(proto::LineCmd::Dial, s.text);
            break;
        case Step::Kind::PortOpen:
            rig.lineAwaited(proto::LineCmd::PortOpen);
            break;
        case Step::Kind::PortClose:
            // These commands answer synchronously, so the status is checked here and no outcome()
            // step is needed.
            ASSERT_EQ(rig.line(proto::LineCmd::PortClose).status, proto::LineStatus::Done) << rig.story();
            break;
        case Step::Kind::Hangup:
            ASSERT_EQ(rig.line(proto::LineCmd::Hangup).status, proto::LineStatus::Done) << rig.story();
            break;
        case Step::Kind::Outcome:
            // Runs the rig until the awaited command has answered; the status is then compared as
            // the integer stored in `a`.
            ASSERT_TRUE(rig.runUntil([&] { return rig.outcome().has_value(); })) << "no outcome\n" << rig.story();
            EXPECT_EQ(static_cast<int32_t>(rig.outcome()->status), s.a) << rig.outcome()->message << "\n"
                                                                        << rig.story();
            // Only a substring is required, so rows can name the key part of a longer message.
            EXPECT_NE(rig.outcome()->message.find(s.text), std::string::npos) << rig.outcome()->message << "\n"
                                                                              << rig.story();
            break;
        case Step::Kind::LogIsClean:
            // Checks every log line so far, so a row can place this step after the lines it means
            // to cover.
            for (const auto &line : rig.log()) {
                // A line must be shorter than 400 bytes; the failure shows only its first 400 so a
                // huge line does not flood the output.
                EXPECT_LT(line.size(), 400u) << line.substr(0, 400);
                EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char c) {
                    // Casting to unsigned char keeps bytes from 0x80 up out of this check; as a
                    // plain signed char 0xFF would be negative and count as a control byte.
                    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
                })) << line;
            }
            break;
        case Step::Kind::Respond:
            // The returned bool must equal `accepted`; false is passed for the last argument in
            // every such call here.
            ASSERT_EQ(rig.modem().control(kCtlHoldResponse, s.a, false), s.accepted) << "response " << s.a << "\n"
                                                                                     << rig.story();
            break;
        case Step::Kind::Outgoing:
            // No value accompanies the outgoing-call request; only whether it was accepted is
            // checked.
            ASSERT_EQ(rig.modem().control(kCtlOutgoingCall, std::nullopt, false), s.accepted) << rig.story();
            break;
        case Step::Kind::WaitEvent: {
            // The trap goes back to unsigned to match how the rig records events.
            const AtRig::Event e{static_cast<uint32_t>(s.a), s.b};
            // Searches only from `from`, so an event that came before the previously awaited one
            // does not satisfy this step.
            ASSERT_TRUE(rig.runUntil([&] { return rig.sawEvent(e.first, e.second, from); }))
                << "no event " << e.first << "/" << e.second << "\n"
                << rig.story();
            const auto &ev = rig.events();
            // Moves past this event's first match at or after `from`; e.g. events A,B,A with from
            // 1 and A awaited find index 2, so from becomes 3.
            from = static_cast<size_t>(
                       std::find(ev.begin() + static_cast<std::ptrdiff_t>(from), ev.end(), e) - ev.begin()) +
                1;
            break;
        }
        case Step::Kind::WaitLog:
            // Passes at once if a matching line was logged earlier, even before the previous step.
            ASSERT_TRUE(rig.runUntil([&] { return rig.logged(s.text); })) << "never logged: " << s.text << "\n"
                                                                          << rig.story();
            break;
        case Step::Kind::HoldState:
            // monitorInt gives an empty optional when the monitor call fails, and that never
            // equals the expected number.
            ASSERT_EQ(rig.monitorInt(kMonHoldState), s.a) << rig.story();
            break;
        case Step::Kind::HoldTime:
            ASSERT_EQ(rig.monitorInt(kMonHoldTime), s.a) << rig.story();
            break;
        case Step::Kind::Caller:
            // A failed monitor call yields "(none)", which fails unless that is the expected text.
            ASSERT_EQ(rig.monitorText(kMonCallerId), s.text) << rig.story();
            break;
        case Step::Kind::NoEvent:
            // Looks at the events recorded so far, without running the rig, so it only covers what
            // has already happened.
            ASSERT_FALSE(rig.sawEvent(static_cast<uint32_t>(s.a), s.b)) << rig.story();
            break;
        }
    }
    // The emulator's notes of what it received, appended in arrival order by the rig's callback.
    const auto &t = rig.transcript();
    auto at = t.begin();
    // The search restarts after each match, so a command listed twice, like AT+PQC? in
    // PortOpenAnswersWhenReady, must have been sent twice in that order.
    for (const auto &command : d.sent) {
        at = std::find(at, t.end(), command);
        // ASSERT stops at the first out-of-place command, since the later ones' positions would be
        // meaningless.
        ASSERT_NE(at, t.end()) << command << " was not sent in its place\n" << rig.story();
        ++at;
    }
    // Whole-line matches only: a line that merely contains the command does not count.
    for (const auto &command : d.neverSent)
        EXPECT_EQ(std::count(t.begin(), t.end(), command), 0) << command << " was sent\n" << rig.story();
    // Exactly one whole-line match each.
    for (const auto &command : d.once)
        EXPECT_EQ(std::count(t.begin(), t.end(), command), 1) << command << " not sent once\n" << rig.story();
}

// The name generator returns each row's name, which gtest requires to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AtModem, AtDialogue, ::testing::ValuesIn(kDialogues),
    [](const ::testing::TestParamInfo<Dialogue> &info) { return info.param.name; });

// After a plain data call, only the figures the AT modem reports reach the monitor; the rest give
// no value instead of a made-up one.
TEST(AtModem, FiguresTheModemDoesNotReportAreNotDelivered)
{
    // Default rig timing; the set-up is waited for by start.
    AtRig rig;
    std::string error;
    ASSERT_TRUE(rig.start(error)) << error;
    // Sent with line() rather than lineAwaited, so only the immediate acceptance is checked; the
    // connection itself is awaited below.
    ASSERT_EQ(rig.line(proto::LineCmd::Dial, "5550100").status, proto::LineStatus::Done);
    ASSERT_TRUE(rig.runUntil([&] { return rig.sawEvent(kTrapHoldEvent, kEventDataCall); })) << rig.story();
    // +MRR gave the rates; nothing gives the rest.
    EXPECT_EQ(rig.monitorInt(kMonRxRate, true), 48000);
    // Both rates use the privileged monitor path.
    EXPECT_EQ(rig.monitorInt(kMonTxRate, true), 31200);
    // Local figures and their remote counterparts, reached by adding kMonRemoteOffset, must all be
    // empty.
    for (uint32_t code : {kMonMse, kMonSnr, kMonRxPower, kMonMse + kMonRemoteOffset, kMonRxRate + kMonRemoteOffset})
        EXPECT_EQ(rig.monitorInt(code, true), std::nullopt) << code;
    MonitorValue samples;
    // A line-samples request with a 200 limit must fail rather than fill `samples`.
    EXPECT_FALSE(rig.modem().monitor(kMonLineSamples, kSamplesLine, true, 200, samples));
    // The connection state is still reported, and must say connected.
    EXPECT_EQ(rig.monitorInt(kMonConnState, true), kConnected);
    // Profile clearing and a new profile block are refused by this back end.
    EXPECT_FALSE(rig.modem().mayClearProfile(true));
    EXPECT_FALSE(rig.modem().newProfileBlock().has_value());
}

// Commands only the simulated line itself can carry out are refused, and malformed dials are bad
// requests.
TEST(AtModem, RefusesWhatOnlyTheLineCanDo)
{
    AtRig rig;
    std::string error;
    ASSERT_TRUE(rig.start(error)) << error;
    // Each of these must be refused even with the modem ready.
    for (auto cmd : {proto::LineCmd::CallWaiting, proto::LineCmd::RemoteGrant, proto::LineCmd::RemoteHold})
        EXPECT_EQ(rig.line(cmd).status, proto::LineStatus::Refused);
    // A dial with no text and no number set in the settings is a bad request, not a refusal.
    EXPECT_EQ(rig.line(proto::LineCmd::Dial).status, proto::LineStatus::BadRequest) << "no number, none set";
    // A number holding ';' and a letter is rejected as a bad request.
    EXPECT_EQ(rig.line(proto::LineCmd::Dial, "555;H").status, proto::LineStatus::BadRequest);
    // With no call up, hanging up is refused.
    EXPECT_EQ(rig.line(proto::LineCmd::Hangup).status, proto::LineStatus::Refused);
}

} // namespace
} // namespace v92::lorvex
