// lorvexemu: an AT modem of our own on a pseudo-terminal, for lorvexd --device without
// hardware. The line and the remote modem are played from a script (--script FILE: lines
// "at SECONDS COMMAND ...") and from standard input (one command a line, at once).
#include "pty_modem.h"

#include "words.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using v92::lorvex::emu::Millis;

// Written only by the handler and tested at the top of each turn of the main loop.
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

const char *kUsage =
    "usage: lorvexemu --lines FILE [OPTIONS]\n"
    "  --lines FILE        publish the ring indicator and the carrier here (lorvexd --modem-lines FILE)\n"
    "  --link PATH         a symbolic link to the pseudo-terminal, for lorvexd --device PATH\n"
    "  --far-end PATH      the remote side of the call: a link to a second pseudo-terminal that\n"
    "                      carries the call's data (sz FILE < PATH > PATH), while connected and\n"
    "                      not on hold\n"
    "  --line-rate N       bytes a second the far end's data reaches the modem at most (default:\n"
    "                      as fast as it comes)\n"
    "  --script FILE       play the line: lines 'at SECONDS COMMAND ...'\n"
    "  --transcript FILE   what the modem received and did, one line each (default: standard output)\n"
    "  --connect-ms N      dialling until CONNECT (default 500)\n"
    "  --retrain-ms N      ATO after hold until CONNECT (default 500)\n"
    "  --reply-ms N        AT+PMHR until the remote's answer (default 200)\n"
    "Commands (script or standard input):\n"
    "  call-waiting [--caller TEXT] [--lines TEXT]   ring [--caller TEXT] [--lines TEXT] (an idle line)\n"
    "  remote grant SECONDS|unlimited   remote refuse\n"
    "  remote no-moh   remote hangup   dial-result connect|busy|no-carrier|no-dialtone|no-answer\n"
    "  modem no-plus   modem pmhr-error   modem silent-after TEXT\n"
    "  an untidy modem: modem numeric (V0)   modem quiet (Q1)   modem say TEXT (\\r \\n \\e \\\\ \\xHH)\n"
    "  modem long-line BYTES   modem slow MS (a byte every MS)   modem connect-ms MS\n"
    "  modem no-dcd (no carrier line)   modem caller-id-first (caller id before the escape's OK)\n"
    "The carrier line in the lines file follows &C: always on (&C0, the factory setting) or the carrier (&C1).\n"
    "The first line of standard output names the pseudo-terminal: 'pty /dev/pts/N'.\n";

// Prints the reason and then the whole usage to standard error, and returns 2.
int usage(const std::string &why)
{
    std::fprintf(stderr, "lorvexemu: %s\n%s", why.c_str(), kUsage);
    return 2;
}

// One script line: when it fires, in milliseconds from start, and the command words after "at
// SECONDS".
struct Step {
    Millis at;
    std::vector<std::string> words;
};

// Every line is split into words first; an unsplittable line fails with "path:line: " in front of
// the reason. "at 1.5 ring --caller X" becomes a step at 1500 ms with words {ring, --caller, X}.
bool readScript(const std::string &path, std::vector<Step> &steps, std::string &error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        std::string why;
        const auto words = v92::lorvex::splitWords(line, why);
        const std::string where = path + ":" + std::to_string(n) + ": ";
        if (!words) {
            error = where + why;
            return false;
        }
        // Blank lines and lines whose first word starts with '#' are skipped.
        if (words->empty() || (*words)[0][0] == '#')
            continue;
        char *end = nullptr;
        // With fewer than three words, end stays null and the test below fails.
        const double seconds = words->size() >= 3 ? std::strtod((*words)[1].c_str(), &end) : -1;
        if ((*words)[0] != "at" || !end || *end || !(seconds >= 0) ||
            (!steps.empty() && seconds * 1000 < static_cast<double>(steps.back().at))) {
            error = where + "expected 'at SECONDS COMMAND ...' with times that do not go backwards";
            return false;
        }
        steps.push_back({static_cast<Millis>(std::llround(seconds * 1000)), {words->begin() + 2, words->end()}});
    }
    return true;
}

