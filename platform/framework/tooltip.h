// CToolTipCtrl: a tooltip window that shows a tool's text while the pointer rests on it.
#pragma once

#include "cwnd.h"

constexpr DWORD TTS_ALWAYSTIP = 0x01;

class CToolTipCtrl : public CWnd {
public:
    CToolTipCtrl() = default;
    ~CToolTipCtrl() override;

    BOOL Create(CWnd *pParentWnd, DWORD dwStyle = 0);
    void Activate(BOOL bActivate);
    int SetMaxTipWidth(int iWidth);
    // The tool is the window; its text a string-table id, loaded when the tip shows.
    BOOL AddTool(CWnd *pWnd, UINT nIDText);
    void UpdateTipText(UINT nIDText, CWnd *pWnd);
    // Feeds a mouse message of the owner's message loop to the tooltip.
    void RelayEvent(MSG *pMsg);
};

// Tooltip messages the layer understands.
constexpr UINT TTM_ACTIVATE = WM_USER + 1;
constexpr UINT TTM_RELAYEVENT = WM_USER + 7;
constexpr UINT TTM_SETMAXTIPWIDTH = WM_USER + 24;
constexpr UINT TTM_ADDTOOLA = WM_USER + 4;
constexpr UINT TTM_UPDATETIPTEXTA = WM_USER + 12;
