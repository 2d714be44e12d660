// Input for tests: real Qt events delivered to the layer's widgets.
#include "gdi.h"
#include "seams.h"
#include "window_table.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace v92::platform::testing {

void pressKey(uint32_t hwnd, int virtualKey, bool alt)
{
    Window *w = findWindow(hwnd);
    if (w == nullptr)
        return;
    int key = 0;
    switch (virtualKey) {
    case VK_RETURN:
        key = Qt::Key_Return;
        break;
    case VK_ESCAPE:
        key = Qt::Key_Escape;
        break;
    case VK_SPACE:
        key = Qt::Key_Space;
        break;
    case VK_UP:
        key = Qt::Key_Up;
        break;
    default:
        return;
    }
    // Keys go to the control that has the window's focus, as typing does.
    QWidget *target = w->widget->focusWidget();
    if (target == nullptr)
        target = w->widget;
    QKeyEvent press(QEvent::KeyPress, key, alt ? Qt::AltModifier : Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

void clickCloseBox(uint32_t hwnd)
{
    if (Window *w = findWindow(hwnd))
        w->widget->close();
}

bool hasTaskbarEntry(uint32_t hwnd)
{
    Window *w = findWindow(hwnd);
    if (w == nullptr || !w->widget->isWindow() || !w->widget->isVisible())
        return false;
    // Tool windows and windows owned by another never get an entry of their own.
    const Qt::WindowFlags flags = w->widget->windowFlags();
    return (flags & Qt::Tool) != Qt::Tool && w->widget->parentWidget() == nullptr;
}

std::vector<int> controlRect(uint32_t hwnd)
{
    Window *w = findWindow(hwnd);
    if (w == nullptr)
        return {};
    const QRect r = w->widget->geometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

std::string accessibleName(uint32_t hwnd)
{
    Window *w = findWindow(hwnd);
    return w != nullptr ? w->widget->accessibleName().toStdString() : std::string{};
}

std::string selectedText(uint32_t hwnd)
{
    Window *w = findWindow(hwnd);
    auto *edit = w != nullptr ? qobject_cast<QLineEdit *>(w->widget.data()) : nullptr;
    return edit != nullptr ? edit->selectedText().toStdString() : std::string{};
}

uint32_t drawnPixel(uint32_t hwnd, int x, int y)
{
    QImage *surface = surfaceOfWindow(hwnd);
    if (surface == nullptr || !surface->valid(x, y))
        return 0;
    return surface->pixel(x, y);
}

} // namespace v92::platform::testing
