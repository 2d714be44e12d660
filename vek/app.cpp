#include "app.h"
#include "event_bridge.h"
#include "holdcall_dlg.h"

BEGIN_MESSAGE_MAP(CHoldCallApp, CWinApp)
ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

BOOL CHoldCallApp::InitInstance()
{
    AfxEnableControlContainer();
    Enable3dControlsStatic();

    // One vek per user and display: two would both ring and pop up for the next call. A second
    // start brings the running one's window forward (or says that it runs) and ends before it
    // touches the modem. Where the name cannot be held at all, vek runs as before.
    m_hInstanceMutex = ::CreateMutexA(nullptr, FALSE, "vek");
    if (m_hInstanceMutex != 0 && ::GetLastError() == ERROR_ALREADY_EXISTS) {
        if (!::PostMessage(HWND_BROADCAST, WM_VEK_SHOW_RUNNING, 0, 0))
            AfxMessageBox("vek is already running.", MB_ICONINFORMATION);
        ReleaseInstance();
        return FALSE;
    }

    const uint32_t modemId = ModemEnum();
    if (modemId == 0) {
        AfxMessageBox("No Modem Installed or Not compatible version available");
        ReleaseInstance();
        return FALSE;
    }
    m_hModem = ModemOpen(modemId, ModemEventCallback);
    if (m_hModem == 0) {
        AfxMessageBox("Unable to open modem");
        ReleaseInstance();
        return FALSE;
    }

    {
        CHoldCallDlg dlg(nullptr, m_hModem);
        m_pMainWnd = &dlg;
        g_phMainWnd = &dlg.m_hWnd;
        dlg.DoModal();

        if (m_hModem != 0)
            ModemClose(m_hModem);
        m_pMainWnd = nullptr;
    } // the dialog object goes here
    ReleaseInstance();
    return FALSE;
}

void CHoldCallApp::ReleaseInstance()
{
    if (m_hInstanceMutex != 0)
        ::CloseHandle(m_hInstanceMutex);
    m_hInstanceMutex = 0;
}
