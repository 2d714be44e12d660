// Pop-up menus at the cursor, the cursor position, and the window's system menu.
#include "dismissal.h"
#include "end_request.h"
#include "menus.h"
#include "resources.h"
#include "seams.h"
#include "window.h"

#include <QCursor>
#include <QMenu>
#include <utility>

#include <optional>

namespace v92::platform {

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
    if (endRequested())
        return 0; // the program is ending: as if dismissed
    QMenu menu;
    fillQMenu(&menu, hMenu, 0); // commands come back from exec, not as messages
    UINT chosen = 0;
    if (dismissingDialogs())
        scheduleDismissal(&menu);
    // Left-aligned at the point, top at the point: Qt's default placement.
    if (QAction *action = menu.exec(QPoint(x, y)))
        chosen = action->objectName().toUInt();
    return chosen;
}

} // namespace

// The system menu of a window with the system-menu style, as Windows gives a dialog.
HMENU systemMenuOf(HWND hwnd)
{
    Window *w = findWindow(hwnd);
    if (w == nullptr || !(w->style & WS_SYSMENU))
        return 0;
    if (w->systemMenu != 0)
        return w->systemMenu;
    static const int registered = [] {
        registerMenu(-1,
            {"", 0, MF_STRING,
                {
                    {"&Restore", SC_RESTORE},
                    {"&Move", SC_MOVE},
                    {"Mi&nimize", SC_MINIMIZE},
                    {"", 0, MF_SEPARATOR},
                    {"&Close\tAlt+F4", SC_CLOSE},
                }});
        return 0;
    }();
    (void)registered;
    w->systemMenu = LoadMenuA(0, static_cast<UINT>(-1));
    return w->systemMenu;
}

// Opens the window's system menu at its top-left corner (Alt+Space); a choice arrives as
// WM_SYSCOMMAND.
void openSystemMenu(HWND hwnd)
{
    const HMENU h = systemMenuOf(hwnd);
    RECT r{};
    if (h == 0 || !GetWindowRect(hwnd, &r))
        return;
    if (const UINT id = choose(h, r.left, r.top, hwnd, 0))
        PostMessage(hwnd, WM_SYSCOMMAND, id, 0);
}

} // namespace v92::platform

HMENU GetSystemMenu(HWND hWnd, BOOL bRevert)
{
    v92::platform::Window *w = v92::platform::findWindow(hWnd);
    if (bRevert && w != nullptr && w->systemMenu != 0) {
        DestroyMenu(w->systemMenu);
        w->systemMenu = 0;
    }
    return bRevert ? 0 : v92::platform::systemMenuOf(hWnd);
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
PopupMenuResponder setPopupMenuResponder(PopupMenuResponder r) { return std::exchange(popupResponder(), std::move(r)); }
void setCursorPos(std::optional<std::pair<int, int>> pos) { cursorOverride() = pos; }
} // namespace v92::platform::testing
