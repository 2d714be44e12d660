// CDialog: a dialog made from a template, run modally (DoModal) or modelessly (Create).
#pragma once

#include "cwnd.h"

using INT_PTR = intptr_t;

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd *pParentWnd = nullptr);
    ~CDialog() override;

    // Creates the window, initialises it and runs it until EndDialog; returns the result.
    virtual INT_PTR DoModal();
    // Creates the window and initialises it, without a loop of its own.
    BOOL Create(UINT nIDTemplate, CWnd *pParentWnd = nullptr);
    void EndDialog(int nResult);
    void DestroyWindow();

    virtual BOOL OnInitDialog();
    BOOL PreTranslateMessage(MSG *pMsg) override;
    int GetModalResult() const { return m_nModalResult; }

    static const AFX_MSGMAP *GetThisMessageMap();

protected:
    const AFX_MSGMAP *GetMessageMap() const override;
    virtual void OnOK();
    virtual void OnCancel();
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    UINT m_nIDHelp;
    UINT m_nIDTemplate;
    CWnd *m_pParentWnd;

private:
    BOOL CreateAndInitialise(CWnd *pParentWnd);
    int m_nModalResult = -1;
    bool m_bInModalLoop = false;
};
