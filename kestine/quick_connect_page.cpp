#include "quick_connect_page.h"
#include "res/resource.h"

IMPLEMENT_DYNCREATE(CQuickConnectPage, CPropertyPage)

CQuickConnectPage::CQuickConnectPage() : CPropertyPage(IDD_QUICK_CONNECT_PAGE) {}

BOOL CQuickConnectPage::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    m_bActive = 1;
    return TRUE;
}

void CQuickConnectPage::OnPortOpened() {}
