// CHoldCallDlg: the main window of vek. Start-up and teardown live in holdcall_dlg.cpp, the
// waiting-call controller in holdcall_controller.cpp, the once-a-second work in
// holdcall_timers.cpp, the window's presence in tray.cpp and the notification settings in
// notify_settings.cpp.
#pragma once

#include "afxwin.h"
#include "lorvex.h"
#include "shellapi.h"
#include "tooltip.h"

// Messages from the modem event bridge, and the tray icon's callback message.
constexpr UINT WM_HC_CALL_WAITING = 33000;
constexpr UINT WM_HC_HOLD_REPLY = 33001;
constexpr UINT WM_HC_AWAIT_RESUME = 33003;
constexpr UINT WM_HC_READY = 33004;
constexpr UINT WM_HC_IDLE = 33005;
constexpr UINT WM_TRAYNOTIFY = 3000;
// Broadcast by a second start of vek to the one that runs: bring your window forward.
extern const UINT WM_VEK_SHOW_RUNNING;
// Sent by the desktop when a notification area appears (or comes back): icons are added again.
extern const UINT WM_TASKBARCREATED;
// Sent when the notification area that showed the icon goes away.
extern const UINT WM_NOTIFICATIONAREAGONE;

// The system menu's About command.
constexpr UINT IDM_ABOUTBOX = 16;

// Timers of the main window, all once a second.
constexpr UINT_PTR TIMER_HOLD = 1;
constexpr UINT_PTR TIMER_DECISION = 2;
constexpr UINT_PTR TIMER_POLL = 3;

// Phases of the waiting-call controller.
constexpr int32_t PHASE_IDLE = 0;
constexpr int32_t PHASE_DECIDING = 1;
constexpr int32_t PHASE_HELD = 2;

class CHoldCallDlg : public CDialog {
public:
    CHoldCallDlg(CWnd *pParent, MODEM_HANDLE hModem);
    ~CHoldCallDlg() override;

    CStatic m_staticTime;
    CButton m_btnDisconnect;
    CButton m_btnOutgoing;
    CButton m_btnReject;
    CButton m_btnAccept;
    CString m_strStatus;
    CString m_strCaller;
    HICON m_hIcon;
    CToolTipCtrl m_tipAccept;
    CToolTipCtrl m_tipDisconnectReject;
    MODEM_TRAP_RECORD m_trap41{};
    MODEM_TRAP_RECORD m_trap103{};
    MODEM_TRAP_RECORD m_trap105{};
    NOTIFYICONDATAA *m_pNotifyIconData = nullptr;
    MODEM_HANDLE m_hModem;
    char m_szCallerId[256] = {};
    int32_t m_nPhase = PHASE_IDLE;
    int32_t m_nDecisionLeft = 0;
    int32_t m_nHoldLeft = 0;
    int32_t m_bDecisionRunning = FALSE;
    int32_t m_bHoldRunning = FALSE;
    int32_t m_bOutgoing = FALSE;
    int32_t m_bOutgoingAllowed = FALSE;
    MODEM_TRAP_RECORD m_trap109{};
    int32_t m_nNotifyLead = 0;
    char m_szNotifySound[260] = {};
    // Set when vek asks for an outgoing call; while it is set the poll does not ask again, and the
    // poll clears it when the modem reports a hold state other than 12.
    int32_t m_bOutgoingPending = FALSE;

    // Undoes what OnInitDialog set up; a second run does nothing.
    void Teardown();

    // Controller operations.
    int32_t QueryValue(uint32_t code);
    // The same query, saying whether the modem delivered the value.
    BOOL QueryValue(uint32_t code, int32_t &value);
    int32_t QueryHoldState();
    void QueryCallerId(char *buffer, uint32_t capacity);
    int32_t SendHoldResponse(int32_t value);
    void RequestOutgoingCall();
    void EnterResumeState();
    void BeginDecision(BOOL bEnableAccept);
    void StartCountdown(int32_t count, UINT_PTR timer);
    void StopDecisionCountdown();
    void StopHoldCountdown();
    void StopCountdowns();
    void ShowTime(int32_t seconds);
    void SyncWithModem();

    // Once-a-second work.
    void OnHoldExpired();
    void LoadStateText(int32_t state, CString &text);

    // The waiting call's notice on the desktop: shown with the window, withdrawn when the decision
    // is over, however it ended.
    void NotifyWaitingCall(BOOL bRinging);
    void WithdrawWaitingCallNotice();

    // Time-out notification.
    BOOL IsNotifyEnabled();
    void PlayNotifySound();

    BOOL PreTranslateMessage(MSG *pMsg) override;

protected:
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT *pResult) override;
    void DoDataExchange(CDataExchange *pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    // Messages of the event bridge.
    LRESULT OnCallWaiting(WPARAM wParam, LPARAM lParam);
    LRESULT OnHoldReply(WPARAM wParam, LPARAM lParam);
    LRESULT OnAwaitResume(WPARAM wParam, LPARAM lParam);
    LRESULT OnReady(WPARAM wParam, LPARAM lParam);
    LRESULT OnLineIdle(WPARAM wParam, LPARAM lParam);

    // Buttons.
    void OnAcceptResume();
    void OnReject();
    void OnDisconnect();
    void OnOutgoingCall();

    // Window presence.
    LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);
    LRESULT OnShowRunning(WPARAM wParam, LPARAM lParam);
    LRESULT OnTaskbarCreated(WPARAM wParam, LPARAM lParam);
    LRESULT OnNotificationAreaGone(WPARAM wParam, LPARAM lParam);
    void OnRestore();
    void OnShow();
    void OnHide();
    void OnAbout();
    void OnExit();
    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HICON OnQueryDragIcon();

    // Timers.
    void OnTimer(UINT_PTR nIDEvent);

    // Notification settings.
    void OnToggleAutoHide();
    void OnToggleNotify();
    void OnNotifyWaveFile();
    void OnSetNotifyTime();

    DECLARE_MESSAGE_MAP()

private:
    // Steps of the window's presence that start-up and teardown call.
    void AddAboutToSystemMenu();
    void AddTrayIcon();
    void RemoveTrayIcon();
    void CreateToolTips();
    // Hides the window to the tray icon; minimizes it where there is none.
    void HideToTray();
    // Start-up during a waiting call (being decided or on hold): the window shows it as the
    // waiting call's arrival would have, without the ring.
    void ShowCallWithoutRing();

    bool m_bTornDown = false;
    // Whether the tray icon could be added: a desktop may have no notification area.
    BOOL m_bInTray = FALSE;
};
