/*
 * Emulates a modem as a state machine over mode_ (Command, Data, OnlineCommand) and call_ (Idle,
 * Dialling, Connected), driven only by feed() and advanceTo() with a clock the owner supplies. In
 * command state, input bytes build a line that commandLine passes to runCommands, which hands +
 * and # commands to extended; in data mode each byte goes through dataByte's escape detection and
 * then on to the remote. Delayed replies are queued by later() in timers_, tagged with callId_ so
 * that hangUp voids them, and advanceTo runs them in time order together with the escape deadline
 * and the output trickle. All output passes through result or info into send, which writes it at
 * once or queues it for trickle.
 */
#include "at_emulator.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace v92::lorvex::emu {
namespace {

std::string upper(std::string s)
{
    // Goes through unsigned char because toupper is undefined for negative char values.
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The highest value of each extended parameter the modem knows, and its factory value.
struct Param {
    const char *name;
    int max;
    int factory;
};
// `factory` is what resetSettings stores; `max` bounds "=N" in extended and is what "=?" reports
// as 0-max.
constexpr Param kParams[] = {{"+MR", 2, 0}, {"+VCID", 2, 0}, {"#CID", 2, 0}, {"+PMH", 1, 1}, {"+PCW", 2, 2},
    {"+PMHT", 13, 0}, {"+PQC", 3, 3}, {"+PIG", 1, 1}, {"+PSS", 2, 0}, {"+FCLASS", 1, 0}};

const Param *findParam(const std::string &name)
{
    // Exact, case-sensitive match; callers pass upper-cased names.
    for (const Param &p : kParams)
        if (name == p.name)
            return &p;
    return nullptr;
}

} // namespace

AtEmulator::AtEmulator(Output out, Note note, EmulatorTiming timing)
    : out_(std::move(out)), note_(std::move(note)), timing_(timing)
{
    resetSettings();
}

void AtEmulator::resetSettings()
{
    // Echo always returns to on, while verbose and quiet come from the stored profile, so "modem
    // numeric" survives ATZ and AT&F.
    echo_ = true;
    verbose_ = storedVerbose_;
    quiet_ = storedQuiet_;
    // As this code uses them: S2 is the escape character (43, '+'), S3 ends a line, S5 deletes a
    // character, and S12 is the guard time in fiftieths of a second (50 gives 1000 ms).
    sregs_ = {{0, 0}, {2, 43}, {3, 13}, {4, 10}, {5, 8}, {7, 50}, {12, 50}};
    // As many modems leave the factory: the carrier line always on, DTR ignored.
    ampC_ = 0;
    ampD_ = 0;
    for (const Param &p : kParams)
        params_[p.name] = p.factory;
}

// ---- time ---------------------------------------------------------------------------

void AtEmulator::later(Millis after, std::function<void()> fn)
{
    // The call id is captured now; the timer does nothing if hangUp has run since.
    const uint64_t call = callId_;
    // A multimap keyed on the deadline, so timers due at the same time run in the order they were
    // added.
    timers_.emplace(now_ + after, [this, call, fn = std::move(fn)] {
        if (call == callId_)
            fn();
    });
}

void AtEmulator::advanceTo(Millis now)
{
    // Handles one due deadline per pass, because a fired action may schedule another inside the
    // same window.
    for (;;) {
        std::optional<Millis> next = nextDeadline();
        if (!next || *next > now)
            break;
        // max keeps the clock from running backwards when a deadline lies before now_.
        now_ = std::max(now_, *next);
        // On equal deadlines the trickle goes first, then the escape, then the timers.
        if (trickleAt_ && *trickleAt_ == *next) {
            trickle();
            continue;
        }
        if (escapeAt_ && *escapeAt_ == *next) {
            // Three escape characters and a guard time of silence after them.
            escapeAt_.reset();
            pluses_ = 0;
            mode_ = Mode::OnlineCommand;
            note_("escaped to online command mode");
            // The waiting call's caller identification: after the OK, or before it on a
            // modem that sends it as soon as it is in command state.
            const std::vector<std::string> caller = waiting_ ? callerIdLines() : std::vector<std::string>{};
            if (callerIdFirst_)
                for (const auto &line : caller)
                    info(line);
            result("OK", 0);
            if (!callerIdFirst_)
                for (const auto &line : caller)
                    info(line);
            continue;
        }
        // Moved out and erased before the call, so fn can add timers without disturbing the
        // iteration.
        auto fn = std::move(timers_.begin()->second);
        timers_.erase(timers_.begin());
        fn();
    }
    // Reaches the requested time even when nothing was due.
    now_ = std::max(now_, now);
}

std::optional<Millis> AtEmulator::nextDeadline() const
{
    std::optional<Millis> next = escapeAt_;
    if (!timers_.empty() && (!next || timers_.begin()->first < *next))
        next = timers_.begin()->first;
    if (trickleAt_ && (!next || *trickleAt_ < *next))
        next = trickleAt_;
    return next;
}

// ---- output -------------------------------------------------------------------------

void AtEmulator::send(const std::string &bytes)
{
    // New output is dropped when silent_ is set, but bytes already queued still trickle out.
    if (silent_ || !out_)
        return;
    // Writes directly only when not slow and nothing is queued; otherwise it appends, so bytes
    // keep their order behind a queue.
    if (slowMs_ <= 0 && slowOut_.empty())
        return out_(bytes);
    slowOut_ += bytes;
    if (!trickleAt_)
        trickleAt_ = now_ + slowMs_;
}

// One byte of what waits, and the next one a while later.
void AtEmulator::trickle()
{
    trickleAt_.reset();
    if (slowOut_.empty())
        return;
    // If the rate was set to 0 while bytes waited, the rest go in one write.
    if (slowMs_ <= 0) {
        out_(std::exchange(slowOut_, {}));
        return;
    }
    out_(slowOut_.substr(0, 1));
    slowOut_.erase(0, 1);
    if (!slowOut_.empty())
        trickleAt_ = now_ + slowMs_;
}

void AtEmulator::result(const char *verbose, int numeric)
{
    if (quiet_)
        return;
    // Verbose gives "\r\nOK\r\n" and numeric gives "0\r"; quiet suppresses results only, not info
    // lines.
    send(verbose_ ? std::string("\r\n") + verbose + "\r\n" : std::to_string(numeric) + "\r");
}

// Info lines are not muted by quiet_; in numeric mode they lose the leading CR LF.
void AtEmulator::info(const std::string &text) { send(verbose_ ? "\r\n" + text + "\r\n" : text + "\r\n"); }

void AtEmulator::setCarrier(bool on) { carrier_ = on; }

bool AtEmulator::dcd() const
{
    if (noDcd_)
        return false; // a cable without the line
    // &C0 keeps the line on; &C1 follows carrier_. noDcd_ overrides both.
    return ampC_ == 0 || carrier_;
}

// ---- input --------------------------------------------------------------------------

void AtEmulator::feed(const char *bytes, size_t n, Millis now)
{
    // Timers due before these bytes fire first, at their own times; every byte of this call shares
    // the time `now`.
    advanceTo(now);
    std::string carried; // for the remote, passed on in one piece
    for (size_t i = 0; i < n; ++i) {
        const char c = bytes[i];
        // A silent modem neither echoes nor parses input.
        if (silent_)
            continue;
        if (mode_ == Mode::Data) {
            dataByte(c);
            // Escape characters are carried to the remote too, because dataByte only watches them.
            if (carrying())
                carried += c;
            continue;
        }
        // The aborting character is not echoed, and hangUp's callId bump voids the pending connect
        // timer.
        if (call_ == Call::Dialling) {
            // Any character stops a call being set up.
            note_("dialling stopped by a character");
            hangUp();
            result("NO CARRIER", 3);
            continue;
        }
        if (echo_)
            send(std::string(1, c));
        // Compared with the S3 and S5 values on each byte, so changing either register changes the
        // terminator or the delete key.
        if (c == static_cast<char>(sregs_[3])) {
            std::string line = std::exchange(input_, {});
            commandLine(line);
        } else if (c == static_cast<char>(sregs_[5])) {
            if (!input_.empty())
                input_.pop_back();
        } else if (c != '\n' && input_.size() < 256) {
            input_ += c;
            // Checked after every character, so "A/" (either case) repeats the last line at once,
            // with no terminator needed, but only when it is the whole buffer.
            if (upper(input_) == "A/") {
                input_.clear();
                commandLine(lastLine_);
            }
        }
    }
    if (!carried.empty() && toRemote_)
        toRemote_(carried);
}

void AtEmulator::dataByte(char c)
{
    const Millis guard = sregs_[12] * 20;
    const char escape = static_cast<char>(sregs_[2]);
    // The first escape character needs a guard time of silence before it, and each one after must
    // come within the guard time of the previous byte. With a guard of 1000 ms, data at t=0 and
    // '+' at 1000, 1100 and 1200, escapeAt_ becomes 2200; any byte fed before 2200 cancels it.
    if (c == escape && ((pluses_ == 0 && now_ - lastByte_ >= guard) || (pluses_ > 0 && now_ - lastByte_ < guard))) {
        if (++pluses_ == 3) {
            note_("+++");
            escapeAt_ = now_ + guard;
        }
    } else {
        pluses_ = 0;
        escapeAt_.reset(); // anything within the guard time makes it data after all
    }
    // Every byte in data mode, escape character or not, restarts the silence measurement.
    lastByte_ = now_;
}

void AtEmulator::commandLine(const std::string &line)
{
    const std::string u = upper(line);
    // "AT" may come anywhere in the line, in either case; text before it is ignored, so "xxATE0"
    // runs E0.
    const size_t at = u.find("AT");
    if (at == std::string::npos)
        return; // not a command: modems ignore it
    note_(line.substr(at));
    lastLine_ = line;
    // The triggering line itself is not executed, and no result is sent for it.
    if (!silentAfter_.empty() && u.find(upper(silentAfter_)) != std::string::npos) {
        note_("silent from now on");
        silent_ = true;
        return;
    }
    if (runCommands(line.substr(at + 2)))
        result("OK", 0);
}

bool AtEmulator::plusCommand(const std::string &name) const
{
    // Names starting with "+P", for example +PMH and +PMHR; "modem no-plus" turns these into
    // ERROR.
    return name.size() > 1 && name[0] == '+' && name[1] == 'P';
}

// Runs one command line after "AT"; gives the final result itself when it is not OK (and
// returns false then, or when an action answers later by itself).
bool AtEmulator::runCommands(const std::string &body)
{
    size_t i = 0;
    // Reads every consecutive digit, or returns `fallback` without consuming anything: in "E0V1",
    // E takes 0 and V takes 1.
    auto number = [&](int fallback) {
        if (i >= body.size() || !std::isdigit(static_cast<unsigned char>(body[i])))
            return fallback;
        int v = 0;
        while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i])))
            v = v * 10 + (body[i++] - '0');
        return v;
    };
    auto error = [&] {
        result("ERROR", 4);
        return false;
    };
    while (i < body.size()) {
        // Commands are case-insensitive; at an unknown letter the line stops with ERROR, and
        // settings applied earlier in it remain, as in "E0K".
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(body[i++])));
        switch (c) {
        case ' ':
        case ';':
            break;
        case 'E':
            echo_ = number(0) == 1;
            break;
        case 'V':
            verbose_ = number(0) == 1;
            break;
        case 'Q':
            quiet_ = number(0) == 1;
            break;
        case 'X':
        case 'L':
        case 'M':
            // Values 0 to 7 are accepted and have no effect.
            if (number(0) > 7)
                return error();
            break;
        case 'Z':
            number(0);
            resetSettings();
            break;
        case 'I':
            number(0);
            info("lorvex AT modem emulator (V.92)");
            break;
        case '&': {
            if (i >= body.size())
                return error();
            const char what = static_cast<char>(std::toupper(static_cast<unsigned char>(body[i++])));
            const int v = number(0);
            // &F discards its number; &C accepts 0 to 1 and &D accepts 0 to 3.
            if (what == 'F')
                resetSettings();
            else if ((what != 'C' && what != 'D') || v > (what == 'C' ? 1 : 3))
                return error();
            else
                (what == 'C' ? ampC_ : ampD_) = v;
            break;
        }
        case 'S': {
            // A register number is required; reading an unset register through sregs_[] creates it
            // as 0, so "ATS9?" prints "000" and S3=13 prints "013".
            const int reg = number(-1);
            if (reg < 0 || reg > 255 || i >= body.size())
                return error();
            if (body[i] == '?') {
                ++i;
                char text[8];
                std::snprintf(text, sizeof text, "%03d", sregs_[reg]);
                info(text);
            } else if (body[i] == '=') {
                ++i;
                const int v = number(-1);
                if (v < 0 || v > 255)
                    return error();
                sregs_[reg] = v;
            } else {
                return error();
            }
            break;
        }
        case 'H':
            number(0);
            hangUp();
            break;
        case 'O':
            number(0);
            // ATO works only from online command state of a connected call.
            if (call_ != Call::Connected || mode_ != Mode::OnlineCommand) {
                result("NO CARRIER", 3);
                return false;
            }
            waiting_ = false;
            if (held_) {
                held_ = onVoice_ = false;
                // After a hold, the reconnect waits for the retrain time through later, so a
                // hang-up in between cancels it.
                later(timing_.retrain, [this] {
                    result("CONNECT 48000", 1);
                    enterData();
                });
            } else {
                result("CONNECT 48000", 1);
                enterData();
            }
            // The CONNECT replaces OK, and anything after O on the line is not run.
            return false;
        case 'D':
            if (call_ != Call::Idle)
                return error();
            // Everything after D is the dial string, so no command after it on the line runs.
            dial(body.substr(i));
            return false;
        case '+':
        case '#': {
            // Name: the '+' or '#' and the alphanumeric run after it; the arguments reach the next
            // ';'. "+PMH=0;E1" gives "+PMH" with "=0", then E1 runs.
            size_t end = i;
            while (end < body.size() && (std::isalnum(static_cast<unsigned char>(body[end]))))
                ++end;
            const std::string name = upper(std::string(1, c) + body.substr(i, end - i));
            size_t stop = body.find(';', end);
            if (stop == std::string::npos)
                stop = body.size();
            const std::string rest = body.substr(end, stop - end);
            i = stop;
            if (!extended(name, rest))
                return false;
            break;
        }
        default:
            return error();
        }
    }
    return true;
}

