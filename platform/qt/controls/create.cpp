// Controls made by class name, from dialog templates and CreateWindowExA alike.
#include "control_kind.h"

namespace v92::platform {

HWND createControl(const ControlKind &kind, const ControlCreate &c, HWND parent)
{
    Window *p = findWindow(parent);
    if (kind.create == nullptr || p == nullptr || p->client.isNull())
        return 0;
    QWidget *widget = kind.create(c, p->client);
    widget->setObjectName(c.id != -1 ? QString::number(c.id) : QString());
    widget->setGeometry(c.rect);
    widget->setMouseTracking(true); // tooltips follow the pointer over every control
    // Visibility follows the parent here: a template's controls are all visible.
    Window &w = registerWindow(widget, parent, c.id, &kind, c.style | WS_VISIBLE, c.exStyle);
    w.font = p->font;
    w.dialogFont = p->font;
    widget->setFont(w.font);
    w.text = c.text;
    if (kind.showText != nullptr)
        kind.showText(w);
    if (c.style & WS_DISABLED)
        widget->setEnabled(false);
    if (!(c.style & WS_TABSTOP))
        widget->setFocusPolicy(
            widget->focusPolicy() == Qt::StrongFocus && kind.readText != nullptr ? Qt::ClickFocus : Qt::NoFocus);
    return w.hwnd;
}

} // namespace v92::platform

HWND CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int x, int y, int nWidth,
    int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE, void *)
{
    using namespace v92::platform;
    const ControlKind *kind = lpClassName != nullptr ? findControlKind(lpClassName) : nullptr;
    if (kind == nullptr)
        return 0;
    ControlCreate c;
    c.id = static_cast<int>(hMenu); // a child's id travels where a pop-up's menu would
    c.text = lpWindowName != nullptr ? lpWindowName : "";
    c.style = dwStyle;
    c.exStyle = dwExStyle;
    c.rect = QRect(x, y, nWidth, nHeight);
    const HWND h = createControl(*kind, c, hWndParent);
    // Only a child is visible with its parent; a pop-up made without WS_VISIBLE stays hidden.
    if (Window *w = findWindow(h); w != nullptr && !(dwStyle & (WS_CHILD | WS_VISIBLE)))
        w->style &= ~WS_VISIBLE;
    return h;
}
