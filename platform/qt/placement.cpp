/*
 * Finds the top-left corner for a box centred over the owner's top-level window (the screen's
 * working area when there is no owner or it is hidden), shifted by the offset and clamped to that
 * area.
 */
#include "placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace v92::platform {

QPoint centredOver(const QWidget *owner, QSize size, QPoint offset)
{
    const QWidget *over = owner != nullptr ? owner->window() : nullptr;
    QScreen *screen = over != nullptr ? over->screen() : QGuiApplication::primaryScreen();
    // With no screen at all, an 800×600 area at the origin stands in.
    const QRect work = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    QRect area = over != nullptr && over->isVisible() ? over->frameGeometry() : QRect();
    if (area.isEmpty())
        area = work;
    // For an owner frame at (0,0) sized 400×300 and a 200×100 box, the centre (199,149) gives
    // (99,99) before the offset.
    const QPoint wanted = area.center() - QPoint(size.width() / 2, size.height() / 2) + offset;
    // A window larger than the working area keeps its top-left corner on the screen.
    const int x = std::max(work.left(), std::min(wanted.x(), work.right() + 1 - size.width()));
    const int y = std::max(work.top(), std::min(wanted.y(), work.bottom() + 1 - size.height()));
    return {x, y};
}

} // namespace v92::platform
