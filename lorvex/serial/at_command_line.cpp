/*
 * Turns the body of an AT command line into a list of AtCommand values, each with its kind,
 * upper-cased name, operation, number or argument text, and a rebuilt text. A Reader walks the
 * string once with a cursor, and the first character of each command picks which of its parsers
 * reads the rest. joinAtCommands turns the list back into one line. changesSettings sorts out
 * commands that only ask or act, and keptRegisters with keptRegisterRefusal turn away any
 * S-register write that would move a register held at a fixed value.
 */
#include "at_command_line.h"

#include <cctype>

namespace v92::lorvex {
namespace {

// Each helper casts to unsigned char first, because passing a negative char to the <cctype>
// functions is undefined.
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// The characters of an extended command's name after its prefix (V.250 5.4.1).
bool nameChar(char c)
{
    return letter(c) || digit(c) || c == '!' || c == '%' || c == '-' || c == '.' || c == '/' || c == ':' || c == '_';
}

// Holds a reference to the body, so it must not outlive that string; i_ only moves forward.
class Reader {
public:
    explicit Reader(const std::string &body) : s_(body) {}

    // A ';' between commands is skipped, and the upper-cased first character picks the parser; "e0
    // v1;+cmee=2" gives E0, V1 and +CMEE=2. A parser that fails with no reason of its own gets
    // "cannot read " plus the name it reached.
    std::optional<std::vector<AtCommand>> read(std::string &why)
    {
        std::vector<AtCommand> out;
        while (skipBlanks(), i_ < s_.size()) {
            if (s_[i_] == ';') {
                ++i_;
                continue;
            }
            AtCommand c;
            const char first = upper(s_[i_++]);
            bool ok = true;
            if (first == 'D')
                ok = dial(c);
            else if (first == 'S')
                ok = sRegister(c);
            else if (first == '+' || first == '#')
                ok = extended(c, first);
            else if (first == '&' || first == '\\' || first == '%')
                ok = prefixed(c, first);
            else if (letter(first))
                basic(c, std::string(1, first));
            else
                ok = (why = std::string("no command starts with '") + first + "'", false);
            if (!ok) {
                if (why.empty())
                    why = "cannot read " + c.name;
                return std::nullopt;
            }
            out.push_back(std::move(c));
        }
        return out;
    }

private:
    void skipBlanks()
    {
        while (i_ < s_.size() && s_[i_] == ' ')
            ++i_;
    }

    // Blanks between digits are allowed, so "1 2" reads as 12; once the value reaches 100000000
    // further digits are consumed but ignored, which keeps the long from overflowing. Returns
    // nothing when no digit follows.
    std::optional<long> number()
    {
        skipBlanks();
        if (i_ >= s_.size() || !digit(s_[i_]))
            return std::nullopt;
        long v = 0;
        while (i_ < s_.size() && (digit(s_[i_]) || s_[i_] == ' ')) {
            if (s_[i_] != ' ' && v < 100000000)
                v = v * 10 + (s_[i_] - '0');
            ++i_;
        }
        return v;
    }

    // Text is rebuilt from the upper-cased name and the number, so "e 1" becomes "E1" and a bare
    // "Z" stays "Z".
    void basic(AtCommand &c, std::string name)
    {
        c.kind = AtCommand::Kind::Basic;
        c.name = std::move(name);
        c.value = number();
        c.text = c.name + (c.value ? std::to_string(*c.value) : "");
    }

    // "&c1" becomes "&C1"; with no letter after the prefix, the name is set to the prefix alone
    // for the error message.
    bool prefixed(AtCommand &c, char prefix)
    {
        skipBlanks();
        if (i_ >= s_.size() || !letter(s_[i_])) {
            c.name = std::string(1, prefix);
            return false;
        }
        basic(c, std::string(1, prefix) + upper(s_[i_++]));
        return true;
    }

    // Needs a register number up to 255 and then '?' or '='; "S12=50" gives reg 12, value 50 and
    // text "S12=50", while a bare "S7" fails because nothing follows.
    bool sRegister(AtCommand &c)
    {
        c.kind = AtCommand::Kind::SRegister;
        const std::optional<long> reg = number();
        c.name = "S" + (reg ? std::to_string(*reg) : std::string());
        skipBlanks();
        if (!reg || *reg > 255 || i_ >= s_.size())
            return false;
        c.reg = static_cast<int>(*reg);
        if (s_[i_] == '?') {
            ++i_;
            c.op = AtCommand::Op::Read;
            c.text = c.name + "?";
            return true;
        }
        if (s_[i_] != '=')
            return false;
        ++i_;
        c.op = AtCommand::Op::Set;
        c.value = number().value_or(0); // "S7=" writes 0, as V.250 has it
        c.text = c.name + "=" + std::to_string(*c.value);
        return true;
    }

