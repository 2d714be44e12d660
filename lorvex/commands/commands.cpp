/*
 * Turns the words of a lorvexctl command line into a Command and writes the usage text, both from
 * one table of command definitions. parseCommand finds the first entry whose verb, and sub-word
 * where it has one, match, hands it the remaining words, and takes the error text its parser
 * returns. The same table, in the same order, gives the usage lines. The parsers fill the
 * Command's line request (command number, flags, value, figure, text) or, for play, the file, and
 * share the strict number reader and figureCode.
 */
#include "commands.h"

#include "code_names.h"
#include "codec.h"
#include "dial_number.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace v92::lorvex {
namespace {

using proto::LineCmd;
using Args = std::vector<std::string>;
// Fills the command from its arguments; returns an error text, empty when all is well.
using ArgParser = std::function<std::string(const Args &, Command &)>;

// One table entry: args is shown only in the usage text; parse gets just the words after the verb
// and sub-word.
struct CommandDef {
    const char *verb;
    const char *sub; // nullptr: none
    const char *args;
    const char *help;
    ArgParser parse;
};

// The returned parser writes line.command for every kind, so Status and Help carry Dial's number
// there unless a cmd is given.
ArgParser noArgs(Command::Kind kind, LineCmd cmd = LineCmd::Dial)
{
    return [kind, cmd](const Args &args, Command &c) -> std::string {
        if (!args.empty())
            return "takes no arguments";
        c.kind = kind;
        c.line.command = static_cast<uint32_t>(cmd);
        return {};
    };
}

ArgParser line(LineCmd cmd) { return noArgs(Command::Kind::Line, cmd); }

// A number as people write it: decimal digits, a minus sign before them if negative, and a
// decimal point with digits after it where `fraction` allows. Nothing else (no hexadecimal, no
// exponent, no blanks, no "inf").
std::optional<double> number(const std::string &s, bool fraction = true)
{
    // A leading minus counts only when something follows it, so "-" alone fails for lack of
    // digits.
    size_t i = s.size() > 1 && s[0] == '-' ? 1 : 0;
    const size_t digitsFrom = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
        ++i;
    // Nine digits at most keeps the whole part below 1,000,000,000, within int32_t, so callers can
    // cast it without overflow.
    if (i == digitsFrom || i - digitsFrom > 9)
        return std::nullopt;
    // With fraction false the point is not consumed, so "12.5" stops at '.' and fails the
    // full-length check below.
    if (i < s.size() && s[i] == '.' && fraction) {
        const size_t point = ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
            ++i;
        // A point needs digits after it: "5." is refused, and ".5" already failed for lack of
        // digits before it.
        if (i == point)
            return std::nullopt;
    }
    if (i != s.size())
        return std::nullopt;
    // The text is known to be plain decimal, so strtod reads all of it, e.g. "-24.5" gives -24.5.
    return std::strtod(s.c_str(), nullptr);
}

std::string parseCallWaiting(const Args &args, Command &c)
{
    c.line.command = static_cast<uint32_t>(LineCmd::CallWaiting);
    if (args.empty())
        return {};
    if (args.size() != 2 || args[0] != "--caller")
        return "expects nothing or --caller TEXT";
    const std::string &caller = args[1];
    // Length is counted in bytes, so a multi-byte character counts once for each of its bytes.
    if (caller.size() > proto::kMaxTextBytes)
        return "the caller identification is longer than 255 bytes";
    // Control bytes and DEL are refused; bytes from 0x80 up pass, so UTF-8 text is accepted.
    for (char ch : caller)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f)
            return "the caller identification must be printable text";
    c.line.flags |= proto::kHasText;
    proto::setText(c.line.text, caller);
    return {};
}