// One extended command; false when it gave its own final result.
bool AtEmulator::extended(const std::string &name, const std::string &rest)
{
    auto error = [&] {
        result("ERROR", 4);
        return false;
    };
    if (plusCommand(name) && !knowsPlus_)
        return error();
    if (name == "+PMHR") {
        // +PMHR takes no arguments and needs a connected call in online command state, with +PMH
        // set to 0.
        if (!rest.empty() || call_ != Call::Connected || mode_ != Mode::OnlineCommand || params_["+PMH"] != 0 ||
            pmhrError_)
            return error();
        // A V.90 remote always answers 0, so no hold follows.
        const int answer = remoteV92_ ? remoteGrant_ : 0;
        later(timing_.remoteReply, [this, answer] {
            info("+PMHR: " + std::to_string(answer));
            result("OK", 0);
            if (answer > 0) {
                held_ = true;
                setCarrier(false); // the data modulation rests while on hold
                // Answer 5 gives kGrantSeconds[4], 60 s; answer 13 gives -1, and no drop is
                // scheduled.
                const int seconds = kGrantSeconds[answer - 1];
                if (seconds > 0)
                    later(seconds * Millis{1000}, [this] {
                        // An ATO that ended the hold first clears held_, so the drop then does
                        // nothing.
                        if (!held_)
                            return;
                        note_("the remote dropped the call: hold time over");
                        hangUp();
                        result("NO CARRIER", 3);
                    });
            }
        });
        return false;
    }
    if (name == "+PMHF") {
        if (!rest.empty() || !held_ || params_["+PMH"] != 0)
            return error();
        later(timing_.flash, [this] {
            onVoice_ = true;
            waiting_ = false;
            result("OK", 0);
        });
        return false;
    }
    const Param *p = findParam(name);
    if (!p)
        return error();
    // The entry exists because resetSettings writes every table name.
    int &value = params_[name];
    if (rest == "?") {
        info(name + ": " + std::to_string(value));
        return true;
    }
    if (rest == "=?") {
        info(name + ": (0-" + std::to_string(p->max) + ")");
        return true;
    }
    if (rest.size() < 2 || rest[0] != '=')
        return error();
    char *end = nullptr;
    const long v = std::strtol(rest.c_str() + 1, &end, 10);
    // A non-empty *end rejects trailing text such as "=1x"; "=" alone was already refused by the
    // size check.
    if (*end || v < 0 || v > p->max)
        return error();
    value = static_cast<int>(v);
    return true;
}