    // Up to the next ';' outside quotes (or the end); blanks outside quotes dropped. False
    // for a string that never closes.
    bool value(std::string &out)
    {
        bool quoted = false;
        for (; i_ < s_.size() && (quoted || s_[i_] != ';'); ++i_) {
            if (s_[i_] == '"')
                quoted = !quoted;
            if (quoted || s_[i_] != ' ')
                out += s_[i_];
        }
        return !quoted;
    }

    // Everything up to ';' is the dial string with its blanks dropped, so "DT 555 1234" gives args
    // "T5551234" and text "DT5551234".
    bool dial(AtCommand &c)
    {
        c.kind = AtCommand::Kind::Dial;
        c.name = "D";
        c.op = AtCommand::Op::Set;
        const bool closed = value(c.args);
        c.text = "D" + c.args;
        return closed;
    }

    // At least one name character must follow the prefix; after the name come "?" (Read), "=?"
    // (Test), "=value" (Set) or nothing at all. Anything else left before ';' or the end, as in
    // "+GMI X", fails.
    bool extended(AtCommand &c, char prefix)
    {
        c.kind = AtCommand::Kind::Extended;
        c.name = std::string(1, prefix);
        while (i_ < s_.size() && nameChar(s_[i_]))
            c.name += upper(s_[i_++]);
        skipBlanks();
        if (c.name.size() == 1)
            return false;
        c.text = c.name;
        if (i_ < s_.size() && s_[i_] == '?') {
            ++i_;
            c.op = AtCommand::Op::Read;
            c.text += "?";
        } else if (i_ < s_.size() && s_[i_] == '=') {
            ++i_;
            skipBlanks();
            if (i_ < s_.size() && s_[i_] == '?') {
                ++i_;
                c.op = AtCommand::Op::Test;
                c.text += "=?";
            } else {
                c.op = AtCommand::Op::Set;
                if (!value(c.args))
                    return false;
                c.text += "=" + c.args;
            }
        }
        skipBlanks();
        // An extended command ends at a ';' or the end of the line.
        return i_ >= s_.size() || s_[i_] == ';';
    }

    const std::string &s_;
    size_t i_ = 0;
};

} // namespace

// A Dial never counts. S-register and extended commands count unless they read or test. A basic
// command counts unless is() matches I, H, L, M, A or O. The last return covers a kind outside the
// switch.
bool AtCommand::changesSettings() const
{
    switch (kind) {
    case Kind::Dial:
        return false;
    case Kind::SRegister:
    case Kind::Extended:
        return op != Op::Read && op != Op::Test;
    case Kind::Basic:
        return !(is("I") || is("H") || is("L") || is("M") || is("A") || is("O"));
    }
    return true;
}

// why may be null; it is written only when the parse fails.
std::optional<std::vector<AtCommand>> parseAtCommands(const std::string &body, std::string *why)
{
    std::string reason;
    auto commands = Reader(body).read(reason);
    if (!commands && why)
        *why = reason;
    return commands;
}

// Only extended and dial commands read up to a ';', so only they get one before a following
// command; {E0, V1, +CMEE=2, Q0} joins to "E0V1+CMEE=2;Q0", which parses back to the same four
// commands.
std::string joinAtCommands(const std::vector<AtCommand> &commands)
{
    std::string line;
    for (size_t k = 0; k < commands.size(); ++k) {
        line += commands[k].text;
        const bool ends = commands[k].kind == AtCommand::Kind::Extended || commands[k].kind == AtCommand::Kind::Dial;
        if (ends && k + 1 < commands.size())
            line += ';';
    }
    return line;
}

// Each entry is a register, the value it is held at and why; S12 takes its value from the caller's
// guard time in fiftieths of a second.
std::vector<KeptRegister> keptRegisters(int guardFiftieths)
{
    return {{0, 0, "calls are answered by nobody but lorvexd, which answers none"},
        {2, 43, "the escape character of a waiting call's escape"}, {3, 13, "the line end of every command"},
        {4, 10, "the line feed of every answer"}, {5, 8, "the backspace"},
        {12, guardFiftieths, "the escape's guard time"}};
}

// Only an S-register Set is checked. Writing the held value passes, so "S12=50" with
// guardFiftieths 50 is accepted, while "S3=10" returns "S3 stays 13 (the line end of every
// command)".
std::string keptRegisterRefusal(const AtCommand &command, int guardFiftieths)
{
    if (command.kind != AtCommand::Kind::SRegister || command.op != AtCommand::Op::Set)
        return {};
    for (const KeptRegister &k : keptRegisters(guardFiftieths))
        if (k.reg == command.reg && command.value != k.value)
            return "S" + std::to_string(k.reg) + " stays " + std::to_string(k.value) + " (" + k.purpose + ")";
    return {};
}

} // namespace v92::lorvex
