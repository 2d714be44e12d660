/*
 * Shows the About box: on initialisation it loads the product title and rights strings into two
 * members, then UpdateData(FALSE) pushes them into their controls through DoDataExchange.
 */
#include "about_dlg.h"
#include "res/resource.h"

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

void CAboutDlg::DoDataExchange(CDataExchange *pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_ABOUT_TITLE, m_strTitle);
    DDX_Text(pDX, IDC_ABOUT_NOTICE, m_strNotice);
}

BOOL CAboutDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_strTitle.LoadString(IDS_PRODUCT_TITLE);
    m_strNotice.LoadString(IDS_RIGHTS);
    UpdateData(FALSE);
    return TRUE;
}
