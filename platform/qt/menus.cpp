/*
 * Menus are kept as a model of items under numeric handles, built from resource templates or grown
 * by AppendMenuA, and mirrored into Qt menu bars and pop-up menus. A pop-up is rebuilt from the
 * model each time it opens, so flag changes show without touching the Qt objects. Choosing an item
 * posts WM_COMMAND with its id to the owner window. Items are found by position in one menu or by
 * command id, searched depth-first through the pop-ups.
 */
#include "menus.h"
#include "resources.h"
#include "window.h"

#include <QMenu>
#include <QMenuBar>

#include <cstring>
#include <map>

namespace v92::platform {
namespace {

struct MenuTable {
    std::map<HMENU, Menu> menus;
    // Handles count up from here and are never reused after DestroyMenu erases one.
    HMENU next = 0x40000;
};

MenuTable &menus()
{
    static MenuTable t;
    return t;
}

HMENU newMenu()
{
    const HMENU h = menus().next++;
    // operator[] makes an empty menu, so findMenu finds the new handle at once.
    menus().menus[h];
    return h;
}

HMENU build(const MenuTemplate &tmpl)
{
    const HMENU h = newMenu();
    for (const auto &item : tmpl.items) {
        MenuItem mi{item.text, item.id, item.flags, 0};
        // An item with children, or flagged as a pop-up, gets its own sub-menu built recursively;
        // MF_POPUP is forced on so GetMenuState reports it.
        if (!item.items.empty() || (item.flags & MF_POPUP)) {
            mi.sub = build(item);
            mi.flags |= MF_POPUP;
        }
        menus().menus[h].items.push_back(mi);
    }
    return h;
}

void destroyTree(HMENU h)
{
    auto it = menus().menus.find(h);
    if (it == menus().menus.end())
        return;
    // The items are copied before the erase destroys the menu that holds them; sub-menus then go
    // recursively, including any pop-up attached by AppendMenuA.
    const auto items = it->second.items;
    menus().menus.erase(it);
    for (const auto &item : items)
        if (item.sub != 0)
            destroyTree(item.sub);
}

// The item a command id names, searched through the pop-ups as Windows does.
MenuItem *findByCommand(HMENU h, UINT id)
{
    Menu *m = findMenu(h);
    if (m == nullptr)
        return nullptr;
    for (auto &item : m->items) {
        // Separators and pop-ups never match; the first match in item order wins, so an id inside
        // an earlier pop-up is found before the same id later at top level.
        if (item.sub == 0 && !(item.flags & MF_SEPARATOR) && item.id == id)
            return &item;
        if (item.sub != 0)
            if (MenuItem *found = findByCommand(item.sub, id))
                return found;
    }
    return nullptr;
}

MenuItem *findItem(HMENU h, UINT idOrPos, UINT flags)
{
    // By position looks only at this menu's own items, never into its pop-ups.
    if (flags & MF_BYPOSITION) {
        Menu *m = findMenu(h);
        if (m == nullptr || idOrPos >= m->items.size())
            return nullptr;
        return &m->items[idOrPos];
    }
    return findByCommand(h, idOrPos);
}

void addActions(QMenu *qmenu, HMENU hMenu, HWND owner)
{
    Menu *m = findMenu(hMenu);
    if (m == nullptr)
        return;
    for (const auto &item : m->items) {
        if (item.flags & MF_SEPARATOR) {
            qmenu->addSeparator();
        } else if (item.sub != 0) {
            QMenu *sub = qmenu->addMenu(QString::fromLocal8Bit(item.text.c_str()));
            fillQMenu(sub, item.sub, owner);
        } else {
            QAction *action = qmenu->addAction(QString::fromLocal8Bit(item.text.c_str()));
            // The id in decimal becomes the action's object name, so the action can be found by
            // it.
            action->setObjectName(QString::number(item.id));
            action->setCheckable((item.flags & MF_CHECKED) != 0);
            action->setChecked((item.flags & MF_CHECKED) != 0);
            action->setEnabled(!(item.flags & MF_GRAYED));
            const UINT id = item.id;
            // Captures owner and id by value; posted with the id in the low word and 0 in the high
            // word.
            QObject::connect(action, &QAction::triggered,
                [owner, id] { PostMessage(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0); });
        }
    }
}

} // namespace

Menu *findMenu(HMENU hMenu)
{
    auto it = menus().menus.find(hMenu);
    return it != menus().menus.end() ? &it->second : nullptr;
}

void fillQMenu(QMenu *qmenu, HMENU hMenu, HWND owner)
{
    // Built from the model each time it opens, so check marks are always current.
    qmenu->clear();
    addActions(qmenu, hMenu, owner);
    // Rebuilding on aboutToShow picks up check and gray changes made through CheckMenuItem or the
    // model since the last opening.
    QObject::connect(qmenu, &QMenu::aboutToShow, qmenu, [qmenu, hMenu, owner] {
        qmenu->clear();
        addActions(qmenu, hMenu, owner);
    });
}

void fillMenuBar(QMenuBar *bar, HMENU hMenu, HWND owner)
{
    // Cleared first, so a new menu replaces the old contents; an unknown handle leaves the bar
    // empty.
    bar->clear();
    Menu *m = findMenu(hMenu);
    if (m == nullptr)
        return;
    for (const auto &item : m->items) {
        if (item.sub != 0) {
            QMenu *sub = bar->addMenu(QString::fromLocal8Bit(item.text.c_str()));
            sub->setObjectName(QString::fromLocal8Bit(item.text.c_str()));
            fillQMenu(sub, item.sub, owner);
        } else if (!(item.flags & MF_SEPARATOR)) {
            QAction *action = bar->addAction(QString::fromLocal8Bit(item.text.c_str()));
            const UINT id = item.id;
            QObject::connect(action, &QAction::triggered,
                [owner, id] { PostMessage(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0); });
        }
    }
}

} // namespace v92::platform

