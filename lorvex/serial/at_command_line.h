// A command line as a modem reads it (V.250's syntax): what follows "AT", command by
// command. A dialer's line such as "ATQ0 V1 E1 S0=0 &C1 &D2 +FCLASS=0" is eight commands,
// "AT&C1&D2" holds no dial, and a "D" inside a quoted string or an extended command's value
// is part of that value. The data port reads its dialer's lines with it, and the AT back end
// its user's init string.
//
// The forms:
//   basic       a letter (not S or D) or a prefix (& \ %) and a letter, then an optional
//               number: E0, Q, &C1, \N3
//   S register  Sn=v, Sn?
//   dial        D and its dial string, up to a ';' (quoted parts kept whole); commands may
//               follow the ';'
//   extended    a '+' or '#' name, then nothing (an action), '?' (read), '=?' (test) or '='
//               and values up to the next ';' outside quotes
// Blanks between commands (and inside values outside quotes) are ignored, as a modem ignores
// them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace v92::lorvex {

struct AtCommand {
    enum class Kind { Basic, SRegister, Dial, Extended };
    enum class Op { None, Set, Read, Test }; // an extended command's or S register's form

    Kind kind = Kind::Basic;
    std::string name;          // upper case: "E", "&C", "S12", "D", "+VCID"
    std::optional<long> value; // Basic: its number; S register: the value written
    int reg = -1;              // S register: its number
    Op op = Op::None;
    std::string args; // Dial: the dial string; Extended: what follows '=' (blanks outside quotes dropped)
    std::string text; // the command as it was typed (blanks around it dropped)

    bool is(const char *upperName) const { return name == upperName; }
    // The value of a basic command or an S register write; `fallback` when it has none.
    long number(long fallback = 0) const { return value.value_or(fallback); }
    // Whether it may change a setting the modem keeps (not a query, an answer to read, or a
    // hook or speaker command).
    bool changesSettings() const;
};

// The commands of `body` (the line after "AT", without its CR). None, with why, for a line
// a modem answers ERROR to (a character that starts no command, an unclosed string, an S
// register without = or ?).
std::optional<std::vector<AtCommand>> parseAtCommands(const std::string &body, std::string *why = nullptr);

// The commands joined back into one line (without "AT"): extended commands and a dial are
// followed by ';' when more come after them.
std::string joinAtCommands(const std::vector<AtCommand> &commands);

// The S registers the service relies on while a dialer uses the modem: auto-answer (S0: a
// call lorvexd did not place must not be answered), the escape character and its guard time
// (S2, S12: the escape of a waiting call), and the line end, line feed and backspace (S3,
// S4, S5: every command and answer). Their values, with S12 as `guardFiftieths`.
struct KeptRegister {
    int reg;
    int value;
    const char *purpose;
};
std::vector<KeptRegister> keptRegisters(int guardFiftieths);
// Why a command may not be sent for a dialer: it writes a kept register with another value.
// Empty when it may.
std::string keptRegisterRefusal(const AtCommand &command, int guardFiftieths);

} // namespace v92::lorvex
