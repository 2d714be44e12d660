// Resources addressed by number: dialog templates, menus, string tables and pictures. A program
// describes its own in its res/ folder, as a resource script would, and registers them at start-up.
#pragma once

#include "winuser.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// Window classes of the controls a template can hold (commctrl.h names the common controls').
constexpr const char *WC_BUTTON = "Button";
constexpr const char *WC_EDIT = "Edit";
constexpr const char *WC_STATIC = "Static";

struct ControlTemplate {
    ControlTemplate(int id_, std::string cls_, std::string text_, int x_, int y_, int cx_, int cy_, DWORD style_,
        DWORD exStyle_ = 0, int imageId_ = 0)
        : id(id_), cls(std::move(cls_)), text(std::move(text_)), x(x_), y(y_), cx(cx_), cy(cy_), style(style_),
          exStyle(exStyle_), imageId(imageId_)
    {
    }
    int id;          // -1: a control without an id
    std::string cls; // its window class
    std::string text;
    int x, y, cx, cy; // dialog units
    DWORD style;
    DWORD exStyle;
    int imageId; // picture of a bitmap or icon static
};

struct DialogTemplate {
    int id;
    int x, y, cx, cy; // dialog units
    std::string caption;
    std::string font; // the face and point size the dialog's text and dialog units are measured in
    int pointSize;
    DWORD style; // WS_CHILD: a dialog inside another window, as a property page
    DWORD exStyle;
    int menuId; // 0: none
    std::vector<ControlTemplate> controls;
};

// A menu: items in order; a pop-up holds items of its own.
struct MenuTemplate {
    MenuTemplate(std::string text_ = {}, UINT id_ = 0, UINT flags_ = MF_STRING, std::vector<MenuTemplate> items_ = {})
        : text(std::move(text_)), id(id_), flags(flags_), items(std::move(items_))
    {
    }
    std::string text;
    UINT id; // command; 0 for pop-ups and separators
    UINT flags;
    std::vector<MenuTemplate> items;
};

// Pictures are SVG drawings of our own, rendered at the size the resource asks for.
struct ImageResource {
    int id;
    std::string svg;
    int width, height; // the picture's natural size in pixels
};

namespace v92::platform {
void registerDialog(DialogTemplate dialog);
void registerMenu(int id, MenuTemplate menu);
void registerStrings(std::initializer_list<std::pair<UINT, const char *>> strings);
void registerImage(ImageResource image);

const DialogTemplate *findDialog(int id);
const MenuTemplate *findMenu(int id);
const char *findString(UINT id);
const ImageResource *findImage(int id);

// Registers a program's resources during static initialisation.
struct ResourceRegistration {
    explicit ResourceRegistration(void (*registerAll)()) { registerAll(); }
};
} // namespace v92::platform