using v92::platform::findMenu;

HMENU LoadMenuA(HINSTANCE, UINT nID)
{
    // This findMenu takes the resource id and returns its template; the handle is built fresh on
    // each load.
    const MenuTemplate *tmpl = v92::platform::findMenu(static_cast<int>(nID));
    return tmpl != nullptr ? v92::platform::build(*tmpl) : 0;
}

BOOL DestroyMenu(HMENU hMenu)
{
    if (findMenu(hMenu) == nullptr)
        return FALSE;
    v92::platform::destroyTree(hMenu);
    return TRUE;
}

HMENU GetMenu(HWND hWnd)
{
    v92::platform::Window *w = v92::platform::findWindow(hWnd);
    return w != nullptr ? w->menu : 0;
}

BOOL SetMenu(HWND hWnd, HMENU hMenu)
{
    v92::platform::Window *w = v92::platform::findWindow(hWnd);
    // Only top-level windows take a menu; the handle is kept even when the widget has no QMenuBar
    // to fill.
    if (w == nullptr || !w->widget->isWindow())
        return FALSE;
    w->menu = hMenu;
    if (auto *bar = w->widget->findChild<QMenuBar *>())
        v92::platform::fillMenuBar(bar, hMenu, hWnd);
    return TRUE;
}

HMENU GetSubMenu(HMENU hMenu, int nPos)
{
    v92::platform::Menu *m = findMenu(hMenu);
    if (m == nullptr || nPos < 0 || static_cast<size_t>(nPos) >= m->items.size())
        return 0;
    return m->items[static_cast<size_t>(nPos)].sub;
}

UINT GetMenuState(HMENU hMenu, UINT uId, UINT uFlags)
{
    v92::platform::MenuItem *item = v92::platform::findItem(hMenu, uId, uFlags);
    if (item == nullptr)
        return static_cast<UINT>(-1);
    // Returns -1 when not found, and only these four flags otherwise.
    return item->flags & (MF_CHECKED | MF_GRAYED | MF_SEPARATOR | MF_POPUP);
}

DWORD CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck)
{
    // uCheck carries both MF_BYPOSITION for the lookup and MF_CHECKED for the new state; the
    // answer is the previous MF_CHECKED bit, or -1.
    v92::platform::MenuItem *item = v92::platform::findItem(hMenu, uIDCheckItem, uCheck);
    if (item == nullptr)
        return static_cast<DWORD>(-1);
    const DWORD previous = item->flags & MF_CHECKED;
    if (uCheck & MF_CHECKED)
        item->flags |= MF_CHECKED;
    else
        item->flags &= ~MF_CHECKED;
    return previous;
}

int GetMenuItemCount(HMENU hMenu)
{
    v92::platform::Menu *m = findMenu(hMenu);
    return m != nullptr ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU hMenu, int nPos)
{
    v92::platform::Menu *m = findMenu(hMenu);
    if (m == nullptr || nPos < 0 || static_cast<size_t>(nPos) >= m->items.size())
        return static_cast<UINT>(-1);
    const auto &item = m->items[static_cast<size_t>(nPos)];
    // A pop-up item gives -1 even though it holds an id.
    return item.sub != 0 ? static_cast<UINT>(-1) : item.id;
}

int GetMenuStringA(HMENU hMenu, UINT uIDItem, LPSTR buffer, int maxCount, UINT flags)
{
    v92::platform::MenuItem *item = v92::platform::findItem(hMenu, uIDItem, flags);
    if (item == nullptr || buffer == nullptr || maxCount <= 0)
        return 0;
    // The text is cut to fit with its terminator: "Exit" with maxCount 3 copies "Ex" and returns
    // 2.
    const size_t n = std::min(item->text.size(), static_cast<size_t>(maxCount - 1));
    std::memcpy(buffer, item->text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

BOOL AppendMenuA(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem)
{
    v92::platform::Menu *m = findMenu(hMenu);
    if (m == nullptr)
        return FALSE;
    v92::platform::MenuItem item;
    item.flags = uFlags;
    // For a pop-up, uIDNewItem is the sub-menu's handle, taken without checking that it exists.
    if (uFlags & MF_POPUP)
        item.sub = static_cast<HMENU>(uIDNewItem);
    else
        item.id = static_cast<UINT>(uIDNewItem);
    if (!(uFlags & MF_SEPARATOR) && lpNewItem != nullptr)
        item.text = lpNewItem;
    // Only the model changes; a filled menu bar shows the item after the next SetMenu, a pop-up on
    // its next opening.
    m->items.push_back(item);
    return TRUE;
}
