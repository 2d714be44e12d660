// CConsoleApp: finds the modem and opens one ordinary handle with the event callback, arms the port
// event, and runs the two-page property sheet until the user closes it. A modem failure is reported
// and the sheet is shown all the same.
#pragma once

#include "afxwin.h"
#include "lorvex.h"

class CQuickConnectPage;

class CConsoleApp : public CWinApp {
public:
    CConsoleApp() = default;

    MODEM_HANDLE m_hModem = 0;
    MODEM_TRAP_RECORD m_trap109{};

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CConsoleApp theApp;

// The Quick Connect page, for the event callback: set once both pages are in the sheet.
extern CQuickConnectPage *g_pQuickConnectPage;

// The callback given to ModemOpen: a port-open event tells the Quick Connect page.
void ModemEventCallback(uint32_t context, uint32_t eventCode, const MODEM_EVENT_RECORD *record);
