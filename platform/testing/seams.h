// Test seams of the shell, sound, pop-up menus, tooltips and the cursor: tests answer and
// record what a person would see or choose.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace v92::platform::testing {

// Sound: every PlaySoundA call, in order. With a recorder set nothing is played.
struct SoundCall {
    std::string name; // empty for a null name
    uint32_t flags = 0;
};
using SoundRecorder = std::function<void(const SoundCall &)>;
SoundRecorder setSoundRecorder(SoundRecorder recorder); // returns the one it replaced
// The file a name would play with these flags; empty when nothing would.
std::string resolveSound(const std::string &name, uint32_t flags);

// The notification area: a host that tests own, in place of the desktop's (or its absence).
struct TrayIcon {
    uint32_t hwnd;
    uint32_t id;
    uint32_t callbackMessage;
    uint32_t icon;
    std::string tip;
};
// A host appearing (present after absent) is announced to the program's windows, as the desktop
// announces a notification area that comes after the program; a host going (absent after present)
// to the windows with icons, as a notification area that goes away with them is.
void setTrayHostForTests(bool present);
// The desktop's own notification area again (the session bus's StatusNotifierWatcher, an XEmbed tray).
void useDesktopTrayForTests();
std::vector<TrayIcon> trayIcons();
// A mouse press on an icon: its window gets the callback message, as from the shell.
void pressTrayIcon(uint32_t hwnd, uint32_t id, uint32_t mouseMessage);
// What the desktop's notification area reports of a click on an icon (the reasons Qt and the
// StatusNotifierItem host give): the window gets the callback message the shell would send, if any.
enum class TrayActivation { Left, Right, Middle, Double, Unknown };
void activateTrayIcon(uint32_t hwnd, uint32_t id, TrayActivation activation);

// Pop-up menus: the responder sees the items and where the menu opens, and picks a command
// (0 to dismiss it).
struct PopupMenuCall {
    std::vector<std::string> items; // texts, "-" for separators
    int x = 0;
    int y = 0;
    uint32_t owner = 0;
    uint32_t flags = 0;
};
using PopupMenuResponder = std::function<uint32_t(const PopupMenuCall &)>;
PopupMenuResponder setPopupMenuResponder(PopupMenuResponder responder); // returns the one it replaced

// The cursor position GetCursorPos reports while set.
void setCursorPos(std::optional<std::pair<int, int>> pos);

// The text of the tooltip on show, empty when none shows.
std::string shownTooltipText();

// The open-file dialog: the responder sees what the program asked for and answers with a
// chosen path, or nothing for Cancel.
struct FileDialogCall {
    uint32_t owner = 0;
    std::string initialFileName;
    std::string filter;
    uint32_t flags = 0;
};
using FileDialogResponder = std::function<std::optional<std::string>(const FileDialogCall &)>;
FileDialogResponder setFileDialogResponder(FileDialogResponder responder); // returns the one it replaced
// The folder the open-file dialog opens in for an initial file name.
std::string fileDialogStartFolder(const std::string &initialFileName);
// The folder the program counts as its own (where it lies, and what its prefix is): a test's
// folder in its place, so nothing is made beside the real program; empty for the real one again.
std::string setProgramFolderForTests(std::string folder); // returns the one it replaced

// The desktop's opener of addresses (help pages): the opener sees each address and says whether
// something opened it.
using UrlOpener = std::function<bool(const std::string &address)>;
UrlOpener setUrlOpener(UrlOpener opener); // returns the one it replaced

} // namespace v92::platform::testing

namespace v92::platform::testing {
// Keys (the API's virtual keys), clicks and the close box as a person uses them on a window.
void pressKey(uint32_t hwnd, int virtualKey, bool alt = false, bool control = false);
// A click of the mouse on a button, through its widget: a hidden or disabled button is not
// clicked, and then this returns false.
bool clickButton(uint32_t hwnd);
void clickCloseBox(uint32_t hwnd);
// Whether the window is a real, shown top-level window with a taskbar entry.
bool hasTaskbarEntry(uint32_t hwnd);
// The control a mouse click at a point of a dialog's client area reaches (0: the dialog itself).
uint32_t controlAt(uint32_t dialog, int x, int y);
// A control's rectangle in its dialog's client area, in pixels: left, top, width, height.
std::vector<int> controlRect(uint32_t hwnd);
// The name assistive technology reads for a control, and the tooltip it shows of itself.
std::string accessibleName(uint32_t hwnd);
std::string ownTooltip(uint32_t hwnd);
// The text a control shows (elided when it could not show it whole) and the pixel size of the
// font it is drawn in.
std::string shownText(uint32_t hwnd);
int shownFontPixelSize(uint32_t hwnd);
// How many pixels the text a control shows runs past the room the control gives it (0: it fits).
int textOverflow(uint32_t hwnd);
// How many windows exist: destroying a window leaves nothing of it behind.
int windowCount();
// How many times setting a window's text (WM_SETTEXT) put it on the widget: a text that did not
// change is not shown again.
int textShowCount(uint32_t hwnd);
// The selected text of an edit.
std::string selectedText(uint32_t hwnd);
// A pixel of what has been drawn into a window through its device context (ARGB).
uint32_t drawnPixel(uint32_t hwnd, int x, int y);
// For a tour with no one at the screen: from now on the window system's own dialogs (pop-up
// menus, the open-file dialog, message boxes) show for real and close themselves after
// `milliseconds`, as if dismissed; the next one is first pictured into `folder` as NAME.png.
void dismissDialogsAfter(int milliseconds, const std::string &folder);
void nameNextDialog(const std::string &name);
// Opens a pop-up of a window's menu bar (by position) as a click on it does.
bool openMenuBarPopup(uint32_t hwnd, int position);
// Saves the window as a person sees it, as a PNG file; false when it cannot.
bool saveWindowImage(uint32_t hwnd, const std::string &path);
// A pixel of the window as a person sees it, rendered with everything on it, at a point of its
// client area (RGB, 0xRRGGBB).
uint32_t shownPixel(uint32_t hwnd, int x, int y);
// The working area of the screen windows open on, in pixels: left, top, width, height.
std::vector<int> screenWorkArea();
// How many pixels of the window's client area, as a person sees it, have this colour (0xRRGGBB).
int shownPixelCount(uint32_t hwnd, uint32_t rgb);
} // namespace v92::platform::testing