std::string parseDial(const Args &args, Command &c)
{
    c.line.command = static_cast<uint32_t>(LineCmd::Dial);
    if (args.empty())
        return {};
    if (args.size() != 1 || args[0].empty())
        return "expects nothing or one NUMBER";
    std::string dialString;
    // checkDialNumber only validates here: the dial string it fills is dropped and the number is
    // sent as typed.
    if (std::string why = checkDialNumber(args[0], dialString); !why.empty())
        return why;
    c.line.flags |= proto::kHasText;
    proto::setText(c.line.text, args[0]);
    return {};
}

std::string parseGrant(const Args &args, Command &c)
{
    c.line.command = static_cast<uint32_t>(LineCmd::RemoteGrant);
    if (args.size() != 1)
        return "expects SECONDS or unlimited";
    if (args[0] == "unlimited") {
        // -1 is how unlimited hold travels in value.
        c.line.value = -1;
        return {};
    }
    // Whole seconds only: "12.5" fails in number before any range check.
    const auto v = number(args[0], false);
    // The range test comes before the cast, so isV92HoldTime only ever sees a whole value from 0
    // to 960.
    if (!v || *v < 0 || *v > 960 || !code::isV92HoldTime(static_cast<int32_t>(*v)))
        return "hold time must be a V.92 one: 10, 20, 30, 40, 60, 120, 180, 240, 360, 480, 720, 960 "
               "seconds, or unlimited";
    c.line.value = static_cast<int32_t>(*v);
    return {};
}

std::string parseRefuse(const Args &args, Command &c)
{
    c.line.command = static_cast<uint32_t>(LineCmd::RemoteRefuse);
    if (args.empty())
        return {};
    if (args.size() == 1 && args[0] == "--for-session") {
        c.line.flags |= proto::kForSession;
        return {};
    }
    return "expects nothing or --for-session";
}

std::string parseSet(const Args &args, Command &c)
{
    c.line.command = static_cast<uint32_t>(LineCmd::SetFigure);
    if (args.size() != 2)
        return "expects FIGURE VALUE (or FIGURE auto)";
    const auto code = figureCode(args[0]);
    if (!code)
        return "unknown figure '" + args[0] +
            "': use mse, snr, rx-power, rx-rate, tx-rate, or the same with remote- before it";
    // value carries the figure's code; the figure itself goes in line.figure, or the kAuto flag
    // stands for it.
    c.line.value = static_cast<int32_t>(*code);
    if (args[1] == "auto") {
        c.line.flags |= proto::kAuto;
        return {};
    }
    // Each figure's range, and the form a value takes, said when a value is refused.
    struct Range {
        double low, high;
        bool whole;
        const char *what;
    };
    // The range is picked by substring of the figure name, so remote- names share their local
    // range, and rx-power, matching none of the words, takes the dBm range. Example: "set
    // remote-rx-rate 28000" finds "rate", so 0 to 56000 whole bps, and 28000 is stored as
    // 28000.0f.
    const Range range = args[0].find("rate") != std::string::npos
        ? Range{0, 56000, true, "a whole number of bps from 0 to 56000"}
        : args[0].find("mse") != std::string::npos ? Range{-90, 0, false, "a decimal number of dB from -90 to 0"}
        : args[0].find("snr") != std::string::npos ? Range{0, 90, false, "a decimal number of dB from 0 to 90"}
                                                   : Range{-90, 10, false, "a decimal number of dBm from -90 to 10"};
    // Rates take no decimal point, so "28000.5" is refused; an mse of -90.5 passes number but
    // fails the low bound.
    const auto v = number(args[1], !range.whole);
    if (!v || *v < range.low || *v > range.high)
        return "'" + args[1] + "' is not accepted: " + args[0] + " takes " + range.what + " (such as " +
            (range.whole            ? "28000"
                    : range.low < 0 ? "-24.5"
                                    : "38.5") +
            "), or auto";
    c.line.figure = static_cast<float>(*v);
    return {};
}

