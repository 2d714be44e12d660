#include "tooltip.h"

CToolTipCtrl::~CToolTipCtrl()
{
    if (m_hWnd != 0)
        v92::platform::destroyWindow(m_hWnd);
}

BOOL CToolTipCtrl::Create(CWnd *pParentWnd, DWORD dwStyle)
{
    const HWND h = v92::platform::createTooltipWindow(pParentWnd != nullptr ? pParentWnd->m_hWnd : 0, dwStyle);
    if (h == 0)
        return FALSE;
    Attach(h);
    return TRUE;
}

void CToolTipCtrl::Activate(BOOL bActivate) { SendMessage(TTM_ACTIVATE, static_cast<WPARAM>(bActivate), 0); }

int CToolTipCtrl::SetMaxTipWidth(int iWidth) { return static_cast<int>(SendMessage(TTM_SETMAXTIPWIDTH, 0, iWidth)); }

BOOL CToolTipCtrl::AddTool(CWnd *pWnd, UINT nIDText)
{
    if (pWnd == nullptr)
        return FALSE;
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOLA, pWnd->m_hWnd, static_cast<LPARAM>(nIDText)));
}

void CToolTipCtrl::UpdateTipText(UINT nIDText, CWnd *pWnd)
{
    if (pWnd != nullptr)
        SendMessage(TTM_UPDATETIPTEXTA, pWnd->m_hWnd, static_cast<LPARAM>(nIDText));
}

void CToolTipCtrl::RelayEvent(MSG *pMsg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(pMsg)); }
