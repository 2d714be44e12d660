#include "cdialog.h"
#include "cwinapp.h"
#include "resources.h"

BEGIN_MESSAGE_MAP(CDialog, CWnd)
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
    const HWND h = v92::platform::createDialogWindow(
        static_cast<int>(m_nIDTemplate), owner != nullptr ? owner->m_hWnd : 0, nullptr);
    if (h == 0)
        return FALSE;
    Attach(h);
    m_nModalResult = -1;
    const BOOL focusDefault = static_cast<BOOL>(SendMessage(WM_INITDIALOG, 0, 0));
    if (m_hWnd == 0)
        return FALSE;
    // TRUE from the initialisation: the first enabled control with a tab stop takes the focus.
    if (focusDefault)
        v92::platform::focusFirstTabStop(m_hWnd);
    // The dialog shows itself after initialisation only if its visible style is still set.
    if (m_nModalResult == -1 && (GetStyle() & WS_VISIBLE))
        ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
    return TRUE;
}

INT_PTR CDialog::DoModal()
{
    if (!CreateAndInitialise(m_pParentWnd))
        return -1;
    // A template without the visible style leaves the showing to the modal loop, which
    // shows the dialog as soon as it runs; one with it was shown (or hidden on purpose) by
    // its initialisation, and the loop leaves it as it is.
    const DialogTemplate *tmpl = v92::platform::findDialog(static_cast<int>(m_nIDTemplate));
    if (m_nModalResult == -1 && tmpl != nullptr && !(tmpl->style & WS_VISIBLE))
        ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
    if (m_nModalResult == -1) {
        m_bInModalLoop = true;
        v92::platform::runModalLoop(m_hWnd);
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
        v92::platform::exitModalLoop(m_hWnd);
}

void CDialog::DestroyWindow()
{
    if (m_hWnd != 0)
        v92::platform::destroyWindow(m_hWnd);
}

BOOL CDialog::OnInitDialog()
{
    // The members go to the controls first.
    UpdateData(FALSE);
    return TRUE;
}

BOOL CDialog::PreTranslateMessage(MSG *) { return FALSE; }

void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (CWnd::OnCommand(wParam, lParam))
        return TRUE;
    // The dialog's own OK and Cancel, then whatever the application handles.
    switch (LOWORD(wParam)) {
    case IDOK:
        OnOK();
        return TRUE;
    case IDCANCEL:
        OnCancel();
        return TRUE;
    default:
        return AfxGetApp() != nullptr && AfxGetApp()->OnCmdMsg(LOWORD(wParam), HIWORD(wParam));
    }
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
        return OnInitDialog();
    return CWnd::DefWindowProc(message, wParam, lParam);
}
