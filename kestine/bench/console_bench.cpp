// What the Quick Connect page costs: one 50 ms tick (the connect time, the seven registry reads of
// the stored profile, the live samples, two transforms and the drawing), and the console's CPU per
// wall second with both pages' timers running, beside the floor: a bare Qt widget drawing the same
// two polylines onto a persistent image twenty times a second. Against lorvexd with a dialled line.
// Measured, never asserted.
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
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

CConsoleApp theApp;

namespace {

namespace proc = v92::lorvex::proc;
using namespace v92::platform::testing;

const int kMeasureMs = qEnvironmentVariableIntValue("V92_BENCH_SECONDS") > 0
    ? 1000 * qEnvironmentVariableIntValue("V92_BENCH_SECONDS")
    : 5000;
HWND g_sheet = 0;
double g_consoleCpu = 0, g_floorCpu = 0;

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
    proc::waitUntil([&] { return std::filesystem::exists(socket); });
    proc::runToEnd({LORVEXCTL_PATH, "--socket", socket, "dial"});
    // Connected, with the profile the full training stored.
    proc::waitUntil([&] { return proc::runToEnd({LORVEXCTL_PATH, "--socket", socket, "profile", "show"}) == 0; });
    std::this_thread::sleep_for(std::chrono::seconds(3));

    // The floor first, alone in the process.
    {
        FloorWidget floor;
        floor.show();
        g_floorCpu = CpuPerWallSecond();
    }

    Scoped boxes(setMessageBoxResponder, [](const MessageBoxCall &call) {
        std::fprintf(stderr, "message: %s\n", call.text.c_str());
        return IDOK;
    });
    setModalHook([](uint32_t sheet, int) {
        g_sheet = sheet;
        pressKey(sheet, VK_TAB, false, true); // the Quick Connect tab: both pages' timers run
        pumpUntil([] { return false; }, 500);
        g_consoleCpu = CpuPerWallSecond();
        benchmark::RunSpecifiedBenchmarks();
    });
    theApp.InitInstance();
    if (g_floorCpu > 0)
        std::printf("CPU per wall second over %d s: kestine (both pages' timers) %.4f, bare Qt floor (two polylines "
                    "at 20 Hz) %.4f: %.2f x the floor\n",
            kMeasureMs / 1000, g_consoleCpu, g_floorCpu, g_consoleCpu / g_floorCpu);
    proc::stopProcess(daemon, SIGTERM);
    std::filesystem::remove_all(dir);
    benchmark::Shutdown();
    return 0;
}
