// A command line read as a modem reads it, and caller identification in the forms modems send
// it: one row a form.
#include "at_caller_id.h"
#include "at_command_line.h"
#include "at_modem.h"

#include <gtest/gtest.h>

namespace v92::lorvex {
namespace {

// One row of the command-line test: a body to parse and what the parse must yield.
struct LineCase {
    const char *name;
    std::string body;        // after "AT"
    std::string commands;    // the commands read, as they will be sent, one blank between; "ERROR"
    std::string dial;        // the dial string, when the line dials
    std::string keptRefusal; // part of why a kept S register refuses it (S12 at 50)
};

// A row expecting "ERROR" must fail to parse; the others give the command texts, the dial string
// and the kept-register refusal expected for that body.
const LineCase kLines[] = {
    {"CarrierAndDtrAreNoDial", "&C1&D2", "&C1 &D2", "", ""},
    {"WvdialsInitLine", "Q0 V1 E1 S0=0 &C1 &D2 +FCLASS=0", "Q0 V1 E1 S0=0 &C1 &D2 +FCLASS=0", "", ""},
    {"DialAfterSettings", "X3 DT 555 0100", "X3 DT5550100", "T5550100", ""},
    {"CommandsAfterADial", "DT5550100;H0", "DT5550100 H0", "T5550100", ""},
    {"DInsideAString", "+CGDCONT=1,\"IP\",\"dial;D.example\"", "+CGDCONT=1,\"IP\",\"dial;D.example\"", "", ""},
    {"ExtendedCommandsOneLine", "+PMH=0;+PCW=0;+PQC?", "+PMH=0 +PCW=0 +PQC?", "", ""},
    {"ExtendedTest", "+VCID=?", "+VCID=?", "", ""},
    {"PrefixedBasics", "&F\\N3%C0", "&F \\N3 %C0", "", ""},
    {"RegisterRead", "S2?", "S2?", "", ""},
    {"KeptValueMayBeSet", "S0=0S12=50", "S0=0 S12=50", "", ""},
    {"EscapeCharacterIsKept", "S2=0", "S2=0", "", "S2 stays 43"},
    {"LineEndIsKept", "E0S3=0", "E0 S3=0", "", "S3 stays 13"},
    {"GuardTimeIsKept", "S12=1", "S12=1", "", "S12 stays 50"},
    {"AutoAnswerIsKept", "S0=2", "S0=2", "", "S0 stays 0"},
    {"OtherRegistersAreTheDialers", "S7=60S10=14", "S7=60 S10=14", "", ""},
    {"NotACommand", "$", "ERROR", "", ""},
    {"RegisterWithoutOperator", "S7", "ERROR", "", ""},
    {"UnclosedString", "+CGDCONT=1,\"IP", "ERROR", "", ""},
    {"BareAt", "", "", "", ""},
};

class DialerLine : public ::testing::TestWithParam<LineCase> {};

// The parsed commands' texts are joined with single blanks for comparison; the last dial command's
// args become the dial string, and every command's refusal is checked with S12 held at 50.
TEST_P(DialerLine, IsReadCommandByCommand)
{
    const LineCase &c = GetParam();
    const auto commands = parseAtCommands(c.body);
    // A failed parse must give no value at all; there is nothing more to compare.
    if (c.commands == "ERROR") {
        EXPECT_FALSE(commands.has_value());
        return;
    }
    ASSERT_TRUE(commands.has_value());
    std::string read, dial, refusal;
    for (const AtCommand &command : *commands) {
        read += (read.empty() ? "" : " ") + command.text;
        if (command.kind == AtCommand::Kind::Dial)
            dial = command.args;
        // The refusals of all commands are concatenated, so a row that expects none fails if any
        // command refuses.
        refusal += keptRegisterRefusal(command, 50);
    }
    EXPECT_EQ(read, c.commands);
    EXPECT_EQ(dial, c.dial);
    // An empty expectation demands no refusal at all; otherwise only the expected fragment must
    // occur somewhere in the text.
    if (c.keptRefusal.empty())
        EXPECT_EQ(refusal, "");
    else
        EXPECT_NE(refusal.find(c.keptRefusal), std::string::npos) << refusal;
}

// Each row's name becomes its test's name, so a failure points at the row.
INSTANTIATE_TEST_SUITE_P(AtCommandLine, DialerLine, ::testing::ValuesIn(kLines),
    [](const ::testing::TestParamInfo<LineCase> &info) { return info.param.name; });

TEST(AtCommandLine, JoinedAgainAsAModemReadsIt)
{
    const auto commands = parseAtCommands("Z +PMHT=5; &C1; +VCID=2");
    ASSERT_TRUE(commands);
    // The blanks are dropped on joining; a ';' follows the extended command +PMHT=5, but none
    // follows the basic &C1.
    EXPECT_EQ(joinAtCommands(*commands), "Z+PMHT=5;&C1+VCID=2");
    // An extended command's value runs to the next ';' (V.250): what follows without one is
    // part of it.
    const auto run = parseAtCommands("+FCLASS=0 &C1");
    ASSERT_TRUE(run);
    ASSERT_EQ(run->size(), 1u);
    // The blank and &C1 end up inside +FCLASS's value, since no ';' closes it.
    EXPECT_EQ((*run)[0].args, "0&C1");
    // A plain reset line gets no refusal, while a line with a dial and one ending in A each get a
    // reason.
    EXPECT_TRUE(initRefusal("ATZ&F").empty());
    EXPECT_FALSE(initRefusal("ATX3DT5550100").empty());
    EXPECT_FALSE(initRefusal("S0=0;A").empty());
}

// One caller-identification case: the lines given to the reader, the text expected from it and
// whether it should count as complete.
struct CallerCase {
    const char *name;
    std::vector<std::string> lines;
    std::string caller; // the text the programs get
    bool complete;      // nothing more is awaited
};

// Formatted items, message items and whole messages in hex are each expected to give one caller
// text; the directory-number row, the bad-checksum row and the lines that are not caller
// identification must not read as complete.
const CallerCase kCallers[] = {
    {"Formatted", {"DATE = 0321", "TIME = 1405", "NMBR = 5550100", "NAME = Ann Smith"}, "Ann Smith 5550100", true},
    {"FormattedWithoutBlanks", {"NMBR=5550100", "NAME=Ann"}, "Ann 5550100", true},
    {"NumberWithheld", {"DATE = 0321", "NMBR = P", "NAME = P"}, "Private", true},
    {"NumberUnavailable", {"NMBR = O", "NAME = Bob"}, "Bob Unavailable", true},
    {"DirectoryNumberInstead", {"DDN_NMBR = 5550199", "NAME = Ann"}, "Ann 5550199", false},
    {"ReasonsInMessageItems", {"DATE = 0321", "MESG = 040150", "MESG = 08014F"}, "Unavailable Private", true},
    {"NameInAMessageItem", {"NMBR = 5550100", "MESG = 0703416E6E"}, "Ann 5550100", true},
    {"SingleMessageInHex", {"040F303332313134303535353530313030FD"}, "5550100", true},
    {"SingleMessageWithheld", {"040930333231313430355013"}, "Private", true},
    {"MultipleMessageWrapped", {"8018010830333231313430350307353535303139", "390703416E6E2C"}, "Ann 5550199", true},
    {"MultipleMessageReasons", {"80100108303332313134303504014F0801502A"}, "Private Unavailable", true},
    {"WholeMessageAsMesg", {"MESG = 80100108303332313134303504014F0801502A"}, "Private Unavailable", true},
    {"BadChecksumIsIgnored", {"80100108303332313134303504014F08015000"}, "", false},
    {"NotCallerId", {"+PMHR: 13", "CONNECT 48000", "lorvex AT modem emulator (V.92)"}, "", false},
};

class CallerIdForm : public ::testing::TestWithParam<CallerCase> {};

TEST_P(CallerIdForm, IsReadIntoOneText)
{
    const CallerCase &c = GetParam();
    // A fresh reader per row, so no row's lines carry over into another.
    CallerIdReader reader;
    for (const auto &line : c.lines)
        reader.line(line);
    EXPECT_EQ(reader.text(), c.caller);
    EXPECT_EQ(reader.complete(), c.complete);
}

INSTANTIATE_TEST_SUITE_P(AtCallerId, CallerIdForm, ::testing::ValuesIn(kCallers),
    [](const ::testing::TestParamInfo<CallerCase> &info) { return info.param.name; });

} // namespace
} // namespace v92::lorvex
