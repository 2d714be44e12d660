// CToolTipCtrl: a tooltip window that shows a tool's text while the pointer rests on it.
#pragma once

#include "commctrl.h"
#include "cwnd.h"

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

private:
    TOOLINFOA ToolOf(CWnd *pWnd, UINT nIDText) const;
};
