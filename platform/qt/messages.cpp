// Messages: sending, posting and the default procedure every window falls back on.
#include "broadcast.h"
#include "control_kind.h"
#include "gdi.h"
#include "images.h"
#include "seams.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstring>

namespace {
// The system command is in the high bits; the four low bits are the window manager's own.
constexpr WPARAM SC_COMMAND_MASK = 0xFFF0;

// Showing a text lays the control out, fits the text and repaints it. Programs set their texts
// again and again (data exchange towards the controls, once a second in vek), so a window shows
// its text again only when that text or what its showing depends on (the font, the size, the
// style with the enabled state) changed since it was last shown. An edit the user typed into
// since then is shown again too, which puts its caret back at the start as setting a text does.
bool shownAlready(const v92::platform::Window &w, const char *text)
{
    const auto &shown = w.shown;
    return shown.count > 0 && w.text == text && shown.text == w.text && shown.font == w.font &&
        shown.size == w.widget->size() && shown.style == w.style;
}
} // namespace

using v92::platform::deliverMessage;
using v92::platform::findWindow;

LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto *app = QCoreApplication::instance();
    if (app == nullptr || hWnd == 0)
        return 0;
    if (QThread::currentThread() == app->thread())
        return deliverMessage(hWnd, msg, wParam, lParam);
    // From another thread: the window thread runs the handler, and this call waits for it. The
    // nested loops of message boxes and modal dialogs run these calls too.
    LRESULT result = 0;
    QMetaObject::invokeMethod(
        app, [&] { result = deliverMessage(hWnd, msg, wParam, lParam); }, Qt::BlockingQueuedConnection);
    return result;
}

BOOL PostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (hWnd == HWND_BROADCAST)
        return v92::platform::broadcastMessage(msg, wParam, lParam);
    auto *app = QCoreApplication::instance();
    if (app == nullptr || hWnd == 0)
        return FALSE;
    // Delivered in the window thread's loop; by then the window may be gone, and it is dropped.
    QMetaObject::invokeMethod(
        app, [=] { deliverMessage(hWnd, msg, wParam, lParam); }, Qt::QueuedConnection);
    return TRUE;
}

LRESULT DefWindowProcA(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    using namespace v92::platform;
    Window *w = findWindow(hWnd);
    if (w == nullptr)
        return 0;
    if (w->kind != nullptr && w->kind->proc != nullptr) {
        LRESULT result = 0;
        if (w->kind->proc(*w, msg, wParam, lParam, result))
            return result;
        w = findWindow(hWnd); // the kind's handling may have destroyed it
        if (w == nullptr)
            return 0;
    }
    switch (msg) {
    case WM_SETTEXT: {
        const char *text = lParam != 0 ? reinterpret_cast<const char *>(lParam) : "";
        if (w->kind != nullptr && w->kind->readText != nullptr)
            w->kind->readText(*w); // what the user typed is the text now
        if (shownAlready(*w, text))
            return TRUE;
        w->text = text;
        if (w->kind != nullptr && w->kind->showText != nullptr) {
            w->kind->showText(*w);
            w->shown = {w->text, w->font, w->widget->size(), w->style, w->shown.count + 1};
        }
        return TRUE;
    }
    case WM_GETTEXTLENGTH:
        if (w->kind != nullptr && w->kind->readText != nullptr)
            w->kind->readText(*w);
        return static_cast<LRESULT>(w->text.size());
    case WM_GETTEXT: {
        if (w->kind != nullptr && w->kind->readText != nullptr)
            w->kind->readText(*w);
        auto *buffer = reinterpret_cast<char *>(lParam);
        if (buffer == nullptr || wParam == 0)
            return 0;
        const size_t n = std::min<size_t>(w->text.size(), wParam - 1);
        std::memcpy(buffer, w->text.data(), n);
        buffer[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    case WM_SYSCOMMAND:
        switch (wParam & SC_COMMAND_MASK) {
        case SC_CLOSE:
            return SendMessage(hWnd, WM_CLOSE, 0, 0);
        case SC_MINIMIZE:
            ShowWindow(hWnd, SW_MINIMIZE);
            return 0;
        case SC_RESTORE:
            ShowWindow(hWnd, SW_RESTORE);
            return 0;
        default:
            return 0;
        }
    case WM_SETICON: {
        // Big and small icons are one multi-size icon here.
        const HICON previous = w->icon;
        w->icon = static_cast<HICON>(lParam);
        w->widget->setWindowIcon(iconOf(w->icon));
        return static_cast<LRESULT>(previous);
    }
    case WM_SETFONT: {
        // The window's text is drawn in the font from now on, fitted again; with lParam TRUE at once.
        const GdiObject *font = findObject(static_cast<HGDIOBJ>(wParam));
        w->fontHandle = font != nullptr ? static_cast<HFONT>(wParam) : 0;
        w->font = font != nullptr ? font->font : w->dialogFont;
        if (w->kind != nullptr && w->kind->showText != nullptr)
            w->kind->showText(*w);
        else
            w->widget->setFont(w->font);
        if (lParam != 0)
            w->widget->repaint();
        return 0;
    }
    case WM_GETFONT:
        return static_cast<LRESULT>(w->fontHandle);
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
        // The standard look: the desktop's text colour on its window colour.
        const HDC hdc = static_cast<HDC>(wParam);
        SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(hdc, GetSysColor(COLOR_3DFACE));
        return static_cast<LRESULT>(GetSysColorBrush(COLOR_3DFACE));
    }
    case WM_CLOSE:
        DestroyWindow(hWnd);
        return 0;
    default:
        return 0;
    }
}

namespace v92::platform::testing {
int textShowCount(uint32_t hwnd)
{
    const Window *w = findWindow(hwnd);
    return w != nullptr ? w->shown.count : 0;
}
} // namespace v92::platform::testing