std::string parseThreeWay(const Args &args, Command &c)
{
    c.line.command = static_cast<uint32_t>(LineCmd::ThreeWay);
    if (args.size() != 1 || (args[0] != "on" && args[0] != "off"))
        return "expects on or off";
    // on becomes 1, off 0.
    c.line.value = args[0] == "on";
    return {};
}

// Every button sends its number in value; only 0, the Outgoing Call button, uses the UserOutgoing
// command instead of UserResponse.
ArgParser user(int32_t response)
{
    return [response](const Args &args, Command &c) -> std::string {
        if (!args.empty())
            return "takes no arguments";
        c.line.command = static_cast<uint32_t>(response ? LineCmd::UserResponse : LineCmd::UserOutgoing);
        c.line.value = response;
        return {};
    };
}

std::string parsePlay(const Args &args, Command &c)
{
    c.kind = Command::Kind::Play;
    if (args.size() != 1)
        return "expects one scenario FILE";
    // The argument is kept as typed; nothing here checks that it names a file.
    c.file = args[0];
    return {};
}

const std::vector<CommandDef> &table()
{
    // Built once, on the first call; entries with the same verb are tried in this order, and the
    // usage lists them in it too.
    static const std::vector<CommandDef> defs = {
        {"status", nullptr, "", "show the modem: port, connection, hold state, figures", noArgs(Command::Kind::Status)},
        {"dial", nullptr, "[NUMBER]",
            "dial the remote modem (opens the port first if needed); a real modem needs NUMBER", parseDial},
        {"hangup", nullptr, "", "end the data call; the line goes idle", line(LineCmd::Hangup)},
        {"port", "open", "", "open the modem's port (event 109, data 0)", line(LineCmd::PortOpen)},
        {"port", "close", "", "close the port, hanging up first (event 109, data 1)", line(LineCmd::PortClose)},
        {"call-waiting", nullptr, "[--caller TEXT]", "a second call arrives during the data call", parseCallWaiting},
        {"remote", "grant", "SECONDS|unlimited", "the remote modem grants hold for this long", parseGrant},
        {"remote", "refuse", "[--for-session]", "the remote modem refuses hold (for the rest of the call)",
            parseRefuse},
        {"remote", "no-moh", "", "the remote modem has no modem-on-hold", line(LineCmd::RemoteNoMoh)},
        {"remote", "hold", "", "the remote modem puts the data call on hold", line(LineCmd::RemoteHold)},
        {"remote", "resume", "", "the remote modem resumes the data call", line(LineCmd::RemoteResume)},
        {"profile", "store", "", "store a quick-connect profile of the line", line(LineCmd::ProfileStore)},
        {"profile", "clear", "", "delete the stored quick-connect profile", line(LineCmd::ProfileClear)},
        {"profile", "show", "", "tell whether a profile is stored, and its first samples", line(LineCmd::ProfileShow)},
        {"set", nullptr, "FIGURE VALUE|auto", "pin a line figure (mse, snr, rx-power, rx-rate, tx-rate, remote-...)",
            parseSet},
        {"three-way", nullptr, "on|off", "whether the line has three-way calling (outgoing call on hold)",
            parseThreeWay},
        {"user", "accept", "", "as the program's Accept button: take the waiting call", user(1)},
        {"user", "reject", "", "as the Reject button: stay with the data call", user(3)},
        {"user", "disconnect", "", "as the Disconnect button: drop the data call", user(2)},
        {"user", "resume", "", "as the Resume button: back to the data call", user(4)},
        {"user", "outgoing", "", "as the Outgoing Call button: hold the data call and dial", user(0)},
        {"play", nullptr, "FILE|NAME",
            "play a scenario: a file of lines 'at SECONDS COMMAND ARGS...', or an installed one by name", parsePlay},
        {"help", nullptr, "", "show this help", noArgs(Command::Kind::Help)},
    };
    return defs;
}

} // namespace

