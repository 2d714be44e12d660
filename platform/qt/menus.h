// The layer's menus: a model per handle, shown as a Qt menu bar or pop-up when needed.
#pragma once

#include "wintypes.h"

#include <string>
#include <vector>

class QMenu;
class QMenuBar;

namespace v92::platform {

struct MenuItem {
    std::string text;
    unsigned id = 0;
    unsigned flags = 0; // MF_ flags: MF_CHECKED, MF_GRAYED, MF_SEPARATOR, MF_POPUP
    HMENU sub = 0;
};

struct Menu {
    std::vector<MenuItem> items;
};

Menu *findMenu(HMENU hMenu);
// Fills a Qt menu from the model; choosing an item sends WM_COMMAND with its id to `owner`.
void fillQMenu(QMenu *qmenu, HMENU hMenu, HWND owner);
// Rebuilds the window's menu bar from its menu.
void fillMenuBar(QMenuBar *bar, HMENU hMenu, HWND owner);
// Opens the window's system menu at its top-left corner (Alt+Space); a choice arrives as
// WM_SYSCOMMAND.
void openSystemMenu(HWND hwnd);

} // namespace v92::platform
