// The window system of a program: Qt's application object, screenshots when asked for, and the
// end of the program on a request to end.
#include "backend.h"
#include "end_request.h"
#include "program_folders.h"
#include "program_log.h"
#include "screenshots.h"
#include "winbase.h"
#include "window.h"

#include <QAbstractEventDispatcher>
#include <QApplication>

#include <cstring>
#include <memory>
#include <unistd.h>

namespace v92::platform::backend {
namespace {

std::unique_ptr<QApplication> g_application;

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
    startProgramLog(argc > 0 ? argv[0] : nullptr);
    requireDisplay();
    g_application = std::make_unique<QApplication>(argc, argv);
    displayReached();
    // The desktop knows the program by its menu entry (its icon by that name). No display name is
    // set: Qt would append it to every window title, and the titles are the programs' own.
    QGuiApplication::setDesktopFileName(desktopEntryName());
    // A program ends when InitInstance returns, not when its last window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    startScreenshotsFromEnvironment();
    endOnSignals();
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