std::optional<uint32_t> figureCode(const std::string &name)
{
    // rfind at position 0 tests only for the prefix, so "remote-" elsewhere in the name does not
    // count.
    const bool remote = name.rfind("remote-", 0) == 0;
    // Seven is the length of "remote-"; "remote-" alone leaves an empty base, which matches
    // nothing.
    const std::string base = remote ? name.substr(7) : name;
    uint32_t code;
    if (base == "mse")
        code = code::kMonMse;
    else if (base == "snr")
        code = code::kMonSnr;
    else if (base == "rx-power")
        code = code::kMonRxPower;
    else if (base == "rx-rate")
        code = code::kMonRxRate;
    else if (base == "tx-rate")
        code = code::kMonTxRate;
    else
        return std::nullopt;
    // Remote figures are the local code shifted by kMonRemoteOffset, e.g. remote-snr gives kMonSnr
    // + kMonRemoteOffset.
    return remote ? code + code::kMonRemoteOffset : code;
}

ParsedCommand parseCommand(const std::vector<std::string> &words)
{
    ParsedCommand out;
    if (words.empty()) {
        out.error = "no command given";
        return out;
    }
    // --help and -h are taken before the table and ignore any words after them.
    if (words[0] == "--help" || words[0] == "-h") {
        out.command = Command{Command::Kind::Help, {}, {}, words[0]};
        return out;
    }
    bool verbKnown = false;
    for (const CommandDef &def : table()) {
        // An entry whose sub-word does not match is skipped but still marks the verb known, so
        // "port" alone ends in the sub-word error below.
        if (words[0] != def.verb)
            continue;
        verbKnown = true;
        size_t used = 1;
        if (def.sub) {
            if (words.size() < 2 || words[1] != def.sub)
                continue;
            used = 2;
        }
        Command c;
        // text is every word, verb included, joined by single spaces.
        for (const auto &w : words)
            c.text += (c.text.empty() ? "" : " ") + w;
        const Args args(words.begin() + static_cast<std::ptrdiff_t>(used), words.end());
        if (std::string error = def.parse(args, c); !error.empty()) {
            // The error names the entry, e.g. "remote grant: expects SECONDS or unlimited".
            out.error = std::string(def.verb) + (def.sub ? std::string(" ") + def.sub : "") + ": " + error;
            return out;
        }
        out.command = std::move(c);
        return out;
    }
    // Reached only for verbs whose entries all have a sub-word, since an entry without one always
    // matches its verb; "profile" alone gives "profile: expects store|clear|show".
    if (verbKnown) {
        std::string subs;
        for (const CommandDef &def : table())
            if (words[0] == def.verb && def.sub)
                subs += (subs.empty() ? "" : "|") + std::string(def.sub);
        out.error = words[0] + ": expects " + subs;
    } else {
        // A first word starting with '-' is reported as an option, so a misplaced flag is not
        // called a command.
        out.error = !words[0].empty() && words[0][0] == '-' ? "unknown option '" + words[0] + "'"
                                                            : "unknown command '" + words[0] + "'";
    }
    return out;
}

std::string commandUsage()
{
    std::string text = "usage: lorvexctl [--socket PATH] COMMAND [ARGS...]\n\ncommands:\n";
    for (const CommandDef &def : table()) {
        std::string left = std::string("  ") + def.verb + (def.sub ? std::string(" ") + def.sub : "") +
            (*def.args ? std::string(" ") + def.args : "");
        // Pads the left column to 40 characters; e.g. "  remote grant SECONDS|unlimited" is 32
        // long and gets 8 spaces, while one of 40 or more gets two spaces after it.
        if (left.size() < 40)
            left.resize(40, ' ');
        else
            left += "  ";
        text += left + def.help + "\n";
    }
    text += "\nexit status: 0 done, 1 the modem refused (or no service), 2 usage error\n"
            "socket: $LORVEX_SOCKET, else $XDG_RUNTIME_DIR/lorvex/modem.sock\n";
    return text;
}

} // namespace v92::lorvex
