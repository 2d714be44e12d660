#include "window_title.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace v92::platform {
namespace {

xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// Writes an empty title into the window's properties: the one window managers and taskbars read
// (_NET_WM_NAME, UTF-8) and the old one (WM_NAME).
void clearTitleProperties(QWidget *window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11 != nullptr ? x11->connection() : nullptr;
    // Only a top-level window that has its native window already: asking a child for its id would
    // give it one of its own.
    if (c == nullptr || !window->isWindow() || !window->testAttribute(Qt::WA_WState_Created))
        return;
    static const xcb_atom_t netWmName = internAtom(c, "_NET_WM_NAME");
    static const xcb_atom_t utf8 = internAtom(c, "UTF8_STRING");
    const auto id = static_cast<xcb_window_t>(window->winId());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, netWmName, utf8, 8, 0, "");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
    xcb_flush(c);
}

// Puts an empty title back once Qt has made the window's native window (and written the name).
class EmptyTitleKeeper : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WinIdChange)
            if (auto *window = qobject_cast<QWidget *>(watched); window != nullptr && window->windowTitle().isEmpty())
                clearTitleProperties(window);
        return false;
    }
};

} // namespace

void setWindowTitle(QWidget *window, const QString &title)
{
    window->setWindowTitle(title);
    if (!window->isWindow() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    static EmptyTitleKeeper *keeper = new EmptyTitleKeeper;
    static const char *kKept = "v92EmptyTitleKept";
    if (!window->property(kKept).toBool()) {
        window->installEventFilter(keeper);
        window->setProperty(kKept, true);
    }
    if (title.isEmpty())
        clearTitleProperties(window);
}

} // namespace v92::platform
