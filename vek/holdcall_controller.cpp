// The waiting-call controller: the bridge's messages, the four buttons, and the modem
// queries and responses behind them.
#include "holdcall_dlg.h"
#include "lorvex_codes.h"
#include "mmsystem.h"
#include "res/resource.h"

using namespace v92::lorvex::code;

#include <cstring>

namespace {
CString LoadText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}
} // namespace

int32_t CHoldCallDlg::QueryValue(uint32_t code)
{
    // A failed query leaves 0: no seconds, no reply, no event.
    int32_t value = 0;
    QueryValue(code, value);
    return value;
}

BOOL CHoldCallDlg::QueryValue(uint32_t code, int32_t &value)
{
    int32_t delivered = 0;
    MODEM_OUT_DESC out{&delivered};
    uint32_t outLength = 0;
    if (ModemMonitor(m_hModem, code, nullptr, 0, &out, 8, &outLength) != 1)
        return FALSE;
    value = delivered;
    return TRUE;
}

int32_t CHoldCallDlg::QueryHoldState()
{
    int32_t value = 0;
    MODEM_OUT_DESC out{&value};
    uint32_t outLength = 0;
    if (ModemMonitor(m_hModem, kMonHoldState, nullptr, 0, &out, 8, &outLength) == 1)
        return value;
    return 13;
}

void CHoldCallDlg::QueryCallerId(char *buffer, uint32_t capacity)
{
    MODEM_OUT_DESC out{buffer};
    uint32_t outLength = 0;
    if (ModemMonitor(m_hModem, kMonCallerId, nullptr, 0, &out, capacity + 4, &outLength) == 0) {
        strcpy(buffer, "Unknown");
        return;
    }
    // The library fills up to the capacity without a terminator when the text is that long.
    buffer[capacity] = '\0';
}

int32_t CHoldCallDlg::SendHoldResponse(int32_t value)
{
    uint32_t outLength = 0;
    const int32_t result = ModemControl(m_hModem, kCtlHoldResponse, &value, 4, nullptr, 0, &outLength);
    if (result == 0)
        AfxMessageBox(LoadText(IDS_CONTROL_NOT_ACCEPTED));
    return result;
}

void CHoldCallDlg::RequestOutgoingCall()
{
    ModemControl(m_hModem, kCtlOutgoingCall, nullptr, 0, nullptr, 0, nullptr);
    m_bOutgoingPending = TRUE;
    m_nPhase = PHASE_HELD;
    m_bOutgoing = TRUE;
    m_strCaller.LoadString(IDS_OUTGOING_IN_PROCESS);
    m_btnOutgoing.EnableWindow(FALSE);
}

void CHoldCallDlg::EnterResumeState()
{
    m_btnAccept.SetWindowText(LoadText(IDS_RESUME));
    m_tipAccept.UpdateTipText(IDS_TIP_RESUME, &m_btnAccept);
    m_btnAccept.EnableWindow(TRUE);
    m_btnReject.EnableWindow(FALSE);
    m_btnDisconnect.EnableWindow(TRUE);
    StopDecisionCountdown();
    m_nPhase = PHASE_HELD;
}

void CHoldCallDlg::BeginDecision(BOOL bEnableAccept)
{
    m_nDecisionLeft = 0;
    if (!m_bOutgoing) {
        // A decision time the modem did not deliver is no time at all: taken as 0 it would count
        // down from -3 and sound a time-out a second later while the call still waits. The
        // countdown then runs without a count, as one of 3 seconds does: no timer, no expiry, the
        // countdown text as it was.
        int32_t decisionTime = 0;
        const int32_t t = QueryValue(kMonDecisionTime, decisionTime) ? decisionTime - 3 : 0;
        m_nDecisionLeft = t;
        StartCountdown(t, TIMER_DECISION);
        m_bDecisionRunning = TRUE;
        m_nPhase = PHASE_DECIDING;
        m_btnReject.EnableWindow(TRUE);
        m_btnDisconnect.EnableWindow(TRUE);
    } else {
        m_btnDisconnect.EnableWindow(FALSE);
    }
    m_btnAccept.EnableWindow(bEnableAccept ? TRUE : FALSE);
}