// ---- the call -----------------------------------------------------------------------

void AtEmulator::dial(const std::string &number)
{
    note_("dialling " + number);
    call_ = Call::Dialling;
    // Captured at dial time, so a later "dial-result" does not change a dial already in progress.
    const std::string outcome = dialResult_;
    later(timing_.connect, [this, outcome] {
        // An outcome word not matched below ends as NO CARRIER.
        if (outcome != "connect") {
            call_ = Call::Idle;
            if (outcome == "busy")
                result("BUSY", 7);
            else if (outcome == "no-dialtone")
                result("NO DIALTONE", 6);
            else if (outcome == "no-answer")
                result("NO ANSWER", 8);
            else
                result("NO CARRIER", 3);
            return;
        }
        call_ = Call::Connected;
        // With +MR non-zero, the modulation and rate lines come before CONNECT.
        if (params_["+MR"] != 0) {
            info(std::string("+MCR: ") + (remoteV92_ ? "V92" : "V90"));
            info(remoteV92_ ? "+MRR: 31200,48000" : "+MRR: 31200,44000");
        }
        result(remoteV92_ ? "CONNECT 48000" : "CONNECT 44000", 1);
        enterData();
    });
}

void AtEmulator::enterData()
{
    mode_ = Mode::Data;
    setCarrier(true);
    // The guard time before the first '+' is counted from entering data mode.
    lastByte_ = now_;
    pluses_ = 0;
    escapeAt_.reset();
}

void AtEmulator::hangUp()
{
    // Bumping the id voids every timer the call scheduled, such as the reconnect and the hold-time
    // drop.
    ++callId_; // what the call had scheduled is void
    call_ = Call::Idle;
    mode_ = Mode::Command;
    held_ = onVoice_ = waiting_ = false;
    escapeAt_.reset();
    setCarrier(false);
}

} // namespace v92::lorvex::emu
