#include "program_log.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace v92::platform {
namespace {

std::string g_program = "program";
bool g_startingDisplay = false;
std::string g_firstWarning; // what Qt said first while starting: the reason when it then gives up

bool wanted(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

bool set(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QByteArray text = message.toLocal8Bit();
    if (type == QtFatalMsg && g_startingDisplay) {
        // Qt gives up on the window system and would abort, advising to reinstall: say in one
        // line what is wrong instead.
        const char *display = std::getenv("WAYLAND_DISPLAY");
        if (display == nullptr || *display == '\0')
            display = std::getenv("DISPLAY");
        const std::string which = display != nullptr && *display != '\0' ? std::string(display) : "(none set)";
        std::fprintf(stderr, "%s: cannot open the display %s%s%s\n", g_program.c_str(), which.c_str(),
            g_firstWarning.empty() ? "" : ": ", g_firstWarning.c_str());
        std::_Exit(1);
    }
    if (type == QtWarningMsg && g_startingDisplay && g_firstWarning.empty())
        g_firstWarning = text.toStdString();
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        std::fprintf(stderr, "%s: %s\n", g_program.c_str(), text.constData());
        return;
    }
    if (!programLogShown())
        return;
    std::fprintf(stderr, "%s: debug: %s%s%s\n", g_program.c_str(), context.category != nullptr ? context.category : "",
        context.category != nullptr ? ": " : "", text.constData());
}

} // namespace

bool programLogShown() { return wanted("V92_DEBUG"); }

void startProgramLog(const char *program)
{
    if (program != nullptr && *program != '\0') {
        const char *slash = std::strrchr(program, '/');
        g_program = slash != nullptr ? slash + 1 : program;
    }
    qInstallMessageHandler(handle);
}

void requireDisplay()
{
    // Qt picks its window system from QT_QPA_PLATFORM, else from the session's display.
    if (!set("QT_QPA_PLATFORM") && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
        std::fprintf(stderr,
            "%s: no display: DISPLAY and WAYLAND_DISPLAY are not set (start it in a desktop session)\n",
            g_program.c_str());
        std::exit(1);
    }
    g_startingDisplay = true;
}

void displayReached() { g_startingDisplay = false; }

} // namespace v92::platform
