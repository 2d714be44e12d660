// What the Quick Connect page costs: one 50 ms tick (the connect time, the seven registry reads of
// the stored profile, the live samples, two transforms and the drawing), and the console's CPU per
// wall second with both pages' timers running, alone and with the service's CPU that its queries
// cause, and its memory, beside the floor: a bare Qt widget drawing the same two polylines onto a
// persistent image twenty times a second, a process of its own. Against lorvexd with a dialled
// line; the console and the floor take turns, round by round, and each figure is the median of the
// rounds' ratios, printed beside its goal. Measured, never asserted.
//
//   kestine_console_bench [benchmark flags]   V92_BENCH_SECONDS (each window, default 5) and
//   V92_BENCH_ROUNDS (default 5) in the environment
#include "app.h"
#include "modal_driver.h"
#include "processes.h"
#include "quick_connect_page.h"
#include "responders.h"
#include "seams.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

CConsoleApp theApp;

namespace {

namespace proc = v92::lorvex::proc;
using namespace v92::platform::testing;

const int kMeasureMs = qEnvironmentVariableIntValue("V92_BENCH_SECONDS") > 0
    ? 1000 * qEnvironmentVariableIntValue("V92_BENCH_SECONDS")
    : 5000;
const int kRounds = qEnvironmentVariableIntValue("V92_BENCH_ROUNDS") > 0
    ? qEnvironmentVariableIntValue("V92_BENCH_ROUNDS")
    : 5;
HWND g_sheet = 0;
pid_t g_daemon = -1;
std::string g_self;

// Per round: the console's CPU per wall second, the service's meanwhile, the console's resident
// memory, and the floor's CPU and memory in its own process.
struct Round {
    double console = 0, service = 0, floor = 0;
    long consoleKiB = 0, floorKiB = 0;
};
std::vector<Round> g_rounds;

long ResidentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds per wall second while the window system runs for a while.
double CpuPerWallSecond()
{
    const double before = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    QEventLoop idle; // waits in the window system, as the programs' loops do
    QTimer::singleShot(kMeasureMs, &idle, &QEventLoop::quit);
    idle.exec();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return (CpuSeconds() - before) / wall;
}

// The floor in a process of its own, for one window: its CPU per wall second and its memory.
void MeasureFloor(Round &round)
{
    const std::string out = std::filesystem::temp_directory_path() / ("kestine-floor-" + std::to_string(getpid()));
    const pid_t child = proc::spawn({g_self, "--floor", out});
    int status = 0;
    waitpid(child, &status, 0); // the window's length and its start-up
    std::ifstream in(out);
    in >> round.floor >> round.floorKiB;
    std::filesystem::remove(out);
}

void MeasureConsole(Round &round)
{
    const double service = proc::cpuSeconds(g_daemon);
    const auto start = std::chrono::steady_clock::now();
    round.console = CpuPerWallSecond();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    round.service = (proc::cpuSeconds(g_daemon) - service) / wall;
    round.consoleKiB = ResidentKiB(getpid());
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void Row(const char *what, double console, double floor, double ratio, double goal, const char *floorIs)
{
    std::printf("%-44s %9.4g %9.4g %7.2f  <= %.2f %-5s %s\n", what, console, floor, ratio, goal,
        ratio <= goal ? "met" : "OVER", floorIs);
}

void Report()
{
    std::vector<double> cpu, withService, memory, console, service, floor, consoleMiB, floorMiB;
    for (const Round &r : g_rounds) {
        if (r.floor <= 0 || r.floorKiB <= 0)
            continue;
        cpu.push_back(r.console / r.floor);
        withService.push_back((r.console + r.service) / r.floor);
        memory.push_back(static_cast<double>(r.consoleKiB) / static_cast<double>(r.floorKiB));
        console.push_back(r.console);
        service.push_back(r.service);
        floor.push_back(r.floor);
        consoleMiB.push_back(static_cast<double>(r.consoleKiB) / 1024);
        floorMiB.push_back(static_cast<double>(r.floorKiB) / 1024);
    }
    std::printf("\nkestine with Quick Connect open beside a bare Qt floor, %zu interleaved rounds of %d s, medians "
                "(the ratio is the median of the rounds' ratios):\n",
        cpu.size(), kMeasureMs / 1000);
    std::printf("%-44s %9s %9s %7s  %s\n", "", "kestine", "floor", "ratio", "goal");
    const char *floorIs = "two polylines at 20 Hz";
    Row("CPU per wall second", Median(console), Median(floor), Median(cpu), 1.15, floorIs);
    Row("the same plus the service's CPU it causes", Median(console) + Median(service), Median(floor),
        Median(withService), 1.25, floorIs);
    Row("memory, MiB", Median(consoleMiB), Median(floorMiB), Median(memory), 1.2, floorIs);
    std::printf("beside them: the service's CPU per wall second %.4f\n", Median(service));
}

void QuickConnectTick(benchmark::State &state)
{
    const HWND page = g_hQuickConnectWnd.load();
    for (auto _ : state)
        ::SendMessage(page, WM_TIMER, 2, 0);
}

// The floor: the same two curves, 64 points in a two-pixel red pen and 100 in a one-pixel green
// one, drawn with Qt onto a persistent image that a widget shows, twenty times a second.
class FloorWidget : public QWidget {
public:
    FloorWidget() : image_(292, 117, QImage::Format_ARGB32_Premultiplied)
    {
        image_.fill(Qt::black);
        resize(image_.size());
        connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
        timer_.start(50);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).drawImage(0, 0, image_); }

private:
    void tick()
    {
        ++frame_;
        QPainter painter(&image_);
        QPolygon profile, live;
        for (int i = 0; i < 64; ++i)
            profile << QPoint(static_cast<int>(i * 4.5625f), 40 + static_cast<int>(10 * std::sin(i / 5.0)));
        for (int i = 0; i < 100; ++i)
            live << QPoint(static_cast<int>(i * 2.92f), 60 + (i * 7 + frame_) % 30);
        painter.setPen(QPen(Qt::red, 2));
        painter.drawPolyline(profile);
        painter.setPen(QPen(Qt::green, 1));
        painter.drawPolyline(live);
        update();
    }
    QImage image_;
    QTimer timer_;
    int frame_ = 0;
};

} // namespace

