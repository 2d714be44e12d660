// The start of a program: the window system, then the application object's InitInstance.
#include "cwinapp.h"
#include "screenshots.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
}

// A request to end (Ctrl+C, or the session ending) closes the main window the way its close
// box does, so the program ends through its own shut-down.
void closeMainWindowOnSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char c = 0;
        [[maybe_unused]] const auto n = ::read(g_signalPipe[0], &c, 1);
        CWnd *main = AfxGetMainWnd();
        if (main != nullptr && ::IsWindow(main->m_hWnd))
            ::SendMessage(main->m_hWnd, WM_CLOSE, 0, 0);
        else
            QCoreApplication::exit(1);
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace

int AfxWinMain(int argc, char **argv)
{
    QApplication app(argc, argv);
    // A program ends when InitInstance returns, not when its last window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    CWinApp *theApp = AfxGetApp();
    if (theApp == nullptr)
        return 1;
    if (theApp->m_pszAppName == nullptr)
        theApp->m_pszAppName = v92::platform::applicationTitle();
    v92::platform::startScreenshotsFromEnvironment();
    closeMainWindowOnSignals();
    if (!theApp->InitInstance())
        return theApp->ExitInstance();
    return app.exec();
}
