// The notification area (tray) of the shell.
#pragma once

#include "wintypes.h"

// The first, 88-byte form of the shell's notification-icon record.
struct NOTIFYICONDATAA {
    DWORD cbSize;
    DWORD hWnd; // HWND
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    DWORD hIcon; // HICON
    CHAR szTip[64];
};
static_assert(sizeof(NOTIFYICONDATAA) == 88, "the first form of the record is 88 bytes");
using PNOTIFYICONDATAA = NOTIFYICONDATAA *;

constexpr DWORD NIM_ADD = 0;
constexpr DWORD NIM_MODIFY = 1;
constexpr DWORD NIM_DELETE = 2;
constexpr UINT NIF_MESSAGE = 0x1;
constexpr UINT NIF_ICON = 0x2;
constexpr UINT NIF_TIP = 0x4;

// Adds, changes or removes an icon of the notification area. Mouse presses on the icon
// reach the record's window as its callback message, with the mouse message in lParam.
// Without a notification area on the desktop, adding fails (FALSE) and nothing shows.
BOOL Shell_NotifyIconA(DWORD dwMessage, PNOTIFYICONDATAA lpData);

// The name of the registered message a window gets when the notification area that showed its
// icon goes away (a panel that crashed or was closed): the icon went with it, and the window may
// add it again (it lands where another area still is) or do without it. The layer's own: the shell
// says nothing when its taskbar goes, only "TaskbarCreated" when one comes (back).
constexpr const char *NOTIFICATION_AREA_GONE = "NotificationAreaGone";