// Milliseconds since start on the steady clock, so changes to the wall clock do not move the
// script.
Millis elapsedMs(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// Reads the options, opens the pseudo-terminal, the far end and the link, and then runs one loop
// until a signal. Each turn advances the modem's timers, plays due script steps, polls up to three
// descriptors until the next deadline, and hands each ready event to the modem.
int main(int argc, char **argv)
{
    std::string lines, link, script, transcript;
    std::string farEnd;
    double lineRate = 0;
    v92::lorvex::emu::EmulatorTiming timing;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string &out) {
            // Unlike lorvexd's, this also refuses an empty next argument.
            if (i + 1 >= argc || !*argv[i + 1])
                return false;
            out = argv[++i];
            return true;
        };
        // The whole value must be a number from 0 to 600000.
        auto millis = [&](Millis &out) {
            std::string v;
            char *end = nullptr;
            if (!value(v))
                return false;
            const long n = std::strtol(v.c_str(), &end, 10);
            if (*end || n < 0 || n > 600000)
                return false;
            out = n;
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--far-end") {
            if (!value(farEnd))
                return usage("--far-end needs a path for the link");
        } else if (arg == "--line-rate") {
            std::string v;
            char *end = nullptr;
            // Stays 0 when --line-rate is absent, and openFarEnd receives it as it is.
            if (!value(v) || (lineRate = std::strtod(v.c_str(), &end), *end) || !(lineRate >= 1 && lineRate <= 1e9))
                return usage("--line-rate needs bytes a second (1 to 1000000000)");
        } else if (arg == "--lines") {
            if (!value(lines))
                return usage("--lines needs a file");
        } else if (arg == "--link") {
            if (!value(link))
                return usage("--link needs a path");
        } else if (arg == "--script") {
            if (!value(script))
                return usage("--script needs a file");
        } else if (arg == "--transcript") {
            if (!value(transcript))
                return usage("--transcript needs a file");
        } else if (arg == "--connect-ms") {
            if (!millis(timing.connect))
                return usage("--connect-ms needs milliseconds (0 to 600000)");
        } else if (arg == "--retrain-ms") {
            if (!millis(timing.retrain))
                return usage("--retrain-ms needs milliseconds (0 to 600000)");
        } else if (arg == "--reply-ms") {
            if (!millis(timing.remoteReply))
                return usage("--reply-ms needs milliseconds (0 to 600000)");
        } else {
            return usage("unknown option " + arg);
        }
    }
    if (lines.empty())
        return usage("--lines FILE is needed: a pseudo-terminal has no ring indicator of its own");
    std::vector<Step> steps;
    std::string error;
    // The script is read before the pseudo-terminal is opened, so a bad script exits having
    // created nothing.
    if (!script.empty() && !readScript(script, steps, error)) {
        std::fprintf(stderr, "lorvexemu: %s\n", error.c_str());
        return 2;
    }
    FILE *log = stdout;
    // The transcript is appended to. By default it shares standard output with the "pty" line.
    if (!transcript.empty() && !(log = std::fopen(transcript.c_str(), "a"))) {
        std::fprintf(stderr, "lorvexemu: cannot write %s\n", transcript.c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    v92::lorvex::emu::PtyModem modem(
        lines,
        [&](const std::string &note) {
            // An event at 1250 ms is logged as "[   1.250] …".
            std::fprintf(log, "[%8.3f] %s\n", static_cast<double>(elapsedMs(start)) / 1000.0, note.c_str());
            std::fflush(log);
        },
        timing);
    if (!modem.open(error)) {
        std::fprintf(stderr, "lorvexemu: %s\n", error.c_str());
        return 1;
    }
    if (!farEnd.empty() && !modem.openFarEnd(farEnd, lineRate, error)) {
        std::fprintf(stderr, "lorvexemu: %s\n", error.c_str());
        return 1;
    }
    // symlink fails if something already exists at link.
    if (!link.empty() && symlink(modem.slavePath().c_str(), link.c_str()) != 0) {
        std::perror(("lorvexemu: cannot make the link " + link).c_str());
        return 1;
    }
    // Flushed at once so a program reading this through a pipe sees the path without waiting.
    std::printf("pty %s\n", modem.slavePath().c_str());
    std::fflush(stdout);

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGPIPE, SIG_IGN);
    size_t next = 0;
    bool stdinOpen = true;
    std::string typed;
    while (!g_stop) {
        Millis now = elapsedMs(start);
        // Timers are advanced before due script steps are played.
        modem.advanceTo(now);
        while (next < steps.size() && steps[next].at <= now) {
            // A step the modem rejects is reported with its 1-based number and skipped; the loop
            // goes on.
            if (std::string why = modem.control(steps[next].words, now); !why.empty())
                std::fprintf(stderr, "lorvexemu: script step %zu: %s\n", next + 1, why.c_str());
            ++next;
        }
        std::optional<Millis> due = modem.nextDeadline();
        if (next < steps.size() && (!due || steps[next].at < *due))
            due = steps[next].at;
        // The far end is read while the call carries data, as fast as the line's rate allows.
        const std::optional<Millis> farNext = modem.farEndWantsRead() ? modem.farEndNext(now) : std::nullopt;
        if (farNext && (!due || *farNext < *due))
            due = farNext;
        // Waits until the earliest of the modem's deadline, the next script step and the far end's
        // next allowed read, capped at 1000 ms: a step 250 ms away gives 250, a passed deadline 0,
        // and none 1000.
        const int wait = due ? static_cast<int>(std::clamp<Millis>(*due - now, 0, 1000)) : 1000;
        const short masterEvents = static_cast<short>(POLLIN | (modem.wantsWrite() ? POLLOUT : 0));
        // POLLIN is asked for only when farEndNext gives no time to wait for; with no events at
        // all the entry's descriptor is -1, which poll skips.
        const short farEvents = static_cast<short>(
            (modem.farEndWantsRead() && !farNext ? POLLIN : 0) | (modem.farEndWantsWrite() ? POLLOUT : 0));
        // Standard input is polled as descriptor -1 once it has closed.
        pollfd fds[3] = {{modem.masterFd(), masterEvents, 0}, {stdinOpen ? 0 : -1, POLLIN, 0},
            {farEvents ? modem.farEndFd() : -1, farEvents, 0}};
        // A failed poll, such as one cut short by a signal, goes back to the loop's test of
        // g_stop.
        if (poll(fds, 3, wait) < 0)
            continue;
        now = elapsedMs(start);
        if (fds[2].revents & POLLOUT)
            modem.onFarEndWritable();
        if (fds[2].revents & POLLIN)
            modem.onFarEndReadable(now);
        if (fds[0].revents & POLLIN)
            modem.onReadable(now);
        if (fds[0].revents & POLLOUT)
            modem.onWritable();
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buffer[512];
            const ssize_t n = read(0, buffer, sizeof buffer);
            // End of file or a read error stops polling standard input; the script and the modem
            // go on.
            if (n <= 0) {
                stdinOpen = false;
                continue;
            }
            typed.append(buffer, static_cast<size_t>(n));
            // A partial line stays in typed until its newline arrives.
            for (size_t eol; (eol = typed.find('\n')) != std::string::npos;) {
                const std::string line = typed.substr(0, eol);
                typed.erase(0, eol + 1);
                std::string why;
                const auto words = v92::lorvex::splitWords(line, why);
                // Blank lines are skipped silently; a line that cannot be split is reported with
                // splitWords' reason.
                if (words && words->empty())
                    continue;
                if (words)
                    why = modem.control(*words, now);
                std::fprintf(stderr, "lorvexemu: %s%s\n", line.c_str(), why.empty() ? ": done" : (": " + why).c_str());
            }
        }
    }
    // Also reached after SIGINT or SIGTERM, so the link is removed then too.
    if (!link.empty())
        unlink(link.c_str());
    return 0;
}
