#include "screen.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace v92::platform::testing {

bool saveScreenImage(const std::string &path)
{
    // Offscreen, the screen holds only this program's windows: nothing a window's own picture
    // does not show better.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return false;
    QScreen *screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return false;
    const QPixmap picture = screen->grabWindow(0);
    return !picture.isNull() && picture.save(QString::fromStdString(path), "PNG");
}

} // namespace v92::platform::testing
