// Desktop notices: a window that needs its user now says so through the desktop's notification
// service too, where a window alone may go unseen (behind other windows, on another workspace, on a
// desktop that will not bring a program's window forward by itself).
#pragma once

#include "wintypes.h"

// A window's notice. Its actions are buttons of the window, offered by their captions (without
// the mnemonic '&') while they are enabled; choosing one in the notice clicks that button: the
// window gets the WM_COMMAND the button sends. The notice follows its buttons: when one is enabled
// or disabled, the notice is replaced with the new set.
struct DESKTOPNOTICEA {
    HWND hWnd;
    LPCSTR pszSummary;
    LPCSTR pszBody;
    // Ask the desktop to sound the notice; FALSE where the program makes its own sound.
    BOOL bSound;
    const int *pButtonIds;
    UINT cButtons;
};

// Shows the window's notice, replacing the one it showed before (one notice per window), marked
// urgent, with the program's icon and its desktop entry (where the user can turn its notices off).
// Without a notification service nothing shows and nothing else changes; a service that offers no
// actions shows the text alone. FALSE when the notice is malformed or the window is unknown.
BOOL ShowDesktopNoticeA(const DESKTOPNOTICEA *pNotice);
// Takes the window's notice off the desktop, if it shows one.
BOOL WithdrawDesktopNotice(HWND hWnd);
