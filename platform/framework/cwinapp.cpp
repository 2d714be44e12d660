#include "cwinapp.h"

#include <string>

namespace {
CWinApp *g_app = nullptr;
}

CWinApp::CWinApp(LPCSTR lpszAppName)
{
    if (lpszAppName != nullptr) {
        m_appName = lpszAppName;
        m_pszAppName = m_appName.c_str();
    }
    g_app = this;
}

CWinApp::~CWinApp()
{
    if (g_app == this)
        g_app = nullptr;
}

// The framework leaves the Help command to each application's own map.
BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return 0; }
void CWinApp::OnHelp() {}

HICON CWinApp::LoadIcon(UINT nIDResource) const { return ::LoadIconA(0, nIDResource); }

BOOL CWinApp::OnCmdMsg(UINT nID, UINT nCode)
{
    for (const AFX_MSGMAP *map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr)
        for (const AFX_MSGMAP_ENTRY *e = map->lpEntries; e->pfn != nullptr; ++e)
            if (e->nMessage == WM_COMMAND && e->nID == nID && e->nCode == nCode) {
                e->pfn(this, MAKEWPARAM(static_cast<WORD>(nID), static_cast<WORD>(nCode)), 0);
                return TRUE;
            }
    return FALSE;
}

CWinApp *AfxGetApp() { return g_app; }
CWnd *AfxGetMainWnd() { return g_app != nullptr ? g_app->m_pMainWnd : nullptr; }

LPCSTR AfxGetAppName()
{
    if (g_app != nullptr && g_app->m_pszAppName != nullptr)
        return g_app->m_pszAppName;
    return v92::platform::applicationTitle();
}

void AfxEnableControlContainer() {}

int AfxMessageBox(LPCSTR lpszText, UINT nType, UINT /*nIDHelp*/)
{
    if ((nType & MB_ICONMASK) == 0)
        nType |= MB_ICONEXCLAMATION;
    CWnd *owner = AfxGetMainWnd();
    const HWND hOwner = owner != nullptr && ::IsWindow(owner->m_hWnd) ? owner->m_hWnd : 0;
    return ::MessageBoxA(hOwner, lpszText, AfxGetAppName(), nType);
}
