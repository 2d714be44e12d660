// The bridge from modem events to the main window's messages.
#pragma once

#include "lorvex.h"
#include "wintypes.h"

// Points at the window-handle member of the running main dialog; set once before any trap
// is armed, read by the callback to address its messages.
extern HWND *g_phMainWnd;

// Runs on a thread of the modem library. It only sends a message, synchronously: it returns
// after the window's thread has handled it, so all controller state stays on that thread.
void ModemEventCallback(uint32_t context, uint32_t eventCode, const MODEM_EVENT_RECORD *record);
