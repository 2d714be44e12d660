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
