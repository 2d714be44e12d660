// CHoldCallApp: finds and opens the modem, runs the main window for the whole run, closes
// the modem when the window has ended.
#pragma once

#include "afxwin.h"
#include "lorvex.h"
#include "winbase.h"

class CHoldCallApp : public CWinApp {
public:
    CHoldCallApp() = default;

    MODEM_HANDLE m_hModem = 0;
    // Held for the whole run: one vek per user and display.
    HANDLE m_hInstanceMutex = 0;

    BOOL InitInstance() override;

private:
    void ReleaseInstance();

public:
    DECLARE_MESSAGE_MAP()
};

extern CHoldCallApp theApp;
