// The window calls of the API on the layer's widgets.
#include "control_kind.h"
#include "gdi.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>

namespace v92::platform {
namespace {

// The window SetForegroundWindow last brought forward; ShowWindow clears it when that window is
// hidden.
HWND g_foreground = 0;

// Codes not named below (SW_SHOW, SW_SHOWNA and the like) all just show the widget.
void applyShow(Window &w, int nCmdShow)
{
    QWidget *widget = w.widget;
    switch (nCmdShow) {
    case SW_HIDE:
        widget->hide();
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        widget->showMinimized();
        break;
    case SW_RESTORE:
        if (widget->isMinimized())
            widget->showNormal();
        else
            widget->show();
        break;
    case SW_SHOWNORMAL:
        // Only a top-level window has a normal state to return to; a child is simply shown.
        if (widget->isWindow())
            widget->showNormal();
        else
            widget->show();
        break;
    default:
        widget->show();
        break;
    }
    // WS_VISIBLE mirrors the window's visibility, as on Windows.
    if (nCmdShow == SW_HIDE)
        w.style &= ~WS_VISIBLE;
    else
        w.style |= WS_VISIBLE;
}

} // namespace
} // namespace v92::platform

using v92::platform::findWindow;

BOOL ShowWindow(HWND hWnd, int nCmdShow)
{
    auto *w = findWindow(hWnd);
    if (w == nullptr)
        return FALSE;
    // The result is the visibility the style recorded before this call, not what Qt reports.
    const BOOL wasVisible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
    v92::platform::applyShow(*w, nCmdShow);
    if (nCmdShow == SW_HIDE && v92::platform::g_foreground == hWnd)
        v92::platform::g_foreground = 0;
    return wasVisible;
}

BOOL IsWindow(HWND hWnd) { return findWindow(hWnd) != nullptr ? TRUE : FALSE; }

BOOL IsWindowVisible(HWND hWnd)
{
    auto *w = findWindow(hWnd);
    return (w != nullptr && (w->style & WS_VISIBLE)) ? TRUE : FALSE;
}

BOOL IsIconic(HWND hWnd)
{
    auto *w = findWindow(hWnd);
    return (w != nullptr && w->widget->isMinimized()) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hWnd, BOOL bEnable)
{
    auto *w = findWindow(hWnd);
    if (w == nullptr)
        return FALSE;
    const BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
    if (bEnable)
        w->style &= ~WS_DISABLED;
    else
        w->style |= WS_DISABLED;
    w->widget->setEnabled(bEnable != FALSE);
    // An edit shows its text whole for typing, fitted when it cannot be typed into.
    if (static_cast<bool>(wasDisabled) == (bEnable != FALSE) && w->kind != nullptr && w->kind->readText != nullptr)
        w->kind->showText(*w);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hWnd)
{
    auto *w = findWindow(hWnd);
    return (w != nullptr && !(w->style & WS_DISABLED)) ? TRUE : FALSE;
}