void CHoldCallDlg::StartCountdown(int32_t count, UINT_PTR timer)
{
    if (count != 0)
        SetTimer(timer, 1000, nullptr);
    if (timer == TIMER_HOLD)
        m_bHoldRunning = TRUE;
    else if (timer == TIMER_DECISION)
        m_bDecisionRunning = TRUE;
}

void CHoldCallDlg::StopDecisionCountdown()
{
    WithdrawWaitingCallNotice(); // every end of the decision passes here
    if (!m_bDecisionRunning)
        return;
    KillTimer(TIMER_DECISION);
    m_bDecisionRunning = FALSE;
    ShowTime(-2);
}

void CHoldCallDlg::StopHoldCountdown()
{
    if (!m_bHoldRunning)
        return;
    KillTimer(TIMER_HOLD);
    m_bHoldRunning = FALSE;
    ShowTime(-2);
}

void CHoldCallDlg::StopCountdowns()
{
    StopDecisionCountdown();
    StopHoldCountdown();
}

void CHoldCallDlg::ShowTime(int32_t seconds)
{
    CString text;
    if (seconds == -1)
        text.LoadString(IDS_NO_TIME_LIMIT);
    else if (seconds >= 0)
        text.Format("%s %2d:%02d", static_cast<LPCSTR>(LoadText(IDS_TIME_REMAINING)), seconds / 60, seconds % 60);
    m_staticTime.SetWindowText(text);
}

void CHoldCallDlg::SyncWithModem()
{
    const int32_t v = QueryValue(kMonHoldEvent);
    m_strCaller.Empty();
    if (v == kEventDataCall) {
        OnReady(0, 0);
    } else if (v == kEventAwaitResume) {
        EnterResumeState();
        OnLineIdle(0, 0);
    } else {
        OnLineIdle(0, 0);
    }

    const int32_t s = QueryHoldState();
    if (s == kWaitingForCallResume) {
        // The call was put on hold before vek started. Its steps are taken in the order vek would
        // have seen them: the granted reply, then the hold. The other way round the reply would
        // make a held call "deciding" again, with Reject offered, a decision countdown from a
        // decision time that is over (a spurious time-out notification a second later) and a
        // hold countdown that is never shown. The modem tells the granted hold time, not what is
        // left of it, so the hold countdown starts from the grant, as it would have then.
        ShowCallWithoutRing();
        OnHoldReply(static_cast<WPARAM>(static_cast<uint32_t>(QueryValue(kMonHoldReply))), 0);
        OnAwaitResume(0, 0);
        UpdateData(FALSE);
    } else if (s == kWaitingForUserDecision) {
        // Started while the user decides about a waiting call: hidden, the window would count
        // down a call nobody can see. It shows the call as its arrival would have, and the reply
        // offers the buttons and starts the countdowns as it would have then (the decision time
        // is what the modem says is left of it; the hold time, again, the whole grant).
        ShowCallWithoutRing();
        OnHoldReply(static_cast<WPARAM>(static_cast<uint32_t>(QueryValue(kMonHoldReply))), 0);
        UpdateData(FALSE);
    }
}

void CHoldCallDlg::ShowCallWithoutRing()
{
    // The window as the waiting call's arrival fills it, without the ring: that call rang before
    // vek was there to hear it.
    OnRestore();
    SetWindowText(LoadText(IDS_CALL_IN_PROGRESS));
    QueryCallerId(m_szCallerId, 255);
    m_strCaller.Format("%s - %s", static_cast<LPCSTR>(LoadText(IDS_CALL_RECEIVED_FROM)), m_szCallerId);
    m_btnAccept.SetWindowText(LoadText(IDS_ACCEPT));
    m_tipAccept.UpdateTipText(IDS_TIP_ACCEPT, &m_btnAccept);
    m_btnReject.SetWindowText(LoadText(IDS_REJECT));
    m_btnOutgoing.EnableWindow(FALSE);
    m_btnAccept.EnableWindow(FALSE);
}

