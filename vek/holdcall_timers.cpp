// The once-a-second work of the main window: the hold and decision countdowns, the end of
// the hold time, and the poll of the modem's hold state.
#include "holdcall_dlg.h"
#include "lorvex_codes.h"
#include "res/resource.h"

void CHoldCallDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == TIMER_HOLD) {
        --m_nHoldLeft;
        if (m_nPhase == PHASE_HELD)
            ShowTime(m_nHoldLeft);
        if (m_nHoldLeft >= 0 && m_nHoldLeft <= m_nNotifyLead)
            PlayNotifySound();
        if (m_nHoldLeft <= 0)
            OnHoldExpired();
    } else if (nIDEvent == TIMER_DECISION) {
        if (m_nPhase == PHASE_DECIDING)
            ShowTime(m_nDecisionLeft);
        --m_nDecisionLeft;
        if (m_nDecisionLeft <= 0) {
            m_nDecisionLeft = 0;
            PlayNotifySound();
            StopDecisionCountdown();
        }
    } else if (nIDEvent == TIMER_POLL) {
        const int32_t s = QueryHoldState();
        if (s < 0 || s > 12) {
            m_strStatus.LoadString(IDS_STATE_UNKNOWN);
        } else {
            LoadStateText(s, m_strStatus);
            // State 12 lasts while the request is on its way: asking again each second would make
            // a real modem escape and ask the remote once more. One request per outgoing call, be
            // it the user's press or one started elsewhere that the poll takes up; once the modem
            // reports another state, the next state 12 is a new outgoing call.
            if (s == v92::lorvex::code::kOutgoingCallRequested) {
                if (!m_bOutgoingPending)
                    RequestOutgoingCall();
            } else {
                m_bOutgoingPending = FALSE;
            }
        }
        UpdateData(FALSE);
    }
    Default();
}

void CHoldCallDlg::OnHoldExpired()
{
    PlayNotifySound();
    StopHoldCountdown();
    WithdrawWaitingCallNotice(); // no answer is possible any more
    m_nPhase = PHASE_IDLE;
    m_btnReject.EnableWindow(FALSE);
    m_btnDisconnect.EnableWindow(FALSE);
    m_btnAccept.EnableWindow(FALSE);
}

void CHoldCallDlg::LoadStateText(int32_t state, CString &text)
{
    // The texts of states 0 to 12 stand in the string table in the order of the states.
    if (state >= 0 && state <= 12)
        text.LoadString(IDS_STATE_0 + static_cast<UINT>(state));
}