BOOL SetWindowTextA(HWND hWnd, LPCSTR text)
{
    // Goes through WM_SETTEXT so the window procedure sees the change and the record's text is
    // kept in one place.
    return static_cast<BOOL>(SendMessage(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextA(HWND hWnd, LPSTR buffer, int maxCount)
{
    // With no room at all nothing is sent and the buffer is left untouched.
    if (maxCount <= 0)
        return 0;
    return static_cast<int>(
        SendMessage(hWnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND hWnd) { return static_cast<int>(SendMessage(hWnd, WM_GETTEXTLENGTH, 0, 0)); }

HWND GetDlgItem(HWND hDlg, int nID)
{
    auto *dialog = findWindow(hDlg);
    // An ID of -1 is never matched; only the dialog's direct children are searched.
    if (dialog == nullptr || nID == -1)
        return 0;
    for (HWND child : dialog->children)
        if (auto *w = findWindow(child); w != nullptr && w->ctrlId == nID)
            return child;
    return 0;
}

int GetDlgCtrlID(HWND hWnd)
{
    auto *w = findWindow(hWnd);
    return w != nullptr ? w->ctrlId : 0;
}

HWND GetParent(HWND hWnd)
{
    auto *w = findWindow(hWnd);
    return w != nullptr ? w->parent : 0;
}

HWND GetFocus()
{
    if (QWidget *focus = QApplication::focusWidget())
        return v92::platform::windowOf(focus);
    // Without an active window (the window system may not have activated it yet), the focus is
    // the one the newest shown dialog keeps for its controls.
    HWND newest = 0;
    // topLevelWindows is in creation order, so this keeps the visible dialog made last.
    for (HWND h : v92::platform::topLevelWindows())
        if (auto *w = findWindow(h); w != nullptr && w->widget->isVisible())
            newest = h;
    if (auto *w = findWindow(newest))
        if (QWidget *focus = w->widget->focusWidget())
            return v92::platform::windowOf(focus);
    return 0;
}

HWND SetFocus(HWND hWnd)
{
    // The previous focus is read before anything changes, as the result.
    const HWND previous = GetFocus();
    // As on Windows, focusing a control activates its window.
    if (auto *w = findWindow(hWnd)) {
        // Only a visible window is activated; an invisible one just gets the focus set for later.
        if (w->widget->isVisible())
            w->widget->window()->activateWindow();
        w->widget->setFocus(Qt::OtherFocusReason);
    }
    return previous;
}

BOOL SetForegroundWindow(HWND hWnd)
{
    auto *w = findWindow(hWnd);
    if (w == nullptr)
        return FALSE;
    // Without a window system (offscreen) there is no stacking order to change.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        w->widget->raise();
    w->widget->activateWindow();
    // Where the desktop does not let a program come forward by itself (focus-stealing prevention,
    // Wayland), the window asks for attention instead: its taskbar entry is flagged until the
    // user comes to it, as the shell flashes a window's taskbar button.
    QApplication::alert(w->widget->window());
    // Recorded even where the desktop refused to activate the window, so GetForegroundWindow
    // reports what the program asked for.
    v92::platform::g_foreground = hWnd;
    return TRUE;
}

HWND GetForegroundWindow() { return v92::platform::g_foreground; }

LONG GetWindowLongStyle(HWND hWnd)
{
    auto *w = findWindow(hWnd);
    return w != nullptr ? static_cast<LONG>(w->style) : 0;
}

BOOL GetClientRect(HWND hWnd, RECT *rect)
{
    auto *w = findWindow(hWnd);
    if (w == nullptr || rect == nullptr)
        return FALSE;
    // The origin is always 0,0; only the width and height of the client area are taken.
    const QRect area = v92::platform::clientArea(*w);
    *rect = {0, 0, area.width(), area.height()};
    return TRUE;
}

BOOL GetWindowRect(HWND hWnd, RECT *rect)
{
    auto *w = findWindow(hWnd);
    if (w == nullptr || rect == nullptr)
        return FALSE;
    QWidget *widget = w->widget;
    // A top-level window reports its frame, decoration included, in screen coordinates; a child's
    // own rectangle is mapped to the screen.
    const QPoint topLeft = widget->isWindow() ? widget->frameGeometry().topLeft() : widget->mapToGlobal(QPoint(0, 0));
    const QSize size = widget->isWindow() ? widget->frameGeometry().size() : widget->size();
    *rect = {topLeft.x(), topLeft.y(), topLeft.x() + size.width(), topLeft.y() + size.height()};
    return TRUE;
}

BOOL MoveWindow(HWND hWnd, int x, int y, int nWidth, int nHeight, BOOL)
{
    auto *w = findWindow(hWnd);
    if (w == nullptr)
        return FALSE;
    QWidget *widget = w->widget;
    // A top-level window is moved and resized in two calls; a child is placed within its parent
    // with one setGeometry.
    if (widget->isWindow()) {
        widget->move(x, y);
        widget->resize(nWidth, nHeight);
    } else {
        widget->setGeometry(x, y, nWidth, nHeight);
    }
    return TRUE;
}

BOOL ScreenToClient(HWND hWnd, POINT *lpPoint)
{
    auto *w = findWindow(hWnd);
    if (w == nullptr || lpPoint == nullptr)
        return FALSE;
    // The point is mapped into the client widget, so for a dialog with a menu bar it is relative
    // to the area below the bar.
    const QPoint local = w->client->mapFromGlobal(QPoint(lpPoint->x, lpPoint->y));
    *lpPoint = {local.x(), local.y()};
    return TRUE;
}

BOOL MapDialogRect(HWND hDlg, RECT *lpRect)
{
    auto *w = findWindow(hDlg);
    // A base unit of 0 means the window has no dialog units to convert from.
    if (w == nullptr || lpRect == nullptr || w->baseUnitX == 0)
        return FALSE;
    // A horizontal dialog unit is a quarter of baseUnitX and a vertical one an eighth of
    // baseUnitY, with integer division truncating: with units 8 and 16, left 10 becomes 10*8/4 =
    // 20 and top 10 becomes 10*16/8 = 20.
    lpRect->left = lpRect->left * w->baseUnitX / 4;
    lpRect->right = lpRect->right * w->baseUnitX / 4;
    lpRect->top = lpRect->top * w->baseUnitY / 8;
    lpRect->bottom = lpRect->bottom * w->baseUnitY / 8;
    return TRUE;
}
