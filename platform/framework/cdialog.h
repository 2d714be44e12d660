// CDialog: a dialog made from a template, run modally (DoModal) or modelessly (Create).
#pragma once

#include "cwnd.h"

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)

public:
    explicit CDialog(UINT nIDTemplate, CWnd *pParentWnd = nullptr);
    ~CDialog() override;

    // Creates the window, initialises it and runs it until EndDialog; returns the result.
    virtual INT_PTR DoModal();
    // Creates the window and initialises it, without a loop of its own.
    BOOL Create(UINT nIDTemplate, CWnd *pParentWnd = nullptr);
    void EndDialog(int nResult);

    virtual BOOL OnInitDialog();
    BOOL PreTranslateMessage(MSG *pMsg) override;
    // Commands the dialog's map leaves alone go on to the application's.
    BOOL OnCmdMsg(UINT nID, int nCode, void *pExtra, AFX_CMDHANDLERINFO *pHandlerInfo) override;
    int GetModalResult() const { return m_nModalResult; }

protected:
    virtual void OnOK();
    virtual void OnCancel();
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Makes the window from the template (owned by, or inside, pParentWnd) and initialises it.
    BOOL CreateAndInitialise(CWnd *pParentWnd);

    UINT m_nIDHelp;
    UINT m_nIDTemplate;
    CWnd *m_pParentWnd;

    DECLARE_MESSAGE_MAP()

private:
    int m_nModalResult = -1;
    bool m_bInModalLoop = false;
};
