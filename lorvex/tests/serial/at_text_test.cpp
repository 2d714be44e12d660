// What the modem writes, made safe to show: one row a kind of byte.
#include "at_text.h"

#include <gtest/gtest.h>

namespace v92::lorvex {
namespace {

// One row: the raw bytes in, the most bytes the shown text may take, and the exact text expected.
struct TextCase {
    const char *name;
    std::string in;
    // The cap drops a whole character or escape that would pass it, so "ab" plus a four-byte \x1B
    // escape, six in all, shows as "ab" under a cap of 5.
    size_t most;
    std::string shown;
};

// Valid UTF-8 stays as it is. Controls, invalid sequences, C1 controls and the right-to-left
// override become uppercase \xHH, and a backslash is doubled so it cannot read as an escape.
const TextCase kTexts[] = {
    {"PlainText", "CONNECT 48000", 100, "CONNECT 48000"},
    {"TerminalEscape", "\x1b]0;owned\x07\x1b[2J", 100, "\\x1B]0;owned\\x07\\x1B[2J"},
    {"NulAndDel", std::string("a\0b\x7f", 4), 100, "a\\x00b\\x7F"},
    {"Backslash", "a\\x41", 100, "a\\\\x41"},
    {"ValidUtf8", "Zo\xc3\xab 555", 100, "Zo\xc3\xab 555"},
    {"LoneContinuation", "\x80", 100, "\\x80"},
    {"TruncatedSequence", "\xc3(", 100, "\\xC3("},
    {"OverlongSlash", "\xc0\xaf", 100, "\\xC0\\xAF"},
    {"Surrogate", "\xed\xa0\x80", 100, "\\xED\\xA0\\x80"},
    {"C1ControlInUtf8",
        "\xc2\x9b"
        "31m",
        100, "\\xC2\\x9B31m"},
    {"RightToLeftOverride", "abc\xe2\x80\xaexe.txt", 100, "abc\\xE2\\x80\\xAExe.txt"},
    {"CutBetweenCharacters", "ab\xc3\xab", 3, "ab"},
    {"CutBeforeAnEscape", "ab\x1b", 5, "ab"},
};

class EscapedText : public ::testing::TestWithParam<TextCase> {};

TEST_P(EscapedText, ShowsEveryByteSafely) { EXPECT_EQ(escapedText(GetParam().in, GetParam().most), GetParam().shown); }

// Each row's name becomes its test's name, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(AtText, EscapedText, ::testing::ValuesIn(kTexts),
    [](const ::testing::TestParamInfo<TextCase> &info) { return info.param.name; });

TEST(AtText, ALogLineSaysWhereItWasCut)
{
    EXPECT_EQ(loggable("short"), "short");
    // Past the limit, the first 10 bytes are kept and the whole length follows.
    EXPECT_EQ(loggable(std::string(300, 'x'), 10), "xxxxxxxxxx... (300 bytes)");
    // Only the start of a line was kept: its whole length is said.
    EXPECT_EQ(loggable("xxxx", 80, 1048576), "xxxx... (1048576 bytes)");
}

} // namespace
} // namespace v92::lorvex
