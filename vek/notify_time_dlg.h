// CNotifyTimeDlg: asks for the lead time of the time-out notification, 0 to 30 seconds.
#pragma once

#include "afxwin.h"

class CNotifyTimeDlg : public CDialog {
public:
    CNotifyTimeDlg();

    // The largest lead time the dialog takes.
    static constexpr int32_t kMaxLeadSeconds = 30;

    CSpinButtonCtrl m_spin;
    UINT m_nSeconds = 0;
    int32_t m_nMaxSeconds = 0;

    // Runs the dialog with the up-down control's largest value and the number to show.
    INT_PTR RunModal(int32_t nMaxSeconds, UINT nSeconds);

protected:
    void DoDataExchange(CDataExchange *pDX) override;
    BOOL OnInitDialog() override;
};
