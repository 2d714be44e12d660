/*
 * A property sheet that adds nothing to CPropertySheet: the constructor forwards caption, parent
 * and starting page unchanged.
 */
#include "my_property.h"

IMPLEMENT_DYNAMIC(CMyProperty, CPropertySheet)

CMyProperty::CMyProperty(LPCSTR pszCaption, CWnd *pParentWnd, UINT iSelectPage)
    : CPropertySheet(pszCaption, pParentWnd, iSelectPage)
{
}

BEGIN_MESSAGE_MAP(CMyProperty, CPropertySheet)
END_MESSAGE_MAP()
