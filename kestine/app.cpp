#include "app.h"
#include "lorvex_codes.h"
#include "my_property.h"
#include "quick_connect_page.h"
#include "res/resource.h"
#include "v42_page.h"

using namespace v92::lorvex::code;

CQuickConnectPage *g_pQuickConnectPage = nullptr;

BEGIN_MESSAGE_MAP(CConsoleApp, CWinApp)
ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

BOOL CConsoleApp::InitInstance()
{
    AfxEnableControlContainer();
    g_pQuickConnectPage = nullptr;
    Enable3dControlsStatic();

    const uint32_t modemId = ModemEnum();
    if (modemId == 0)
        AfxMessageBox("No Modem Installed or Not compatible version available");
    m_hModem = ModemOpen(modemId, ModemEventCallback);
    if (m_hModem == 0)
        AfxMessageBox("Unable to open modem");

    {
        CString title;
        title.LoadString(IDS_PRODUCT_TITLE);
        CMyProperty sheet(title, nullptr, 0);
        CV42Page v42Page;
        CQuickConnectPage quickConnectPage;

        sheet.AddPage(&v42Page);
        sheet.AddPage(&quickConnectPage);

        g_pQuickConnectPage = &quickConnectPage;
        quickConnectPage.m_bActive = 0;

        ModemSetTrap(m_hModem, kTrapPort, 1, &m_trap109);

        sheet.DoModal();

        ModemSetTrap(m_hModem, kTrapPort, 0, &m_trap109);
        if (m_hModem != 0)
            ModemClose(m_hModem);
    } // the pages, then the sheet, go here: the reverse of their making
    return FALSE;
}

void ModemEventCallback(uint32_t /*context*/, uint32_t eventCode, const MODEM_EVENT_RECORD *record)
{
    const int32_t data = *record->pData;
    if (eventCode != kTrapPort)
        return;
    // The library's thread never touches the page: it posts the event to the page's window, which
    // exists only from the end of the page's initialisation to its destruction, and the page takes
    // it there (a window that is gone by then drops it).
    const HWND hPage = g_hQuickConnectWnd.load();
    if (hPage == 0)
        return;
    if (data == kPortOpened)
        ::PostMessage(hPage, WM_QC_PORT_OPENED, 0, 0);
}
