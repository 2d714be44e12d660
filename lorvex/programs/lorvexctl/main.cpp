// lorvexctl: plays the telephone line and reads the modem.
#include "commands.h"
#include "line_client.h"
#include "player.h"
#include "remote_data.h"
#include "scenario.h"
#include "scenario_files.h"
#include "status_text.h"
#include "version.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// The exit statuses are 0 when done, 1 when the service refuses or cannot be reached, and 2 for a
// usage error, including a request the service calls bad.
constexpr int kDone = 0, kRefused = 1, kUsage = 2;

int usageError(const std::string &why)
{
    std::fprintf(stderr, "lorvexctl: %s\nsee lorvexctl --help\n", why.c_str());
    return kUsage;
}

int refused(const std::string &why)
{
    std::fprintf(stderr, "lorvexctl: %s\n", why.c_str());
    return kRefused;
}

// Runs one line command or status; prints what happened.
int runOne(v92::lorvex::LineClient &client, const v92::lorvex::Command &c)
{
    std::string error;
    if (c.kind == v92::lorvex::Command::Kind::Status) {
        const auto s = client.status(error);
        if (!s)
            return refused(error);
        std::printf("%s", v92::lorvex::formatStatus(*s).c_str());
        return kDone;
    }
    const auto r = client.send(c.line, error);
    if (!r)
        return refused(error);
    switch (r->status) {
    case v92::lorvex::proto::LineStatus::Done:
        std::printf("%s\n", r->message.c_str());
        return kDone;
    case v92::lorvex::proto::LineStatus::Refused:
        // Standard output is flushed first so that, on a shared terminal, earlier output appears
        // before the refusal.
        std::fflush(stdout);
        std::fprintf(stderr, "lorvexctl: refused: %s\n", r->message.c_str());
        return kRefused;
    case v92::lorvex::proto::LineStatus::BadRequest:
        return usageError(r->message);
    }
    // A status outside the three known ones counts as refused.
    return kRefused;
}

int play(v92::lorvex::LineClient &client, const std::string &file)
{
    std::string error;
    const auto scenario = v92::lorvex::loadScenario(file, error);
    if (!scenario)
        return usageError(error);
    // Scenario times are the modem's seconds; a service running faster plays them faster.
    const auto s = client.status(error);
    if (!s)
        return refused(error);
    // A time scale of 0 or less is treated as 1.
    const double scale = s->timeScale > 0 ? s->timeScale : 1.0;
    const auto start = std::chrono::steady_clock::now();
    v92::lorvex::PlayHooks hooks;
    hooks.waitUntil = [&](double seconds) {
        // Each wait is measured from start, not from the previous step, so slow steps do not push
        // later ones back. A step at 10 s with scale 0.5 waits until 5 s after start.
        std::this_thread::sleep_until(start + std::chrono::microseconds(std::llround(seconds * scale * 1e6)));
    };
    hooks.print = [](const std::string &text) {
        // A newline is added only when the text does not already end in one.
        std::printf("%s%s", text.c_str(), !text.empty() && text.back() == '\n' ? "" : "\n");
        std::fflush(stdout);
    };
    return v92::lorvex::playScenario(client, *scenario, hooks);
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> words(argv + 1, argv + argc);
    // --version counts only when it is the sole argument.
    if (words.size() == 1 && words[0] == "--version") {
        std::fputs(v92::VersionText("lorvexctl").c_str(), stdout);
        return kDone;
    }
    std::string socketPath;
    // --socket is recognised only as the first word; it and its path are removed before the
    // command is parsed.
    if (words.size() >= 1 && words[0] == "--socket") {
        if (words.size() < 2 || words[1].empty())
            return usageError("--socket needs a path");
        socketPath = words[1];
        words.erase(words.begin(), words.begin() + 2);
    }
    // The far end of the call is a byte stream, not a line command: it has its own reader.
    if (!words.empty() && words[0] == "remote-data")
        return v92::lorvex::remoteData(socketPath, {words.begin() + 1, words.end()});
    const v92::lorvex::ParsedCommand parsed = v92::lorvex::parseCommand(words);
    if (!parsed.command)
        return usageError(parsed.error);
    const v92::lorvex::Command &c = *parsed.command;
    if (c.kind == v92::lorvex::Command::Kind::Help) {
        // The far end's command goes with the others, before the closing notes.
        std::string usage = v92::lorvex::commandUsage();
        // When the closing notes are not found, the remote-data usage goes at the end.
        const size_t notes = usage.find("\nexit status");
        usage.insert(notes == std::string::npos ? usage.size() : notes, v92::lorvex::remoteDataUsage());
        std::fputs(usage.c_str(), stdout);
        return kDone;
    }
    v92::lorvex::LineClient client;
    std::string error;
    std::string scenarioFile;
    if (c.kind == v92::lorvex::Command::Kind::Play) {
        // A file here or a path, else an installed scenario by name; the whole file is checked
        // before the service is touched.
        const std::string installed = v92::lorvex::installedScenarioFolder();
        scenarioFile = v92::lorvex::findScenario(c.file, installed);
        // The scenario is loaded here only to check it; play loads it again after connecting.
        if (!v92::lorvex::loadScenario(scenarioFile, error)) {
            const std::string hint = v92::lorvex::installedScenariosHint(c.file, installed);
            // The hint is added only when it is not empty and findScenario returned the name
            // unchanged.
            return usageError(hint.empty() || scenarioFile != c.file ? error : error + "\n" + hint);
        }
    }
    // Connecting comes after all local checks, so help and bad scenario files never reach the
    // service.
    if (!client.connect(socketPath, error))
        return refused(error);
    if (c.kind == v92::lorvex::Command::Kind::Play)
        return play(client, scenarioFile);
    return runOne(client, c);
}
