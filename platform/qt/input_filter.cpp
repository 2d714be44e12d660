// Mouse and keyboard input of the program's windows, seen before the widgets get it: mouse
// messages go through the framework's PreTranslateMessage (tooltips learn of the pointer
// this way), and Alt+Space opens the window's system menu.
#include "input_filter.h"
#include "backend.h"
#include "menus.h"
#include "window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace v92::platform {

namespace {

// Set through backend::setPreTranslateHook; while it is null every mouse event goes on to the
// widgets untouched.
backend::PreTranslateHook g_hook = nullptr;

// The top-level window a window belongs to.
HWND topLevelOf(HWND hwnd)
{
    // Climbs the parent chain while the window is a child or its widget is not a top-level window,
    // e.g. a button in a dialog gives the dialog; it ends on the last parent named, even one
    // findWindow cannot find.
    HWND top = hwnd;
    for (Window *w = findWindow(hwnd); w != nullptr && (w->style & WS_CHILD || !w->widget->isWindow());
         w = findWindow(w->parent))
        top = w->parent;
    return top;
}

class InputFilter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *object, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(object);
        if (widget == nullptr)
            return false;
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            return mouse(widget, static_cast<QMouseEvent *>(event));
        case QEvent::KeyPress: {
            auto *key = static_cast<QKeyEvent *>(event);
            // Alt+Space is swallowed only when the widget belongs to a known window; otherwise it
            // reaches the widget as usual.
            if (key->key() == Qt::Key_Space && (key->modifiers() & Qt::AltModifier)) {
                const HWND h = windowOf(widget);
                if (h != 0) {
                    openSystemMenu(topLevelOf(h));
                    return true;
                }
            }
            return false;
        }
        default:
            return false;
        }
    }

private:
    bool mouse(QWidget *widget, QMouseEvent *event)
    {
        if (g_hook == nullptr)
            return false;
        const HWND h = windowOf(widget);
        if (h == 0)
            return false;
        // Any button other than the right maps to the left-button messages, and wParam stays 0, so
        // no button or key state is passed.
        UINT message = WM_MOUSEMOVE;
        if (event->type() == QEvent::MouseButtonPress)
            message = event->button() == Qt::RightButton ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
        else if (event->type() == QEvent::MouseButtonRelease)
            message = event->button() == Qt::RightButton ? WM_RBUTTONUP : WM_LBUTTONUP;
        const QPoint global = event->globalPosition().toPoint();
        // Coordinates are made relative to the window's own widget, not the child widget the event
        // arrived at.
        const QPoint local = findWindow(h)->widget->mapFromGlobal(global);
        // Each coordinate is cut to a WORD, so a negative one wraps as Windows packs it; pt keeps
        // the screen position.
        MSG msg{h, message, 0, MAKELONG(static_cast<WORD>(local.x()), static_cast<WORD>(local.y())),
            {global.x(), global.y()}};
        // A nonzero answer from the hook swallows the event.
        return g_hook(&msg) != FALSE;
    }
};

} // namespace

void backend::setPreTranslateHook(PreTranslateHook hook) { g_hook = hook; }

void installInputFilter()
{
    // Made once, and only after the application object exists, which then owns it.
    static InputFilter *filter = nullptr;
    if (filter == nullptr && qApp != nullptr) {
        filter = new InputFilter(qApp);
        qApp->installEventFilter(filter);
    }
}

} // namespace v92::platform
