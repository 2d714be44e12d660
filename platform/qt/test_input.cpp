// Input for tests, and what a person sees of a control: real Qt events delivered to the layer's
// widgets, and the widgets' own state read back.
#include "dismissal.h"
#include "gdi.h"
#include "seams.h"
#include "text_fit.h"
#include "text_static.h"
#include "window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>

namespace v92::platform::testing {

// Only Tab, Return, Escape, Space, Up and Down are mapped. Any other key, or an unknown handle,
// sends nothing. Only the press is sent, with no matching release.
void pressKey(uint32_t hwnd, int virtualKey, bool alt, bool control)
{
    Window *w = findWindow(hwnd);
    if (w == nullptr)
        return;
    int key = 0;
    switch (virtualKey) {
    case VK_TAB:
        key = Qt::Key_Tab;
        break;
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
    case VK_DOWN:
        key = Qt::Key_Down;
        break;
    default:
        return;
    }
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    if (alt)
        modifiers |= Qt::AltModifier;
    if (control)
        modifiers |= Qt::ControlModifier;
    // Keys go to the control that has the window's focus, as typing does.
    QWidget *target = w->widget->focusWidget();
    if (target == nullptr)
        target = w->widget;
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &press);
}

// Sends a left press and then a release at the button's centre, so Qt's button sees a whole click
// inside itself. A hidden or disabled button gets no events, and false comes back.
bool clickButton(uint32_t hwnd)
{
    Window *w = findWindow(hwnd);
    auto *button = w != nullptr ? qobject_cast<QAbstractButton *>(w->widget.data()) : nullptr;
    if (button == nullptr || !button->isVisible() || !button->isEnabled())
        return false;
    const QPointF centre = QRectF(button->rect()).center();
    const QPointF global = button->mapToGlobal(centre);
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(button, &release);
    return true;
}

void clickCloseBox(uint32_t hwnd)
{
    // close() goes through the window's close handling, so the window may still refuse to close.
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
    // Qt::Tool shares bits with Qt::Dialog and Qt::Popup, so the whole mask is compared. A plain
    // dialog therefore still counts as having an entry.
    return (flags & Qt::Tool) != Qt::Tool && w->widget->parentWidget() == nullptr;
}

uint32_t controlAt(uint32_t dialog, int x, int y)
{
    Window *w = findWindow(dialog);
    if (w == nullptr)
        return 0;
    // x and y are in the client area's coordinates. childAt gives the child found there, and 0
    // comes back where there is none.
    QWidget *hit = w->client->childAt(x, y);
    return hit != nullptr ? windowOf(hit) : 0;
}

std::vector<int> controlRect(uint32_t hwnd)
{
    Window *w = findWindow(hwnd);
    if (w == nullptr)
        return {};
    // geometry() is relative to the parent widget. The values come back in the order x, y, width,
    // height, and empty for an unknown handle.
    const QRect r = w->widget->geometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

std::string accessibleName(uint32_t hwnd)
{
    Window *w = findWindow(hwnd);
    return w != nullptr ? w->widget->accessibleName().toStdString() : std::string{};
}

std::string ownTooltip(uint32_t hwnd)
{
    Window *w = findWindow(hwnd);
    return w != nullptr ? w->widget->toolTip().toStdString() : std::string{};
}

std::string shownText(uint32_t hwnd)
{
    Window *w = findWindow(hwnd);
    if (w == nullptr)
        return {};
    // Each kind of control holds its text in its own widget; a control of any other kind gives an
    // empty string.
    if (auto *label = dynamic_cast<TextStatic *>(w->widget.data()))
        return label->text().toStdString();
    if (auto *edit = qobject_cast<QLineEdit *>(w->widget.data()))
        return edit->text().toStdString();
    if (auto *button = qobject_cast<QAbstractButton *>(w->widget.data()))
        return button->text().toStdString();
    return {};
}

int shownFontPixelSize(uint32_t hwnd)
{
    Window *w = findWindow(hwnd);
    // QFontInfo reports the font as actually matched, so a font given in points still yields its
    // pixel size.
    return w != nullptr ? QFontInfo(w->widget->font()).pixelSize() : 0;
}

int textOverflow(uint32_t hwnd)
{
    Window *w = findWindow(hwnd);
    // Qualified so the call reaches the layer's own textOverflow rather than this testing function
    // of the same name.
    return w != nullptr ? v92::platform::textOverflow(w->widget) : 0;
}

std::string selectedText(uint32_t hwnd)
{
    Window *w = findWindow(hwnd);
    auto *edit = w != nullptr ? qobject_cast<QLineEdit *>(w->widget.data()) : nullptr;
    return edit != nullptr ? edit->selectedText().toStdString() : std::string{};
}

bool openMenuBarPopup(uint32_t hwnd, int position)
{
    Window *w = findWindow(hwnd);
    auto *bar = w != nullptr ? w->widget->findChild<QMenuBar *>() : nullptr;
    // position indexes the bar's actions from 0. An index out of range, or an item without a
    // submenu, gives false.
    if (bar == nullptr || position < 0 || position >= bar->actions().size())
        return false;
    QAction *item = bar->actions().at(position);
    if (item->menu() == nullptr)
        return false;
    bar->setActiveAction(item);
    // When the run dismisses dialogs, the opened popup is scheduled for dismissal as well.
    if (dismissingDialogs())
        scheduleDismissal(item->menu());
    return true;
}

bool saveWindowImage(uint32_t hwnd, const std::string &path)
{
    Window *w = findWindow(hwnd);
    // Grabs the top-level window the control belongs to, not only the control.
    return w != nullptr && w->widget->window()->grab().save(QString::fromStdString(path), "PNG");
}

uint32_t shownPixel(uint32_t hwnd, int x, int y)
{
    Window *w = findWindow(hwnd);
    if (w == nullptr)
        return 0;
    const QRect area = clientArea(*w);
    const QImage shown = w->widget->grab().toImage();
    // The grab covers the whole widget, so the client-area origin is added and x, y are client
    // coordinates. Alpha is masked off, giving 0xRRGGBB, and 0 comes back for a point outside the
    // image.
    const QPoint at = area.topLeft() + QPoint(x, y);
    return shown.valid(at) ? (shown.pixel(at) & 0xFFFFFF) : 0;
}

std::vector<int> screenWorkArea()
{
    const QRect r = QGuiApplication::primaryScreen()->availableGeometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

int shownPixelCount(uint32_t hwnd, uint32_t rgb)
{
    Window *w = findWindow(hwnd);
    if (w == nullptr)
        return 0;
    const QRect area = clientArea(*w);
    // Converted to RGB32 so every scan line can be read as QRgb words. rgb is compared as 0xRRGGBB
    // against each pixel of the client area, clipped to the image.
    const QImage shown = w->widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = area.top(); y <= area.bottom() && y < shown.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(shown.constScanLine(y));
        for (int x = std::max(0, area.left()); x <= area.right() && x < shown.width(); ++x)
            n += (line[x] & 0xFFFFFF) == rgb ? 1 : 0;
    }
    return n;
}

uint32_t drawnPixel(uint32_t hwnd, int x, int y)
{
    QImage *surface = surfaceOfWindow(hwnd);
    if (surface == nullptr || !surface->valid(x, y))
        return 0;
    // Reads the surface the program draws on, not the screen, and returns the full pixel including
    // alpha, unlike shownPixel.
    return surface->pixel(x, y);
}

} // namespace v92::platform::testing
