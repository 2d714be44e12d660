/*
 * Keeps a process-wide table from window handles to Window records and routes messages through it.
 * Handles come from a counter, so the table's order is creation order. Lookups answer only on the
 * application's thread and hide records whose widget Qt has destroyed. SendMessage runs
 * deliverMessage at once on that thread and otherwise blocks until that thread has run it;
 * PostMessage queues it and returns. deliverMessage hands a message to the window's target if it
 * has one, else to defaultWindowProc, which offers it to each hook in order before its own
 * handling.
 */
#include "window_table.h"
#include "dialog_window.h"
#include "images.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace v92::platform {
namespace {

// Touched only on the window thread: other threads reach windows through SendMessage and
// PostMessage, which hand the work over to that thread first.
struct Table {
    // Entries stay here after their widget is destroyed, until unregisterWindow erases them;
    // findWindow skips such entries.
    std::map<HWND, Window> windows;
    // The first handle given out; each registration adds 4, so the handles run 0x10000, 0x10004,
    // 0x10008 and so on.
    HWND next = 0x10000;
    std::vector<DefaultProcHook> hooks;
};

// A function-local static, made on first use.
Table &table()
{
    static Table t;
    return t;
}

// False before the application exists and on any other thread, which makes findWindow return null
// there.
bool onWindowThread()
{
    auto *app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

} // namespace

// Checks neither the thread nor whether the widget already has a handle; registering one widget
// twice gives two handles, and findHandle returns the lower one.
HWND registerWindow(QWidget *widget, HWND parent, int ctrlId, ControlKind kind, DWORD style, DWORD exStyle)
{
    auto &t = table();
    const HWND h = t.next;
    t.next += 4;
    Window w;
    w.hwnd = h;
    w.parent = parent;
    w.ctrlId = ctrlId;
    w.kind = kind;
    w.style = style;
    w.exStyle = exStyle;
    w.widget = widget;
    t.windows.emplace(h, std::move(w));
    return h;
}

void unregisterWindow(HWND hwnd) { table().windows.erase(hwnd); }

// The pointer points into a std::map node, so inserting other windows leaves it valid; only
// erasing this handle ends it.
Window *findWindow(HWND hwnd)
{
    if (hwnd == 0 || !onWindowThread())
        return nullptr;
    auto &ws = table().windows;
    auto it = ws.find(hwnd);
    if (it == ws.end() || it->second.widget.isNull())
        return nullptr;
    return &it->second;
}

// A linear scan in handle order; 0 when no entry holds the widget.
HWND findHandle(const QWidget *widget)
{
    for (auto &[h, w] : table().windows)
        if (w.widget == widget)
            return h;
    return 0;
}

void setMessageTarget(HWND hwnd, MessageTarget *target)
{
    if (auto *w = findWindow(hwnd))
        w->target = target;
}

// No thread check, and entries whose widget is gone are included.
std::vector<HWND> childWindows(HWND parent)
{
    std::vector<HWND> out;
    for (auto &[h, w] : table().windows)
        if (w.parent == parent)
            out.push_back(h);
    return out; // handles grow with creation, so the map's order is creation order
}

std::vector<HWND> dialogWindows()
{
    std::vector<HWND> out;
    for (auto &[h, w] : table().windows)
        if (w.kind == ControlKind::Dialog)
            out.push_back(h);
    return out;
}

void addDefaultProcHook(DefaultProcHook hook) { table().hooks.push_back(std::move(hook)); }

// An unknown or destroyed window gives 0, the same value many handlers return.
LRESULT deliverMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    Window *w = findWindow(hwnd);
    if (w == nullptr)
        return 0;
    if (w->target != nullptr)
        return w->target->windowProc(msg, wParam, lParam);
    return defaultWindowProc(hwnd, msg, wParam, lParam);
}

