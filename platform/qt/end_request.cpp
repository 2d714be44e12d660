#include "end_request.h"
#include "window.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace v92::platform {
namespace {

int g_signalPipe[2] = {-1, -1};
bool g_endRequested = false;

void onSignal(int)
{
    const int saved = errno;
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
    errno = saved;
}

} // namespace

bool endRequested() { return g_endRequested; }

void requestEnd()
{
    g_endRequested = true;
    // The window system's own dialogs (message boxes, menus, the file dialog) run loops of their
    // own: they close first, as if dismissed, so the program's windows can close behind them.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (findHandle(top) != 0 || !top->isVisible())
            continue;
        if (auto *dialog = qobject_cast<QDialog *>(top))
            dialog->reject();
        else if (auto *menu = qobject_cast<QMenu *>(top))
            menu->close();
    }
    // A modal dialog that another window owns closes first, innermost first, as its Cancel would
    // close it: its owner's shut-down waits for its loop. Then the program's own windows close.
    const std::vector<HWND> windows = topLevelWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        Window *w = findWindow(*it);
        if (w != nullptr && w->parent != 0 && w->modalLoop != nullptr)
            SendMessage(*it, WM_CLOSE, 0, 0);
    }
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
}

void endOnSignals()
{
    if (g_signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char c = 0;
        [[maybe_unused]] const auto n = ::read(g_signalPipe[0], &c, 1);
        requestEnd();
    });
    // Set explicitly: a program started in the background by a script inherits SIGINT ignored.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace v92::platform
