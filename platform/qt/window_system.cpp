// The window system of a program: Qt's application object, screenshots when asked for, and the
// end of the program on a request to end.
#include "backend.h"
#include "program_folders.h"
#include "screenshots.h"
#include "winbase.h"
#include "window.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace v92::platform::backend {
namespace {

int g_signalPipe[2] = {-1, -1};
std::unique_ptr<QApplication> g_application;

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
}

// A request to end (Ctrl+C, or the session ending) closes the program's top-level windows the way
// their close boxes do, so the program ends through its own shut-down, as on a session's end.
void closeWindowsOnSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char c = 0;
        [[maybe_unused]] const auto n = ::read(g_signalPipe[0], &c, 1);
        const std::vector<HWND> windows = topLevelWindows();
        bool closed = false;
        for (HWND h : windows) {
            Window *w = findWindow(h);
            if (w != nullptr && w->parent == 0) {
                SendMessage(h, WM_CLOSE, 0, 0);
                closed = true;
            }
        }
        if (!closed)
            QCoreApplication::exit(1);
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

// A launcher that wants to know when the program is up (a benchmark timing its start) passes a
// descriptor in V92_READY_FD: the first time the program waits for input, its start-up done and
// its windows made, "ready" is written there and the descriptor closed.
void tellReadyFromEnvironment()
{
    bool ok = false;
    const int fd = qEnvironmentVariableIntValue("V92_READY_FD", &ok);
    if (!ok || fd < 0)
        return;
    qunsetenv("V92_READY_FD");
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, [fd, connection] {
            QObject::disconnect(*connection);
            [[maybe_unused]] const auto n = ::write(fd, "ready\n", 6);
            ::close(fd);
        });
}

} // namespace

WindowSystem::WindowSystem(int &argc, char **argv)
{
    g_application = std::make_unique<QApplication>(argc, argv);
    // The desktop knows the program by its menu entry: its icon by that name, its title as the entry
    // shows it.
    QGuiApplication::setDesktopFileName(desktopEntryName());
    QGuiApplication::setApplicationDisplayName(desktopDisplayName());
    // A program ends when InitInstance returns, not when its last window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    startScreenshotsFromEnvironment();
    closeWindowsOnSignals();
    tellReadyFromEnvironment();
}

WindowSystem::~WindowSystem() { g_application.reset(); }

int WindowSystem::run() { return QApplication::exec(); }

} // namespace v92::platform::backend

DWORD GetModuleFileNameA(HINSTANCE, LPSTR lpFilename, DWORD nSize)
{
    if (lpFilename == nullptr || nSize == 0)
        return 0;
    const QByteArray path =
        QCoreApplication::instance() != nullptr ? QCoreApplication::applicationFilePath().toLocal8Bit() : QByteArray();
    const DWORD n = std::min<DWORD>(static_cast<DWORD>(path.size()), nSize - 1);
    std::memcpy(lpFilename, path.constData(), n);
    lpFilename[n] = '\0';
    return n;
}