// Handles hwnd's messages for a window whose target passes them on, and for windows without a
// target.
LRESULT defaultWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    Window *w = findWindow(hwnd);
    if (w == nullptr)
        return 0;
    // Copy: a hook may add hooks of its own.
    const auto hooks = table().hooks;
    for (const auto &hook : hooks) {
        LRESULT result = 0;
        if (hook(*w, msg, wParam, lParam, result))
            return result;
        // A hook may destroy the window, which leaves w dangling, so the window is looked up again
        // before the next hook or the switch.
        w = findWindow(hwnd);
        if (w == nullptr)
            return 0;
    }
    switch (msg) {
    case WM_SETTEXT:
        // A null lParam sets empty text.
        w->text = lParam != 0 ? reinterpret_cast<const char *>(lParam) : "";
        applyText(*w);
        return TRUE;
    case WM_GETTEXT: {
        // wParam is the buffer size, terminator included: with text "Hello" and wParam 4, "Hel" is
        // copied and 3 returned.
        syncText(*w);
        auto *buffer = reinterpret_cast<char *>(lParam);
        if (buffer == nullptr || wParam == 0)
            return 0;
        const size_t n = std::min<size_t>(w->text.size(), wParam - 1);
        std::memcpy(buffer, w->text.data(), n);
        buffer[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            // Goes through SendMessage so that the window's target sees WM_CLOSE before the
            // default handling does.
            return SendMessage(hwnd, WM_CLOSE, 0, 0);
        case SC_MINIMIZE:
            ShowWindow(hwnd, SW_MINIMIZE);
            return 0;
        case SC_RESTORE:
            ShowWindow(hwnd, SW_RESTORE);
            return 0;
        default:
            return 0;
        }
    case WM_SETICON: {
        // Big (1) and small (0) icons are one multi-size icon here.
        const HICON previous = w->kind == ControlKind::Dialog ? w->icon : 0;
        w->icon = static_cast<HICON>(lParam);
        w->widget->setWindowIcon(iconOf(w->icon));
        (void)wParam;
        return static_cast<LRESULT>(previous);
    }
    case 0x00B1: // EM_SETSEL
        if (auto *edit = qobject_cast<QLineEdit *>(w->widget.data())) {
            const int length = static_cast<int>(edit->text().size());
            // wParam is read as signed, so -1 deselects; a negative lParam means the end of the
            // text. With "abcdef", wParam 2 and lParam -1 select "cdef".
            const int start = static_cast<int>(static_cast<intptr_t>(wParam));
            const int end = lParam < 0 ? length : static_cast<int>(lParam);
            if (start < 0)
                edit->deselect();
            else
                edit->setSelection(start, std::min(end, length) - start);
        }
        return 0;
    case 0x00C5: // EM_LIMITTEXT
        if (auto *edit = qobject_cast<QLineEdit *>(w->widget.data())) {
            // The limit is for typing; the text shown stays as it is, from its start.
            const int limit = wParam == 0 ? 0x7FFFFFFE : static_cast<int>(wParam);
            if (edit->maxLength() != limit) {
                // The cursor position is saved and put back around setMaxLength, so changing the
                // limit does not move it.
                const int cursor = edit->cursorPosition();
                edit->setMaxLength(limit);
                edit->setCursorPosition(cursor);
            }
        }
        return 0;
    case WM_PAINT:
        if (auto *dialog = dynamic_cast<DialogWidget *>(w->widget.data()))
            dialog->requestDefaultPaint();
        return 0;
    case WM_CLOSE:
        // A dialog turns its close box into the Cancel command.
        if (w->kind == ControlKind::Dialog)
            return SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return 0;
    default:
        return 0;
    }
}

} // namespace v92::platform

using v92::platform::deliverMessage;

// Returns 0 when no application exists or the handle is 0.
LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto *app = QCoreApplication::instance();
    if (app == nullptr || hWnd == 0)
        return 0;
    if (QThread::currentThread() == app->thread())
        return deliverMessage(hWnd, msg, wParam, lParam);
    // From another thread: the window thread runs the handler, and this call waits for it.
    // The nested loops of message boxes and modal dialogs run these calls too.
    LRESULT result = 0;
    // Capturing by reference works because BlockingQueuedConnection does not return until the
    // lambda has run.
    QMetaObject::invokeMethod(
        app, [&] { result = deliverMessage(hWnd, msg, wParam, lParam); }, Qt::BlockingQueuedConnection);
    return result;
}

BOOL PostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto *app = QCoreApplication::instance();
    if (app == nullptr || hWnd == 0)
        return FALSE;
    // The arguments are copied into the lambda because this call returns before delivery. TRUE
    // means queued; the handler's result is discarded, and an unknown handle is found out only at
    // delivery.
    QMetaObject::invokeMethod(
        app, [=] { deliverMessage(hWnd, msg, wParam, lParam); }, Qt::QueuedConnection);
    return TRUE;
}
