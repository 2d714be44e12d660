// The AT back end's set-up: the commands that make a modem fit for modem-on-hold, caller
// identification and the data port, the user's init string after them, and what of the
// set-up is applied again when the init string undid it.
#include "at_modem.h"

#include "at_command_line.h"
#include "at_text.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

namespace v92::lorvex {

using namespace code;

namespace {

// What a step of the set-up keeps in force, so that an init string that changes it is known.
enum class Keeps { Nothing, View, Registers, Lines, Reports, CallerId, OnHold, WaitingCalls, RemoteHold };

// One command of the set-up: what it is for, and whether the modem is of no use without it.
struct SetupStep {
    const char *command;
    const char *purpose;
    bool required;
    Keeps keeps;
};

constexpr SetupStep kSteps[] = {
    // Q0 first: a modem whose stored profile keeps its results to itself (Q1) would
    // answer nothing at all, and be taken for a silent one.
    {"Q0", "is anyone there", true, Keeps::Nothing},
    {"H", "on hook: no call is left from before", false, Keeps::Nothing},
    {"E0V1Q0", "no echo, result codes in words", true, Keeps::View},
    {"S0=0S2=43S12=", "no answering by itself; the escape character and its guard time, as we keep them", false,
        Keeps::Registers},
    {"&C1&D2", "carrier detect follows the carrier; dropping DTR hangs up", false, Keeps::Lines},
    {"+MR=1", "report the modulation and rates of a connection", false, Keeps::Reports},
    {"+VCID=1", "report the caller identification", false, Keeps::CallerId},
    {"+PMH=0", "modem-on-hold on", false, Keeps::OnHold},
    {"+PCW=0", "on a waiting call: ring indicator and caller identification", false, Keeps::WaitingCalls},
    {"+PMHT=0", "refuse the remote's own hold requests", false, Keeps::RemoteHold},
    {"+PQC?", "the modem's quick-connect setting", false, Keeps::Nothing},
};
constexpr size_t kStepCount = sizeof kSteps / sizeof kSteps[0];

bool startsWithAt(const std::string &s)
{
    return s.size() >= 2 && std::toupper(static_cast<unsigned char>(s[0])) == 'A' &&
        std::toupper(static_cast<unsigned char>(s[1])) == 'T';
}

// Which setting a command of an init string changes, and whether what it sets still serves
// (caller identification in hex serves as well as in words; the remote's hold requests are
// the user's to grant). Nothing for a command that changes none of them.
std::optional<std::pair<Keeps, bool>> settingOf(const AtCommand &c, int guardFiftieths)
{
    const bool set = c.op == AtCommand::Op::Set || c.kind == AtCommand::Kind::Basic;
    if (!set)
        return std::nullopt;
    auto is = [&](std::initializer_list<const char *> values) {
        for (const char *v : values)
            if (c.args == v)
                return true;
        return false;
    };
    if (c.is("E"))
        return std::make_pair(Keeps::View, c.number() == 0);
    if (c.is("V"))
        return std::make_pair(Keeps::View, c.number() == 1);
    if (c.is("Q"))
        return std::make_pair(Keeps::View, c.number() == 0);
    if (c.kind == AtCommand::Kind::SRegister && (c.reg == 0 || c.reg == 2 || c.reg == 12))
        return std::make_pair(Keeps::Registers, keptRegisterRefusal(c, guardFiftieths).empty());
    if (c.is("&C"))
        return std::make_pair(Keeps::Lines, c.number() == 1);
    if (c.is("&D"))
        return std::make_pair(Keeps::Lines, c.number() == 2);
    if (c.is("+MR"))
        return std::make_pair(Keeps::Reports, is({"1", "2"}));
    if (c.is("+VCID") || c.is("#CID"))
        return std::make_pair(Keeps::CallerId, is({"1", "2"}));
    if (c.is("+PMH"))
        return std::make_pair(Keeps::OnHold, is({"0"}));
    if (c.is("+PCW"))
        return std::make_pair(Keeps::WaitingCalls, is({"0"}));
    if (c.is("+PMHT"))
        return std::make_pair(Keeps::RemoteHold, true);
    return std::nullopt;
}

} // namespace

std::string initRefusal(const std::string &init)
{
    const auto commands = parseAtCommands(startsWithAt(init) ? init.substr(2) : init);
    if (!commands)
        return {};
    for (const AtCommand &c : *commands)
        if (c.kind == AtCommand::Kind::Dial || c.is("A") || c.is("O"))
            return "it must not dial, answer or go online (" + c.text + "): lorvexd would not know of that call";
    return {};
}

// What an init string leaves of the set-up: a reset (Z, &F) undoes all of it, and a command
// that sets one of its settings to what no longer serves undoes that one; what the init
// string itself set after its last reset, and still serves, is the user's and stays.
AtModem::InitEffect AtModem::effectOfInit(const std::vector<AtCommand> &commands) const
{
    constexpr size_t kKinds = static_cast<size_t>(Keeps::RemoteHold) + 1;
    enum class Held { Ours, Undone, Serves, Breaks };
    Held held[kKinds];
    std::fill(std::begin(held), std::end(held), Held::Ours);
    const int guard = guardFiftieths();
    for (const AtCommand &c : commands) {
        if (c.is("Z") || c.is("&F")) {
            std::fill(std::begin(held), std::end(held), Held::Undone);
            continue;
        }
        if (const auto setting = settingOf(c, guard)) {
            Held &h = held[static_cast<size_t>(setting->first)];
            // One part of a step that no longer serves spoils the step (&C1 with &D0).
            h = setting->second && h != Held::Breaks ? Held::Serves : Held::Breaks;
        }
    }
    InitEffect effect;
    for (size_t step = 0; step < kStepCount; ++step) {
        const Held h = held[static_cast<size_t>(kSteps[step].keeps)];
        if (kSteps[step].keeps == Keeps::Nothing || (h != Held::Undone && h != Held::Breaks))
            continue;
        if (kSteps[step].keeps == Keeps::View)
            effect.viewUndone = true; // put right on the init string's own line
        else
            effect.again.push_back(step);
    }
    return effect;
}

int AtModem::guardFiftieths() const { return static_cast<int>(std::clamp<Millis>(s_.timing.guard / 20, 1, 255)); }

void AtModem::runInit(size_t step)
{
    if (step < kStepCount)
        return runStep(step, [this, step] { runInit(step + 1); });
    if (s_.init.empty())
        return initDone();
    sendInit();
}

// The user's init string, after our own set-up: then what it undid is applied again. Its
// echo, numeric or missing answer (E1, V0, Q1) is put right on its own line, so its answer
// can be read.
void AtModem::sendInit()
{
    const std::string body = startsWithAt(s_.init) ? s_.init.substr(2) : s_.init;
    std::string line = "AT" + body;
    std::vector<size_t> again;
    std::string why;
    if (auto commands = parseAtCommands(body, &why)) {
        const InitEffect effect = effectOfInit(*commands);
        again = effect.again;
        if (effect.viewUndone) {
            const auto view = parseAtCommands("E0V1Q0");
            commands->insert(commands->end(), view->begin(), view->end());
            line = "AT" + joinAtCommands(*commands);
        }
    } else {
        log("modem: the init string " + loggable(line) + " cannot be read command by command (" + why +
            "): the whole set-up is applied again after it");
        for (size_t step = 0; step < kStepCount; ++step)
            if (kSteps[step].keeps != Keeps::Nothing && kSteps[step].keeps != Keeps::View)
                again.push_back(step);
    }
    link_.raw(line, s_.timing.command, [this, line, again](const AtReply &r) {
        if (r.final == AtReply::Final::TimedOut)
            return closePort("no answer to the init string " + line);
        if (r.final != AtReply::Final::Ok)
            log("modem: the init string " + line + " was answered " + r.finalText + "; going on without it");
        if (!again.empty()) {
            std::string names;
            for (size_t step : again)
                names += std::string(names.empty() ? "" : ", ") + "AT" + stepCommand(step);
            log("modem: the init string " + line + " changes what the set-up keeps: " + names + " again after it");
        }
        runAgain(again, 0);
    });
}

void AtModem::runAgain(std::vector<size_t> steps, size_t k)
{
    if (k == steps.size())
        return initDone();
    const size_t step = steps[k];
    runStep(step, [this, steps = std::move(steps), k]() mutable { runAgain(std::move(steps), k + 1); });
}

std::string AtModem::stepCommand(size_t step) const
{
    std::string command = kSteps[step].command;
    if (command.back() == '=')
        command += std::to_string(guardFiftieths()); // S12, in 50ths of a second
    return command;
}

void AtModem::runStep(size_t step, std::function<void()> next)
{
    const SetupStep &st = kSteps[step];
    const std::string command = stepCommand(step);
    // Without modem-on-hold there is no point asking for its settings.
    if (!mohEnabled_ && (st.keeps == Keeps::WaitingCalls || st.keeps == Keeps::RemoteHold))
        return next();
    link_.command(command, s_.timing.command, [this, st, command, next](const AtReply &r) {
        const std::string cmd = "AT" + command;
        if (r.final == AtReply::Final::TimedOut)
            return closePort("the modem on " + s_.device + " does not answer " + cmd);
        const bool ok = r.final == AtReply::Final::Ok;
        if (!ok && st.required)
            return closePort("the modem answered " + r.finalText + " to " + cmd + " (" + st.purpose + ")");
        if (!ok)
            log("modem: " + cmd + " answered " + r.finalText + " (" + st.purpose + "): going on without it");
        if (st.keeps == Keeps::CallerId && !ok) {
            // Older chip sets name it #CID.
            return link_.command("#CID=1", s_.timing.command, [this, next](const AtReply &r2) {
                if (r2.final == AtReply::Final::TimedOut)
                    return closePort("the modem does not answer AT#CID=1");
                callerIdEnabled_ = r2.final == AtReply::Final::Ok;
                if (!callerIdEnabled_)
                    log("modem: no caller identification (neither +VCID nor #CID): waiting calls come without it");
                next();
            });
        }
        if (st.keeps == Keeps::View)
            link_.resultsInWords(); // a line of digits is no result code from now on
        if (st.keeps == Keeps::CallerId)
            callerIdEnabled_ = true;
        if (st.keeps == Keeps::OnHold) {
            mohEnabled_ = ok;
            if (!ok)
                log("modem: this modem has no modem-on-hold: waiting calls cannot be put on hold");
        }
        if (st.keeps == Keeps::WaitingCalls && !ok) {
            mohEnabled_ = false;
            log("modem: this modem does not report waiting calls (+PCW): modem-on-hold is off");
        }
        if (std::strcmp(st.command, "+PQC?") == 0) {
            quickConnect_.clear();
            for (const auto &line : r.info)
                if (line.rfind("+PQC:", 0) == 0)
                    quickConnect_ = escapedText(trimmed(line.substr(5)), 32);
            log(ok && !quickConnect_.empty() ? "modem: quick connect setting +PQC: " + quickConnect_ +
                        " (the modem keeps its line profile to itself)"
                                             : std::string("modem: no quick connect (+PQC) on this modem"));
        }
        next();
    });
}

void AtModem::initDone()
{
    log(std::string("modem: ready") + (mohEnabled_ ? "" : " (without modem-on-hold)") +
        (callerIdEnabled_ ? "" : " (without caller identification)"));
    state_.portOpened();
    settleOpen({proto::LineStatus::Done,
        std::string("port open; the modem is ready") + (mohEnabled_ ? "" : " (without modem-on-hold)") +
            (callerIdEnabled_ ? "" : " (without caller identification)")});
    // Where the lines can be waited for, one look now gives what the changes are measured
    // from; elsewhere they are looked at every linesPoll. Either way the carrier line is seen
    // down now, with no call, before a dial that waited for the set-up can raise it.
    if (linesWatch_.how() == LinesWatch::How::Polled)
        linesAt_ = now_;
    else
        pollLines();
    if (const auto lines = readLines(); lines && !lines->carrier)
        carrierSeenLow_ = true;
    if (afterInit_)
        std::exchange(afterInit_, nullptr)();
    if (pendingDial_) {
        const std::string number = *pendingDial_;
        pendingDial_.reset();
        dial(number);
    }
}

} // namespace v92::lorvex
