// vek's footprint beside bare Qt programs doing the same work, in one run, as ratios:
//   at rest       vek hidden to its tray icon, polling the modem once a second, against a hidden
//                 widget that sets one label and makes one socket round trip a second;
//   countdown     vek shown on a call on hold, its countdown ticking, against the same widget
//                 shown with its label counting down;
//   start-up      from the start of the process until it first waits for input, against an empty
//                 dialog;
//   memory        after a waiting call with its ring, against an empty dialog.
// Processor time is the scheduler's own count over every thread of each program; memory is the
// resident set. The programs run side by side on a virtual X display with a notification area
// (or offscreen with --offscreen, where vek has no tray and rests shown), against lorvexd.
//
//   vek_footprint_bench [--seconds N] [--rounds N] [--starts N] [--offscreen] [--vek PATH]
// Each CPU window of N seconds is cut into rounds; a figure's ratio is the median of the rounds'
// ratios (and of the start-ups' pairs), printed beside its goal. --vek measures another build of vek
// (an older one, to compare) in place of the one beside it.
#include "display.h"
#include "echo_server.h"
#include "processes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace v92::bench;

namespace {

struct Options {
    int seconds = 30; // each measured window
    int rounds = 5;   // the rounds each window is cut into
    int starts = 7;   // start-ups of each program, alternating
    bool offscreen = false;
    std::string vek; // empty: the vek beside this program
};

std::optional<Options> parse(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--offscreen") {
            o.offscreen = true;
        } else if (arg == "--vek" && i + 1 < argc) {
            o.vek = argv[++i];
        } else if ((arg == "--seconds" || arg == "--starts" || arg == "--rounds") && i + 1 < argc) {
            char *end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || n < 1 || n > 3600)
                return std::nullopt;
            (arg == "--seconds" ? o.seconds : arg == "--starts" ? o.starts : o.rounds) = static_cast<int>(n);
        } else {
            return std::nullopt;
        }
    }
    return o;
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

class Bench {
public:
    explicit Bench(Options options) : options_(options) {}

    int run()
    {
        if (!prepare())
            return 1;
        measureStartUps();
        if (!measureRunning())
            return 1;
        report();
        return 0;
    }

private:
    bool fail(const std::string &why)
    {
        std::fprintf(stderr, "vek_footprint_bench: %s (programs' output: %s)\n", why.c_str(), logPath_.c_str());
        return false;
    }

