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

    const uint32_t modemId = ModemEnum();
    if (modemId == 0) {
        AfxMessageBox("No Modem Installed or Not compatible version available");
        return FALSE;
    }
    m_hModem = ModemOpen(modemId, ModemEventCallback);
    if (m_hModem == 0) {
        AfxMessageBox("Unable to open modem");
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
    return FALSE;
}
