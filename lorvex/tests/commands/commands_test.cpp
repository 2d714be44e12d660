// lorvexctl's command table and the scenario files that use it.
#include "codec.h"
#include "commands.h"
#include "dial_number.h"
#include "scenario.h"
#include "words.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace v92::lorvex {
namespace {

using proto::LineCmd;

// One row of the CLI table: the words a shell would pass after the program name, and what
// parseCommand must produce from them.
struct CliCase {
    std::vector<std::string> words;
    // Whether parseCommand must return a command; when false, the test checks only that an error
    // message was set.
    bool ok;
    // cmd, value and flags are compared only for rows where ok is true and the parsed kind is
    // Line; status, play and --help rows leave them at their defaults and they are ignored.
    LineCmd cmd = LineCmd::Dial; // when ok and a line command
    int32_t value = 0;
    uint32_t flags = 0;
};

// Value-parameterised fixture, so each CliCase row runs as its own test instance.
class CommandParse : public ::testing::TestWithParam<CliCase> {};

TEST_P(CommandParse, ChecksArgumentsBeforeSending)
{
    const CliCase &c = GetParam();
    const ParsedCommand p = parseCommand(c.words);
    // Streaming the parser's error means a mismatch shows why a row such as "dial 1 2" was
    // rejected.
    ASSERT_EQ(p.command.has_value(), c.ok) << p.error;
    if (!c.ok) {
        // A rejection must always explain itself, so a missing command with an empty error fails
        // here.
        EXPECT_FALSE(p.error.empty());
        return;
    }
    // Status, play and --help carry no line fields to compare, so these rows pass once parsing
    // succeeds.
    if (p.command->kind != Command::Kind::Line)
        return;
    // The parsed line holds the command as an unsigned integer, so the expected enum is cast
    // before comparing.
    EXPECT_EQ(p.command->line.command, static_cast<uint32_t>(c.cmd));
    EXPECT_EQ(p.command->line.value, c.value);
    EXPECT_EQ(p.command->line.flags, c.flags);
}

// Rows pair accepted forms with near misses. "remote grant" takes the listed hold times or
// "unlimited" (value -1), but rejects 45, negatives, fractions, exponents, hex and nan. "set"
// takes plain decimals such as 38.5 and -24.5, or "auto" with kAuto, but rejects "+5", "5.",
// "1e1", "inf", "0x10" and an unknown figure. A 256-character caller, or one containing a tab, is
// refused, and an empty word list fails.
INSTANTIATE_TEST_SUITE_P(Cli, CommandParse,
    ::testing::Values(CliCase{{"dial"}, true, LineCmd::Dial}, CliCase{{"dial", "now"}, false},
        CliCase{{"dial", "(555) 0100"}, true, LineCmd::Dial, 0, proto::kHasText}, CliCase{{"dial", "1", "2"}, false},
        CliCase{{"hangup"}, true, LineCmd::Hangup}, CliCase{{"port", "open"}, true, LineCmd::PortOpen},
        CliCase{{"port", "close"}, true, LineCmd::PortClose}, CliCase{{"port"}, false},
        CliCase{{"port", "ajar"}, false}, CliCase{{"call-waiting"}, true, LineCmd::CallWaiting},
        CliCase{{"call-waiting", "--caller", "Ann"}, true, LineCmd::CallWaiting, 0, proto::kHasText},
        CliCase{{"call-waiting", "--caller"}, false},
        CliCase{{"call-waiting", "--caller", std::string(256, 'x')}, false},
        CliCase{{"call-waiting", "--caller", "a\tb"}, false},
        CliCase{{"remote", "grant", "30"}, true, LineCmd::RemoteGrant, 30},
        CliCase{{"remote", "grant", "960"}, true, LineCmd::RemoteGrant, 960},
        CliCase{{"remote", "grant", "unlimited"}, true, LineCmd::RemoteGrant, -1},
        CliCase{{"remote", "grant", "45"}, false}, CliCase{{"remote", "grant", "-1"}, false},
        CliCase{{"remote", "grant", "30.5"}, false}, CliCase{{"remote", "grant"}, false},
        CliCase{{"remote", "grant", "1e30"}, false}, CliCase{{"remote", "grant", "nan"}, false},
        CliCase{{"remote", "refuse"}, true, LineCmd::RemoteRefuse},
        CliCase{{"remote", "refuse", "--for-session"}, true, LineCmd::RemoteRefuse, 0, proto::kForSession},
        CliCase{{"remote", "no-moh"}, true, LineCmd::RemoteNoMoh},
        CliCase{{"remote", "hold"}, true, LineCmd::RemoteHold},
        CliCase{{"remote", "resume"}, true, LineCmd::RemoteResume}, CliCase{{"remote", "dance"}, false},
        CliCase{{"profile", "store"}, true, LineCmd::ProfileStore},
        CliCase{{"profile", "show"}, true, LineCmd::ProfileShow},
        CliCase{{"profile", "clear"}, true, LineCmd::ProfileClear},
        CliCase{{"set", "snr", "38.5"}, true, LineCmd::SetFigure, 15},
        CliCase{{"set", "remote-rx-rate", "44000"}, true, LineCmd::SetFigure, 200005},
        CliCase{{"set", "mse", "auto"}, true, LineCmd::SetFigure, 14, proto::kAuto},
        CliCase{{"set", "snr", "loud"}, false}, CliCase{{"set", "snr", "500"}, false},
        CliCase{{"set", "volume", "3"}, false}, CliCase{{"set", "mse", "5"}, false},
        CliCase{{"set", "mse", "-24.5"}, true, LineCmd::SetFigure, 14}, CliCase{{"set", "rx-rate", "0x10"}, false},
        CliCase{{"set", "rx-rate", "28000.5"}, false}, CliCase{{"set", "snr", "1e1"}, false},
        CliCase{{"set", "snr", "inf"}, false}, CliCase{{"set", "snr", "+5"}, false},
        CliCase{{"set", "snr", "5."}, false}, CliCase{{"remote", "grant", "0x1e"}, false},
        CliCase{{"three-way", "off"}, true, LineCmd::ThreeWay, 0}, CliCase{{"three-way", "maybe"}, false},
        CliCase{{"status"}, true}, CliCase{{"status", "-v"}, false}, CliCase{{"play", "x.scn"}, true},
        CliCase{{"play"}, false}, CliCase{{"--help"}, true}, CliCase{{"fly"}, false}, CliCase{{}, false}));

// Each fragment must appear verbatim in the usage text, so rewording a usage line, such as "remote
// grant SECONDS|unlimited", breaks this test too.
TEST(CommandUsage, ListsEveryCommandOfTheIssue)
{
    const std::string usage = commandUsage();
    for (const char *c : {"status", "dial", "hangup", "port open", "port close", "call-waiting [--caller TEXT]",
             "remote grant SECONDS|unlimited", "remote refuse", "remote no-moh", "remote hold", "remote resume",
             "profile store", "profile clear", "profile show", "set FIGURE", "play FILE"})
        EXPECT_NE(usage.find(c), std::string::npos) << c;
}

// What the log says a dialer dials: the number, not how the modem dials it.
TEST(DialledNumber, LeavesOutToneAndPulse)
{
    // Dial string and the number the log should show. T and P markers in either case are dropped,
    // even after "*70,", and so are spaces, while commas, W, * and # stay; "T" alone and "" both
    // give an empty number.
    const std::pair<const char *, const char *> cases[] = {{"T5550100", "5550100"}, {"P5550100", "5550100"},
        {"t 555 0100", "5550100"}, {"5550100", "5550100"}, {"T9,W5550100", "9,W5550100"}, {"*70,T123#", "*70,123#"},
        {"T", ""}, {"", ""}};
    // Streaming the dial string names the failing pair.
    for (const auto &[dialString, number] : cases)
        EXPECT_EQ(dialledNumber(dialString), number) << dialString;
}

TEST(SplitWords, QuotesAndEscapes)
{
    std::string error;
    // The raw string lets the backslash-escaped quotes reach splitWords unchanged; the quoted
    // caller must come back as a single fifth word, with its inner quotes kept and the backslashes
    // removed.
    auto w = splitWords(R"(at 1 call-waiting --caller "Ann \"Nan\" Smith")", error);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->size(), 5u);
    EXPECT_EQ((*w)[4], "Ann \"Nan\" Smith");
    // An opening quote with no closing one makes splitWords return nothing and set error to
    // exactly "unclosed quote".
    EXPECT_FALSE(splitWords("at 1 call-waiting --caller \"Ann", error));
    EXPECT_EQ(error, "unclosed quote");
}

// A scenario text that must fail to parse, together with the exact expected message, which carries
// the source name and the line number.
struct BadScenario {
    const char *text;
    const char *error;
};

class ScenarioErrors : public ::testing::TestWithParam<BadScenario> {};

TEST_P(ScenarioErrors, NameTheLine)
{
    // The text is parsed under the source name "s", so each expected message starts with
    // "s:LINE:".
    std::istringstream in(GetParam().text);
    std::string error;
    EXPECT_FALSE(parseScenario(in, "s", error));
    EXPECT_EQ(error, GetParam().error);
}

// Line numbers count comment and blank lines too, as in "s:3" after "# c" and a blank line. Times
// must be non-negative numbers that never decrease, and play is refused as a step, so a scenario
// cannot run another file.
INSTANTIATE_TEST_SUITE_P(Scenario, ScenarioErrors,
    ::testing::Values(BadScenario{"at 1 dial\nat 0.5 hangup\n", "s:2: time goes backwards"},
        BadScenario{"dial\n", "s:1: expected 'at SECONDS COMMAND ARGS...'"},
        BadScenario{"# c\n\nat soon dial\n", "s:3: 'soon' is not a time in seconds"},
        BadScenario{"at -1 dial\n", "s:1: '-1' is not a time in seconds"},
        BadScenario{"at 1 remote grant 7\n",
            "s:1: remote grant: hold time must be a V.92 one: 10, 20, 30, 40, 60, 120, 180, 240, 360, 480, 720, 960 "
            "seconds, or unlimited"},
        BadScenario{"at 1 play other.scn\n", "s:1: 'play' cannot be a scenario step"},
        BadScenario{"at 1 call-waiting --caller \"x\n", "s:1: unclosed quote"}));

TEST(Scenario, ReadsStepsInOrder)
{
    std::istringstream in(
        "# a waiting call\nat 0 dial\n\n  at 21.5 call-waiting --caller \"Ann Smith\"\nat 30 status\n");
    std::string error;
    const auto s = parseScenario(in, "s", error);
    ASSERT_TRUE(s) << error;
    ASSERT_EQ(s->steps.size(), 3u);
    EXPECT_EQ(s->steps[1].at, 21.5);
    EXPECT_EQ(s->steps[1].lineNo, 4);
    // The quoted caller is stored as line text without its quotes.
    EXPECT_EQ(proto::getText(s->steps[1].command.line.text), "Ann Smith");
    // Non-line commands such as status are valid steps too.
    EXPECT_EQ(s->steps[2].command.kind, Command::Kind::Status);
}

TEST(Scenario, ShippedScenariosAllParse)
{
    int count = 0;
    // LORVEX_SCENARIOS is a macro naming the directory, and every entry in it is loaded as a
    // scenario file.
    for (const auto &entry : std::filesystem::directory_iterator(LORVEX_SCENARIOS)) {
        std::string error;
        EXPECT_TRUE(loadScenario(entry.path().string(), error)) << error;
        ++count;
    }
    // Requiring at least five files stops the loop from passing vacuously when the directory is
    // empty or wrong.
    EXPECT_GE(count, 5);
}

} // namespace
} // namespace v92::lorvex