    bool prepare()
    {
        char tmpl[] = "/tmp/vek-footprint-XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            return fail("no temporary folder");
        dir_ = tmpl;
        fs::create_directory(dir_ / "run");
        fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        logPath_ = (dir_ / "programs.log").string();
        log_ = ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        bin_ = fs::read_symlink("/proc/self/exe").parent_path();
        socket_ = (dir_ / "modem.sock").string();

        std::map<std::string, std::string> env = {{"LORVEX_SOCKET", socket_},
            {"V92_REGISTRY", (dir_ / "registry.sqlite").string()}, {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
            {"DBUS_SESSION_BUS_ADDRESS", ""}, {"WAYLAND_DISPLAY", ""}, {"V92_SOUND_LOG", ""},
            {"V92_SCREENSHOT_DIR", ""}};
        std::string error;
        if (!options_.offscreen && display_.start(log_, error)) {
            env["QT_QPA_PLATFORM"] = "xcb";
            env["DISPLAY"] = display_.name();
            where_ = "on Xvfb " + display_.name() + " with a notification area";
        } else {
            env["QT_QPA_PLATFORM"] = "offscreen";
            env["DISPLAY"] = "";
            where_ = options_.offscreen ? "offscreen (no notification area: vek rests shown)"
                                        : "offscreen, as " + error + " (no notification area: vek rests shown)";
        }
        env_ = environmentWith(env);

        modem_ = spawnProgram(
            {(bin_ / "lorvexd").string(), "--socket", socket_, "--time-scale", "0.2", "--quiet"}, env_, log_);
        for (int i = 0; i < 100 && !fs::exists(socket_); ++i)
            sleepMs(50);
        if (!fs::exists(socket_))
            return fail("lorvexd did not start");
        // A data call, as vek rests during one; the remote grants 16 minutes of hold (about three
        // at the line's five-fold speed), more than the countdown is watched.
        if (line({"port", "open"}) != 0 || line({"remote", "grant", "960"}) != 0 || line({"dial"}) != 0 ||
            !waitForLine("Connected (6)", 30000))
            return fail("no data call on the line");
        echo_ = std::make_unique<EchoServer>((dir_ / "echo.sock").string());
        if (!echo_->listening())
            return fail("no echo socket");
        return true;
    }

    int line(std::vector<std::string> args)
    {
        args.insert(args.begin(), {(bin_ / "lorvexctl").string(), "--socket", socket_});
        return runToEnd(args, env_, log_);
    }

    std::string lineStatus()
    {
        const fs::path out = dir_ / "status.txt";
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        runToEnd({(bin_ / "lorvexctl").string(), "--socket", socket_, "status"}, env_, fd);
        ::close(fd);
        std::ifstream in(out);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    bool waitForLine(const std::string &what, int timeoutMs)
    {
        for (int waited = 0; waited < timeoutMs; waited += 100) {
            if (lineStatus().find(what) != std::string::npos)
                return true;
            sleepMs(100);
        }
        return false;
    }

    struct Started {
        pid_t pid = -1;
        double readyMs = -1;
        double cpuMs = 0;
    };

    Started start(const std::vector<std::string> &argv)
    {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return {};
        const int64_t t0 = nowNs();
        Started s;
        s.pid = spawnProgram(argv, env_, log_, ready[1]);
        ::close(ready[1]);
        s.readyMs = s.pid > 0 ? waitReady(ready[0], t0, 20000) : -1;
        ::close(ready[0]);
        s.cpuMs = static_cast<double>(cpuNs(s.pid)) / 1e6;
        return s;
    }

    std::vector<std::string> vek() const
    {
        return {options_.vek.empty() ? (bin_ / "vek").string() : fs::absolute(options_.vek).string()};
    }
    std::vector<std::string> floor(const std::string &mode) const
    {
        std::vector<std::string> argv = {(bin_ / "vek_bench_floor").string(), mode};
        if (mode != "dialog")
            argv.push_back(echo_->path());
        return argv;
    }

    void measureStartUps()
    {
        for (int i = 0; i < options_.starts; ++i) {
            // Alternating, so both meet the same machine.
            double pair[2] = {-1, -1};
            for (bool isVek : {i % 2 == 0, i % 2 != 0}) {
                const Started s = start(isVek ? vek() : floor("dialog"));
                if (s.readyMs >= 0) {
                    (isVek ? vekStart_ : floorStart_).push_back(s.readyMs);
                    (isVek ? vekStartCpu_ : floorStartCpu_).push_back(s.cpuMs);
                    pair[isVek ? 0 : 1] = s.readyMs;
                }
                stopProgram(s.pid);
            }
            if (pair[0] >= 0 && pair[1] > 0)
                startRatios_.push_back(pair[0] / pair[1]);
        }
    }

    // Processor milliseconds per minute of each program over the same window.
    std::vector<double> cpuPerMinute(const std::vector<pid_t> &pids, int ms)
    {
        std::vector<uint64_t> before;
        for (pid_t p : pids)
            before.push_back(cpuNs(p));
        const int64_t t0 = nowNs();
        sleepMs(ms);
        const double minutes = static_cast<double>(nowNs() - t0) / 60e9;
        std::vector<double> out;
        for (size_t i = 0; i < pids.size(); ++i)
            out.push_back(static_cast<double>(cpuNs(pids[i]) - before[i]) / 1e6 / minutes);
        return out;
    }

    // vek's and the floor's CPU over the window, round by round: the medians of each, and of the
    // rounds' ratios.
    struct Window {
        double vek = 0, floor = 0, ratio = 0;
    };
    Window cpuRounds(pid_t vekPid, pid_t floorPid)
    {
        std::vector<double> v, f, r;
        for (int i = 0; i < options_.rounds; ++i) {
            const auto cpu = cpuPerMinute({vekPid, floorPid}, options_.seconds * 1000 / options_.rounds);
            v.push_back(cpu[0]);
            f.push_back(cpu[1]);
            if (cpu[1] > 0)
                r.push_back(cpu[0] / cpu[1]);
        }
        return {median(v), median(f), median(r)};
    }

    bool measureRunning()
    {
        const Started v = start(vek());
        const Started rest = start(floor("rest"));
        const Started shown = start(floor("shown"));
        const Started dialog = start(floor("dialog"));
        running_ = {v.pid, rest.pid, shown.pid, dialog.pid};
        if (v.readyMs < 0 || rest.readyMs < 0 || shown.readyMs < 0 || dialog.readyMs < 0)
            return fail("a program did not start");
        sleepMs(2000);
        vekRestKiB_ = residentKiB(v.pid);

        rest_ = cpuRounds(v.pid, rest.pid);

        // A waiting call: vek pops up and rings; accepted, the call is on hold and vek counts the
        // hold time down in its window.
        if (line({"call-waiting", "--caller", "Ann Smith 555-0100"}) != 0 ||
            !waitForLine("Waiting for user decision", 10000) || line({"user", "accept"}) != 0 ||
            !waitForLine("Waiting for Call Resume", 10000))
            return fail("the waiting call did not reach its hold");
        sleepMs(2000);
        countdown_ = cpuRounds(v.pid, shown.pid);

        line({"user", "resume"});
        waitForLine("No Waiting Calls", 10000);
        sleepMs(2000);
        vekKiB_ = residentKiB(v.pid);
        vekThreads_ = threadCount(v.pid);
        floorKiB_ = residentKiB(dialog.pid);
        floorThreads_ = threadCount(dialog.pid);
        return true;
    }

    void row(const char *what, double vekValue, double floorValue, double ratio, double goal, const char *floorIs)
    {
        std::printf("%-34s %9.1f %9.1f %7.2f  <= %.2f %-5s %s\n", what, vekValue, floorValue, ratio, goal,
            ratio <= goal ? "met" : "OVER", floorIs);
    }

    void report()
    {
        std::printf("%s beside bare Qt floors, %s; %d s windows in %d rounds, %d start-ups each; ratios are "
                    "medians of the rounds' ratios\n\n",
            vek()[0].c_str(), where_.c_str(), options_.seconds, options_.rounds, options_.starts);
        std::printf("%-34s %9s %9s %7s  %-10s %s\n", "", "vek", "floor", "ratio", "goal", "floor");
        row("at rest, CPU ms per minute", rest_.vek, rest_.floor, rest_.ratio, 1.1,
            "hidden widget: a label, a round trip a second");
        row("countdown, CPU ms per minute", countdown_.vek, countdown_.floor, countdown_.ratio, 1.2,
            "the same widget shown, counting down");
        row("start-up to ready, ms (median)", median(vekStart_), median(floorStart_), median(startRatios_), 1.3,
            "an empty dialog");
        const double vekMiB = static_cast<double>(vekKiB_) / 1024, floorMiB = static_cast<double>(floorKiB_) / 1024;
        row("memory after the ring, MiB", vekMiB, floorMiB, floorMiB > 0 ? vekMiB / floorMiB : 0, 1.2,
            "an empty dialog");
        std::printf("\nbeside them: start-up CPU ms (median) %.1f / %.1f; threads after the ring %d / %d; "
                    "vek's memory at rest before the call %.1f MiB\n",
            median(vekStartCpu_), median(floorStartCpu_), vekThreads_, floorThreads_,
            static_cast<double>(vekRestKiB_) / 1024);
    }

public:
    ~Bench()
    {
        for (pid_t p : running_)
            stopProgram(p);
        stopProgram(modem_);
        echo_.reset();
        if (log_ >= 0)
            ::close(log_);
        if (!dir_.empty())
            fs::remove_all(dir_);
    }

private:
    Options options_;
    fs::path dir_, bin_;
    std::string logPath_, socket_, where_;
    int log_ = -1;
    std::vector<std::string> env_;
    VirtualDisplay display_;
    pid_t modem_ = -1;
    std::unique_ptr<EchoServer> echo_;
    std::vector<pid_t> running_;
    std::vector<double> vekStart_, floorStart_, vekStartCpu_, floorStartCpu_, startRatios_;
    Window rest_, countdown_;
    long vekKiB_ = 0, floorKiB_ = 0, vekRestKiB_ = 0;
    int vekThreads_ = 0, floorThreads_ = 0;
};

} // namespace

int main(int argc, char **argv)
{
    const auto options = parse(argc, argv);
    if (!options) {
        std::fprintf(
            stderr, "usage: vek_footprint_bench [--seconds N] [--rounds N] [--starts N] [--offscreen] [--vek PATH]\n");
        return 2;
    }
    return Bench(*options).run();
}
