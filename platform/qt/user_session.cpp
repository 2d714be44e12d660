#include "user_session.h"

#include <QGuiApplication>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace v92::platform {

std::string sessionFolder(std::string *error)
{
    auto refuse = [&](const std::string &why) {
        if (error != nullptr)
            *error = why;
        return std::string();
    };
    std::string dir;
    if (const char *run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && *run == '/')
        dir = std::string(run) + "/v92desk";
    else
        dir = "/tmp/v92desk-" + std::to_string(geteuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return refuse("cannot create " + dir + ": " + std::strerror(errno));
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return refuse(dir + " is not a folder");
    if (st.st_uid != geteuid())
        return refuse(dir + " belongs to another user");
    if (st.st_mode & 077)
        return refuse(dir + " is open to other users (its mode must be 0700)");
    return dir;
}

std::string displayName()
{
    QString platform = QGuiApplication::platformName();
    if (platform.isEmpty())
        platform = qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("default"));
    std::string name = platform.toStdString();
    if (platform.startsWith(QLatin1String("wayland"))) {
        name += "-" + qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0")).toStdString();
    } else if (platform == QLatin1String("xcb")) {
        // ":0" and ":0.0" are the same display; only the screen differs.
        std::string display = qEnvironmentVariable("DISPLAY").toStdString();
        if (const auto colon = display.rfind(':'); colon != std::string::npos)
            if (const auto dot = display.find('.', colon); dot != std::string::npos)
                display.resize(dot);
        name += "-" + display;
    }
    return fileSafe(name);
}

std::string fileSafe(std::string_view name)
{
    std::string out(name);
    for (char &c : out)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'))
            c = '_';
    return out;
}

} // namespace v92::platform
