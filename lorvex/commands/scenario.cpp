/*
 * Turns scenario text into steps. readLine takes one bounded line at a time, and parseScenario
 * splits it into words, checks the 'at SECONDS' prefix and hands the rest to parseCommand. Parsing
 * stops at the first fault with a NAME:LINE message. loadScenario opens a path and passes the
 * stream to parseScenario.
 */
#include "scenario.h"

#include "words.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace v92::lorvex {
namespace {

constexpr size_t kMaxLine = 4096;
constexpr size_t kMaxSteps = 10000;
constexpr int kMaxLines = 100000; // comments and blank lines included
constexpr double kMaxSeconds = 24 * 3600;

enum class LineRead { Ok, End, TooLong };

// Reads one line of at most kMaxLine bytes, never more: a file without line ends (such as
// /dev/zero) stops here instead of filling the memory.
LineRead readLine(std::istream &in, std::string &text)
{
    // Two bytes more than kMaxLine: a 4096-byte line with its line end gives a count of 4097
    // without failing, while a longer line makes getline stop with failbit after storing 4097
    // bytes, which is the case tested next.
    text.resize(kMaxLine + 2);
    in.getline(text.data(), static_cast<std::streamsize>(text.size()));
    const auto got = static_cast<size_t>(in.gcount());
    if (in.fail() && !in.eof() && got == text.size() - 1)
        return LineRead::TooLong;
    // Nothing was taken and the stream is at its end or broken, so no line is left; an empty line
    // still counts its line end and does not stop here.
    if (got == 0 && (in.eof() || in.bad()))
        return LineRead::End;
    // gcount counts the line end that getline took away; a last line may have none.
    text.resize(in.eof() ? got : got - 1);
    // Failbit is cleared so the next call can read; eofbit stays set, so the call after a last
    // line returns End.
    in.clear(in.rdstate() & ~std::ios::failbit);
    return text.size() > kMaxLine ? LineRead::TooLong : LineRead::Ok;
}

} // namespace

std::optional<Scenario> parseScenario(std::istream &in, const std::string &name, std::string &error)
{
    Scenario scenario;
    std::string text;
    int lineNo = 0;
    double last = 0;
    // Every error passes through here, so it carries the number of the line just read, with
    // comments and blank lines counted.
    auto fail = [&](const std::string &why) {
        error = name + ":" + std::to_string(lineNo) + ": " + why;
        return std::nullopt;
    };
    for (;;) {
        const LineRead r = readLine(in, text);
        if (r == LineRead::End)
            break;
        ++lineNo;
        if (r == LineRead::TooLong)
            return fail("line too long (more than " + std::to_string(kMaxLine) + " bytes)");
        if (lineNo > kMaxLines)
            return fail("too many lines");
        std::string splitError;
        auto words = splitWords(text, splitError);
        if (!words)
            return fail(splitError);
        // A first word that starts with '#' makes the whole line a comment.
        if (words->empty() || (*words)[0].rfind('#', 0) == 0)
            continue;
        if ((*words)[0] != "at" || words->size() < 3)
            return fail("expected 'at SECONDS COMMAND ARGS...'");
        char *end = nullptr;
        errno = 0;
        const double at = std::strtod((*words)[1].c_str(), &end);
        // The whole word must be a finite number from 0 to 24 h: "1.5s" fails on its trailing
        // character, and "inf" or "nan" fail on isfinite.
        if (errno || *end || !std::isfinite(at) || at < 0 || at > kMaxSeconds)
            return fail("'" + (*words)[1] + "' is not a time in seconds");
        // Equal times pass, so several steps may share one moment.
        if (at < last)
            return fail("time goes backwards");
        last = at;
        const std::vector<std::string> commandWords(words->begin() + 2, words->end());
        ParsedCommand parsed = parseCommand(commandWords);
        if (!parsed.command)
            return fail(parsed.error);
        // Only line commands and status become steps; play and help are turned down here.
        if (parsed.command->kind != Command::Kind::Line && parsed.command->kind != Command::Kind::Status)
            return fail("'" + commandWords[0] + "' cannot be a scenario step");
        // Checked before the push, so at most kMaxSteps steps are kept.
        if (scenario.steps.size() == kMaxSteps)
            return fail("too many steps");
        scenario.steps.push_back({at, lineNo, std::move(*parsed.command)});
    }
    if (in.bad())
        return fail("read error");
    return scenario;
}

std::optional<Scenario> loadScenario(const std::string &path, std::string &error)
{
    struct stat st {};
    // A folder gets its own message before any attempt to open it.
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = path + ": is a folder, not a scenario file";
        return std::nullopt;
    }
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot open: " + std::strerror(errno);
        return std::nullopt;
    }
    return parseScenario(in, path, error);
}

} // namespace v92::lorvex