LRESULT CHoldCallDlg::OnCallWaiting(WPARAM, LPARAM)
{
    OnRestore();
    SetWindowText(LoadText(IDS_CALL_IN_PROGRESS));
    QueryCallerId(m_szCallerId, 255);
    m_strCaller.Format("%s - %s", static_cast<LPCSTR>(LoadText(IDS_CALL_RECEIVED_FROM)), m_szCallerId);
    const BOOL bRinging = PlaySoundA("VEKRing.wav", 0, SND_ASYNC);
    m_btnAccept.SetWindowText(LoadText(IDS_ACCEPT));
    m_tipAccept.UpdateTipText(IDS_TIP_ACCEPT, &m_btnAccept);
    m_btnReject.SetWindowText(LoadText(IDS_REJECT));
    m_btnOutgoing.EnableWindow(FALSE);
    m_btnAccept.EnableWindow(FALSE);
    UpdateData(FALSE);
    NotifyWaitingCall(bRinging);
    return 0;
}

LRESULT CHoldCallDlg::OnHoldReply(WPARAM wParam, LPARAM)
{
    const int32_t reply = static_cast<int32_t>(static_cast<uint32_t>(wParam));
    if (reply == kReplyGranted) {
        BeginDecision(TRUE);
        // A failed query tells no hold time. Taken as 0 it would end the hold countdown a second
        // later and take the call's buttons away; the countdown stays as it was instead.
        int32_t holdTime = 0;
        if (!QueryValue(kMonHoldTime, holdTime))
            return 0;
        m_nHoldLeft = holdTime;
        if (m_nHoldLeft == kHoldUnlimited) {
            ShowTime(-1);
        } else {
            m_nHoldLeft -= 3;
            StartCountdown(m_nHoldLeft, TIMER_HOLD);
        }
    } else {
        BeginDecision(FALSE);
        if (m_bOutgoing)
            m_strCaller.LoadString(IDS_REMOTE_REFUSED);
    }
    return 0;
}

LRESULT CHoldCallDlg::OnAwaitResume(WPARAM, LPARAM)
{
    EnterResumeState();
    return 0;
}

LRESULT CHoldCallDlg::OnReady(WPARAM, LPARAM)
{
    m_strCaller.Empty();
    m_staticTime.SetWindowText("");
    m_bOutgoing = FALSE;
    StopCountdowns();
    m_nPhase = PHASE_IDLE;
    m_bOutgoingAllowed = QueryHoldState() != kWaitingCallNotSupported ? TRUE : FALSE;
    m_btnOutgoing.EnableWindow(m_bOutgoingAllowed);
    m_btnAccept.EnableWindow(FALSE);
    m_btnDisconnect.EnableWindow(FALSE);
    m_btnReject.EnableWindow(FALSE);
    UpdateData(FALSE);
    HideToTray();
    return 0;
}

LRESULT CHoldCallDlg::OnLineIdle(WPARAM, LPARAM)
{
    m_bOutgoing = FALSE;
    m_strCaller.Empty();
    m_staticTime.SetWindowText("");
    StopCountdowns();
    m_btnOutgoing.EnableWindow(FALSE);
    m_btnAccept.EnableWindow(FALSE);
    m_btnDisconnect.EnableWindow(FALSE);
    m_btnReject.EnableWindow(FALSE);
    HideToTray();
    UpdateData(FALSE);
    return 0;
}

void CHoldCallDlg::OnAcceptResume()
{
    CString caption;
    m_btnAccept.GetWindowText(caption);
    if (caption == LoadText(IDS_ACCEPT) && m_nPhase == PHASE_DECIDING) {
        SendHoldResponse(kAccept);
        return;
    }
    SendHoldResponse(kResume);
    if (m_bOutgoing) {
        m_strCaller.Empty();
        UpdateData(FALSE);
    }
}

void CHoldCallDlg::OnReject()
{
    if (SendHoldResponse(kReject) == 1)
        StopCountdowns();
}

void CHoldCallDlg::OnDisconnect()
{
    if (SendHoldResponse(kDisconnect) == 1) {
        StopCountdowns();
        OnLineIdle(0, 0);
        HideToTray();
    }
}

void CHoldCallDlg::OnOutgoingCall() { RequestOutgoingCall(); }
