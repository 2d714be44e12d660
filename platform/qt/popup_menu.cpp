// Pop-up menus at the cursor, the cursor position, and the window's system menu.
#include "menus.h"
#include "resources.h"
#include "seams.h"
#include "window_table.h"

#include <QCursor>
#include <QMenu>

#include <map>
#include <optional>

namespace v92::platform {

HMENU menuOfWindow(HWND hwnd);

namespace {

testing::PopupMenuResponder &popupResponder()
{
    static testing::PopupMenuResponder r;
    return r;
}

std::optional<std::pair<int, int>> &cursorOverride()
{
    static std::optional<std::pair<int, int>> p;
    return p;
}

std::map<HWND, HMENU> &systemMenus()
{
    static std::map<HWND, HMENU> m;
    return m;
}

void collect(HMENU hMenu, std::vector<std::string> &out)
{
    if (Menu *m = findMenu(hMenu))
        for (const auto &item : m->items)
            out.push_back((item.flags & MF_SEPARATOR) ? "-" : item.text);
}

// Shows the menu and returns the chosen command, 0 when dismissed.
UINT choose(HMENU hMenu, int x, int y, HWND owner, UINT flags)
{
    if (popupResponder()) {
        testing::PopupMenuCall call;
        collect(hMenu, call.items);
        call.x = x;
        call.y = y;
        call.owner = owner;
        call.flags = flags;
        return popupResponder()(call);
    }
    QMenu menu;
    fillQMenu(&menu, hMenu, 0); // commands come back from exec, not as messages
    UINT chosen = 0;
    // Left-aligned at the point, top at the point: Qt's default placement.
    if (QAction *action = menu.exec(QPoint(x, y)))
        chosen = action->objectName().toUInt();
    return chosen;
}

} // namespace

// The system menu of a window with the system-menu style, as Windows gives a dialog.
HMENU systemMenuOf(HWND hwnd, bool create)
{
    auto it = systemMenus().find(hwnd);
    if (it != systemMenus().end())
        return it->second;
    Window *w = findWindow(hwnd);
    if (!create || w == nullptr || !(w->style & WS_SYSMENU))
        return 0;
    static const int registered = [] {
        registerMenu(-1,
            {"", 0, MF_STRING,
                {
                    {"&Restore", SC_RESTORE},
                    {"&Move", 0xF010},
                    {"Mi&nimize", SC_MINIMIZE},
                    {"", 0, MF_SEPARATOR},
                    {"&Close\tAlt+F4", SC_CLOSE},
                }});
        return 0;
    }();
    (void)registered;
    const HMENU h = LoadMenuA(0, static_cast<UINT>(-1));
    systemMenus()[hwnd] = h;
    return h;
}

void dropSystemMenu(HWND hwnd)
{
    auto it = systemMenus().find(hwnd);
    if (it != systemMenus().end()) {
        DestroyMenu(it->second);
        systemMenus().erase(it);
    }
}

// Opens the window's system menu at its top-left corner (Alt+Space); a choice arrives as
// WM_SYSCOMMAND.
void openSystemMenu(HWND hwnd)
{
    const HMENU h = systemMenuOf(hwnd, true);
    RECT r{};
    if (h == 0 || !GetWindowRect(hwnd, &r))
        return;
    if (const UINT id = choose(h, r.left, r.top, hwnd, 0))
        PostMessage(hwnd, WM_SYSCOMMAND, id, 0);
}

} // namespace v92::platform

HMENU GetSystemMenu(HWND hWnd, BOOL bRevert)
{
    if (bRevert) {
        v92::platform::dropSystemMenu(hWnd);
        return 0;
    }
    return v92::platform::systemMenuOf(hWnd, true);
}

BOOL TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int, HWND hWnd, const RECT *)
{
    if (v92::platform::findMenu(hMenu) == nullptr || !IsWindow(hWnd))
        return FALSE;
    if (const UINT id = v92::platform::choose(hMenu, x, y, hWnd, uFlags))
        PostMessage(hWnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
    return TRUE;
}

BOOL GetCursorPos(POINT *lpPoint)
{
    if (lpPoint == nullptr)
        return FALSE;
    if (auto &p = v92::platform::cursorOverride()) {
        *lpPoint = {p->first, p->second};
        return TRUE;
    }
    const QPoint p = QCursor::pos();
    *lpPoint = {p.x(), p.y()};
    return TRUE;
}

namespace v92::platform::testing {
void setPopupMenuResponder(PopupMenuResponder r) { popupResponder() = std::move(r); }
void setCursorPos(std::optional<std::pair<int, int>> pos) { cursorOverride() = pos; }
} // namespace v92::platform::testing
