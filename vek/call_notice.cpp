// The waiting call on the desktop's notification service too: where the popped-up window may go
// unseen (behind another program, on a desktop that does not let a program come forward by
// itself), the notice shows the caller and offers the window's call buttons.
#include "desknotice.h"
#include "holdcall_dlg.h"
#include "res/resource.h"

void CHoldCallDlg::NotifyWaitingCall(BOOL bRinging)
{
    static const int kButtons[] = {IDC_ACCEPT, IDC_REJECT, IDC_DISCONNECT};
    CString caption;
    GetWindowText(caption);
    // The desktop sounds the notice only when vek's own ring could not play.
    const DESKTOPNOTICEA notice{m_hWnd, caption, m_strCaller, bRinging ? FALSE : TRUE, kButtons, 3};
    ShowDesktopNoticeA(&notice);
}

void CHoldCallDlg::WithdrawWaitingCallNotice() { WithdrawDesktopNotice(m_hWnd); }
