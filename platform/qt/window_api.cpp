// The window calls of the API on the layer's widgets.
#include "window_table.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>

#include <cstring>

namespace v92::platform {
namespace {

HWND g_foreground = 0;

// A static control shows "&x" as an underlined x and "&&" as "&" unless it asks for no
// prefix; a label here shows the text as it would read.
QString staticDisplayText(const std::string &text, DWORD style)
{
    constexpr DWORD SS_NOPREFIX = 0x80;
    QString in = QString::fromLocal8Bit(text.c_str());
    if (style & SS_NOPREFIX)
        return in;
    QString out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '&' && i + 1 < in.size())
            ++i;
        out += in[i];
    }
    return out;
}

} // namespace

void applyText(Window &w)
{
    QWidget *widget = w.widget;
    if (widget == nullptr)
        return;
    const QString text = QString::fromLocal8Bit(w.text.c_str());
    if (w.kind == ControlKind::Dialog) {
        widget->setWindowTitle(text);
    } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        button->setText(text);
        button->setAccessibleName(staticDisplayText(w.text, 0));
    } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        edit->setText(text);
        edit->setCursorPosition(0); // a new text shows from its start, as an edit does
    } else if (auto *label = qobject_cast<QLabel *>(widget)) {
        if (label->pixmap().isNull())
            label->setText(staticDisplayText(w.text, w.style));
        label->setAccessibleName(label->text());
    }
}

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
        widget->showNormal();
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

void syncText(Window &w)
{
    if (w.kind == ControlKind::Edit)
        if (auto *edit = qobject_cast<QLineEdit *>(w.widget.data()))
            w.text = edit->text().toLocal8Bit().toStdString();
}

} // namespace v92::platform

using v92::platform::findWindow;

BOOL ShowWindow(HWND hWnd, int nCmdShow)
{
    auto *w = findWindow(hWnd);
    if (w == nullptr)
        return FALSE;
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
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hWnd)
{
    auto *w = findWindow(hWnd);
    return (w != nullptr && !(w->style & WS_DISABLED)) ? TRUE : FALSE;
}

BOOL SetWindowTextA(HWND hWnd, LPCSTR text)
{
    return static_cast<BOOL>(SendMessage(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextA(HWND hWnd, LPSTR buffer, int maxCount)
{
    if (maxCount <= 0)
        return 0;
    return static_cast<int>(
        SendMessage(hWnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND hWnd)
{
    auto *w = findWindow(hWnd);
    if (w == nullptr)
        return 0;
    v92::platform::syncText(*w);
    return static_cast<int>(w->text.size());
}

HWND GetDlgItem(HWND hDlg, int nID)
{
    for (HWND child : v92::platform::childWindows(hDlg)) {
        auto *w = findWindow(child);
        if (w != nullptr && w->ctrlId == nID && nID != -1)
            return child;
    }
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
        return v92::platform::findHandle(focus);
    // Without an active window (the window system may not have activated it yet), the
    // focus is the one the newest shown dialog keeps for its controls.
    HWND newest = 0;
    for (HWND h : v92::platform::dialogWindows())
        if (auto *w = findWindow(h); w != nullptr && w->widget->isVisible())
            newest = h;
    if (auto *w = findWindow(newest))
        if (QWidget *focus = w->widget->focusWidget())
            return v92::platform::findHandle(focus);
    return 0;
}

HWND SetFocus(HWND hWnd)
{
    const HWND previous = GetFocus();
    // As on Windows, focusing a control activates its window.
    if (auto *w = findWindow(hWnd)) {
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
    *rect = {0, 0, w->widget->width(), w->widget->height()};
    return TRUE;
}

BOOL GetWindowRect(HWND hWnd, RECT *rect)
{
    auto *w = findWindow(hWnd);
    if (w == nullptr || rect == nullptr)
        return FALSE;
    QWidget *widget = w->widget;
    const QPoint topLeft = widget->isWindow() ? widget->frameGeometry().topLeft() : widget->mapToGlobal(QPoint(0, 0));
    const QSize size = widget->isWindow() ? widget->frameGeometry().size() : widget->size();
    *rect = {topLeft.x(), topLeft.y(), topLeft.x() + size.width(), topLeft.y() + size.height()};
    return TRUE;
}
