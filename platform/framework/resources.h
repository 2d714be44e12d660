// Resources addressed by number: dialog templates, menus, string tables and pictures. A
// program describes its own in its res/ folder and registers them at start-up.
#pragma once

#include "winuser.h"

#include <initializer_list>
#include <string>
#include <vector>

// Control styles that matter to the templates.
constexpr DWORD BS_PUSHBUTTON = 0x0000;
constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD ES_NUMBER = 0x2000;
constexpr DWORD SS_LEFT = 0x0000;
constexpr DWORD SS_CENTER = 0x0001;
constexpr DWORD SS_ICON = 0x0003;
constexpr DWORD SS_BLACKFRAME = 0x0007;
constexpr DWORD SS_BITMAP = 0x000E;
constexpr DWORD SS_NOPREFIX = 0x0080;
constexpr DWORD UDS_SETBUDDYINT = 0x0002;
constexpr DWORD UDS_ALIGNRIGHT = 0x0004;
constexpr DWORD UDS_AUTOBUDDY = 0x0010;
constexpr DWORD UDS_ARROWKEYS = 0x0020;
constexpr DWORD UDS_NOTHOUSANDS = 0x0080;
constexpr DWORD DS_ABSALIGN = 0x01;
constexpr DWORD DS_SYSMODAL = 0x02;
constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD DS_CENTER = 0x0800;

enum class ControlClass { Button, Edit, Static, UpDown };

struct ControlTemplate {
    ControlTemplate(int id_, ControlClass cls_, std::string text_, int x_, int y_, int cx_, int cy_, DWORD style_,
        DWORD exStyle_ = 0, int imageId_ = 0)
        : id(id_), cls(cls_), text(std::move(text_)), x(x_), y(y_), cx(cx_), cy(cy_), style(style_), exStyle(exStyle_),
          imageId(imageId_)
    {
    }
    int id; // -1: a control without an id
    ControlClass cls;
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
    std::string font;
    int pointSize;
    DWORD style;
    DWORD exStyle;
    int menuId; // 0: none
    std::vector<ControlTemplate> controls;
};

// A menu: items in order; a pop-up holds items of its own.
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MF_BYPOSITION = 0x0400;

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