BENCHMARK(QuickConnectTick)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    if (argc == 3 && std::string(argv[1]) == "--floor") {
        // The floor's own process: one window of it, its figures written to the file named.
        QApplication application(argc, argv);
        FloorWidget floor;
        floor.show();
        const double cpu = CpuPerWallSecond();
        std::ofstream(argv[2]) << cpu << ' ' << ResidentKiB(getpid()) << '\n';
        return 0;
    }
    g_self = std::filesystem::read_symlink("/proc/self/exe").string();
    benchmark::Initialize(&argc, argv);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    // A line of its own: lorvexd on a private socket and registry, ten times faster than a real line.
    const auto dir = std::filesystem::temp_directory_path() / ("kestine-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    const std::string socket = (dir / "modem.sock").string();
    setenv("LORVEX_SOCKET", socket.c_str(), 1);
    setenv("V92_REGISTRY", (dir / "registry.sqlite").c_str(), 1);
    const pid_t daemon = proc::spawn({LORVEXD_PATH, "--socket", socket, "--time-scale", "0.1", "--quiet"});
    g_daemon = daemon;
    proc::waitUntil([&] { return std::filesystem::exists(socket); });
    proc::runToEnd({LORVEXCTL_PATH, "--socket", socket, "dial"});
    // Connected, with the profile the full training stored.
    proc::waitUntil([&] { return proc::runToEnd({LORVEXCTL_PATH, "--socket", socket, "profile", "show"}) == 0; });
    std::this_thread::sleep_for(std::chrono::seconds(3));

    Scoped boxes(setMessageBoxResponder, [](const MessageBoxCall &call) {
        std::fprintf(stderr, "message: %s\n", call.text.c_str());
        return IDOK;
    });
    setModalHook([](uint32_t sheet, int) {
        g_sheet = sheet;
        pressKey(sheet, VK_TAB, false, true); // the Quick Connect tab: both pages' timers run
        pumpUntil([] { return false; }, 500);
        // Taking turns, each going first in every other round, so both meet the same machine.
        for (int i = 0; i < kRounds; ++i) {
            Round round;
            if (i % 2 == 0) {
                MeasureFloor(round);
                pumpUntil([] { return false; }, 300);
                MeasureConsole(round);
            } else {
                MeasureConsole(round);
                MeasureFloor(round);
            }
            g_rounds.push_back(round);
        }
        benchmark::RunSpecifiedBenchmarks();
    });
    theApp.InitInstance();
    Report();
    proc::stopProcess(daemon, SIGTERM);
    std::filesystem::remove_all(dir);
    benchmark::Shutdown();
    return 0;
}
