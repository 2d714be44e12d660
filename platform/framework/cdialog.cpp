#include "cdialog.h"
#include "backend.h"
#include "cwinapp.h"
#include "resources.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd *pParentWnd)
    : m_nIDHelp(nIDTemplate), m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd)
{
}

CDialog::~CDialog() { DestroyWindow(); }

BOOL CDialog::CreateAndInitialise(CWnd *pParentWnd)
{
    // Without a parent, a dialog is owned by the application's main window, as on Windows.
    CWnd *owner = pParentWnd;
    if (owner == nullptr && AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd != this)
        owner = AfxGetApp()->m_pMainWnd;
    m_nModalResult = -1;
    const HWND h = v92::platform::backend::createDialog(
        static_cast<int>(m_nIDTemplate), owner != nullptr ? owner->m_hWnd : 0, GetProcedure());
    return h != 0 && h == m_hWnd ? TRUE : FALSE;
}

INT_PTR CDialog::DoModal()
{
    if (!CreateAndInitialise(m_pParentWnd))
        return -1;
    // A template without the visible style leaves the showing to the modal loop, which shows the
    // dialog as soon as it runs; one with it was shown (or hidden on purpose) by its
    // initialisation, and the loop leaves it as it is.
    const DialogTemplate *tmpl = v92::platform::findDialog(static_cast<int>(m_nIDTemplate));
    if (m_nModalResult == -1 && tmpl != nullptr && !(tmpl->style & WS_VISIBLE))
        ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
    if (m_nModalResult == -1) {
        m_bInModalLoop = true;
        v92::platform::backend::runModalLoop(m_hWnd);
        m_bInModalLoop = false;
    }
    DestroyWindow();
    return m_nModalResult;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd *pParentWnd)
{
    m_nIDTemplate = nIDTemplate;
    return CreateAndInitialise(pParentWnd);
}

void CDialog::EndDialog(int nResult)
{
    m_nModalResult = nResult;
    if (m_hWnd == 0)
        return;
    ::ShowWindow(m_hWnd, SW_HIDE);
    if (m_bInModalLoop)
        v92::platform::backend::exitModalLoop(m_hWnd);
}

BOOL CDialog::OnInitDialog()
{
    // The members go to the controls first.
    UpdateData(FALSE);
    return TRUE;
}

BOOL CDialog::PreTranslateMessage(MSG *) { return FALSE; }

BOOL CDialog::OnCmdMsg(UINT nID, int nCode, void *pExtra, AFX_CMDHANDLERINFO *pHandlerInfo)
{
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    CWinApp *app = AfxGetApp();
    return app != nullptr && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
        return OnInitDialog();
    return CWnd::DefWindowProc(message, wParam, lParam);
}
