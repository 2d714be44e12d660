// CMyProperty: the console's property sheet.
#pragma once

#include "afxwin.h"

class CMyProperty : public CPropertySheet {
    DECLARE_DYNAMIC(CMyProperty)

public:
    CMyProperty(LPCSTR pszCaption, CWnd *pParentWnd = nullptr, UINT iSelectPage = 0);

    DECLARE_MESSAGE_MAP()
};
