/*
 * Wraps a tooltip control. Create makes a topmost popup owned by the parent's window, and AddTool
 * and UpdateTipText both describe a tool through ToolOf, so an update matches the tool added for
 * the same window.
 */
#include "tooltip.h"

CToolTipCtrl::~CToolTipCtrl() { DestroyWindow(); }

BOOL CToolTipCtrl::Create(CWnd *pParentWnd, DWORD dwStyle)
{
    const HWND h = ::CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASS, nullptr, WS_POPUP | dwStyle, 0, 0, 0, 0,
        pParentWnd != nullptr ? pParentWnd->m_hWnd : 0, 0, 0, nullptr);
    return Attach(h);
}

void CToolTipCtrl::Activate(BOOL bActivate) { SendMessage(TTM_ACTIVATE, static_cast<WPARAM>(bActivate), 0); }

int CToolTipCtrl::SetMaxTipWidth(int iWidth) { return static_cast<int>(SendMessage(TTM_SETMAXTIPWIDTH, 0, iWidth)); }

TOOLINFOA CToolTipCtrl::ToolOf(CWnd *pWnd, UINT nIDText) const
{
    TOOLINFOA ti{};
    ti.cbSize = sizeof ti;
    // TTF_IDISHWND makes uId the tool window's handle, and TTF_SUBCLASS lets the control watch
    // that window's mouse messages itself.
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = ::GetParent(pWnd->m_hWnd);
    ti.uId = pWnd->m_hWnd;
    ti.hinst = 0;
    // The text is a string resource id packed with MAKEINTRESOURCEA, so only the low 16 bits of
    // nIDText are kept.
    ti.lpszText = MAKEINTRESOURCEA(static_cast<WORD>(nIDText));
    return ti;
}

BOOL CToolTipCtrl::AddTool(CWnd *pWnd, UINT nIDText)
{
    if (pWnd == nullptr)
        return FALSE;
    TOOLINFOA ti = ToolOf(pWnd, nIDText);
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti)));
}

void CToolTipCtrl::UpdateTipText(UINT nIDText, CWnd *pWnd)
{
    if (pWnd == nullptr)
        return;
    TOOLINFOA ti = ToolOf(pWnd, nIDText);
    SendMessage(TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::RelayEvent(MSG *pMsg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(pMsg)); }
