// CAboutDlg: the About box with the product title and the rights lines.
#pragma once

#include "afxwin.h"

class CAboutDlg : public CDialog {
public:
    CAboutDlg();

    CString m_strTitle;
    CString m_strNotice;

protected:
    void DoDataExchange(CDataExchange *pDX) override;
    BOOL OnInitDialog() override;
};
