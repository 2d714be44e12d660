#include "session_bus.h"

#include <QFileInfo>

#include <vector>

namespace v92::platform {
namespace {

const QString kConnectionName = QStringLiteral("v92-desktop");

std::vector<std::function<void()>> &droppers()
{
    static std::vector<std::function<void()>> d;
    return d;
}

} // namespace

// Connected once: where there is no bus, one attempt tells, until the connection is forgotten.
// Only a bus the session names is used (its address, else the user's bus in XDG_RUNTIME_DIR): the
// bus library would otherwise launch one of its own on an X display, which nothing on the desktop
// would ever look at. The address is read at each new connection: the bus library reads it once.
QDBusConnection desktopBus()
{
    QDBusConnection existing(kConnectionName);
    if (existing.isConnected())
        return existing;
    QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    const QString userBus = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus");
    if (address.isEmpty() && !qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && QFileInfo(userBus).exists())
        address = QStringLiteral("unix:path=") + userBus;
    if (address.isEmpty())
        return existing;
    return QDBusConnection::connectToBus(address, kConnectionName);
}

void forgetDesktopBus()
{
    for (const auto &drop : droppers())
        drop();
    QDBusConnection::disconnectFromBus(kConnectionName);
}

void onDesktopBusForgotten(std::function<void()> drop) { droppers().push_back(std::move(drop)); }

} // namespace v92::platform
