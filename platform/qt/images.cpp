#include "images.h"
#include "resources.h"

#include <QPainter>
#include <QSvgRenderer>

#include <map>
#include <tuple>

namespace v92::platform {

QPixmap renderImage(int id, QSize size)
{
    const ImageResource *image = findImage(id);
    if (image == nullptr || size.isEmpty())
        return {};
    // A picture is drawn once per size: a program shows the same few (its icon as the window's
    // big and small icon and in the tray) and parsing and drawing a drawing each time is slow.
    // Kept while the process lives: pixmaps must not outlive the application object at exit.
    static auto *drawn = new std::map<std::tuple<int, int, int>, QPixmap>;
    QPixmap &pixmap = (*drawn)[{id, size.width(), size.height()}];
    if (pixmap.isNull()) {
        QSvgRenderer renderer(QByteArray::fromStdString(image->svg));
        pixmap = QPixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
    }
    return pixmap;
}

QPixmap renderImage(int id)
{
    const ImageResource *image = findImage(id);
    return image != nullptr ? renderImage(id, {image->width, image->height}) : QPixmap{};
}

// Icon handles carry the resource id in their low bits.
constexpr HICON ICON_BASE = 0x20000000;

int imageIdOfIcon(HICON hIcon) { return hIcon > ICON_BASE ? static_cast<int>(hIcon - ICON_BASE) : 0; }

QIcon iconOf(HICON hIcon)
{
    QIcon icon;
    const int id = imageIdOfIcon(hIcon);
    for (int px : {16, 32, 48})
        icon.addPixmap(renderImage(id, {px, px}));
    return icon;
}

} // namespace v92::platform

HICON LoadIconA(HINSTANCE, UINT nID)
{
    return v92::platform::findImage(static_cast<int>(nID)) != nullptr ? v92::platform::ICON_BASE + nID : 0;
}
