// The main window's skeleton: construction, data exchange, start-up order and teardown.
#include "holdcall_dlg.h"
#include "lorvex_codes.h"
#include "res/resource.h"

using namespace v92::lorvex::code;

#include <cstring>

const UINT WM_VEK_SHOW_RUNNING = ::RegisterWindowMessageA("VekShowRunning");
const UINT WM_TASKBARCREATED = ::RegisterWindowMessageA("TaskbarCreated");
const UINT WM_NOTIFICATIONAREAGONE = ::RegisterWindowMessageA(NOTIFICATION_AREA_GONE);

BEGIN_MESSAGE_MAP(CHoldCallDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_WM_TIMER()
ON_MESSAGE(WM_TRAYNOTIFY, OnTrayNotify)
ON_MESSAGE(WM_VEK_SHOW_RUNNING, OnShowRunning)
ON_MESSAGE(WM_TASKBARCREATED, OnTaskbarCreated)
ON_MESSAGE(WM_NOTIFICATIONAREAGONE, OnNotificationAreaGone)
ON_MESSAGE(WM_HC_CALL_WAITING, OnCallWaiting)
ON_MESSAGE(WM_HC_HOLD_REPLY, OnHoldReply)
ON_MESSAGE(WM_HC_AWAIT_RESUME, OnAwaitResume)
ON_MESSAGE(WM_HC_READY, OnReady)
ON_MESSAGE(WM_HC_IDLE, OnLineIdle)
ON_BN_CLICKED(IDC_ACCEPT, OnAcceptResume)
ON_BN_CLICKED(IDC_REJECT, OnReject)
ON_BN_CLICKED(IDC_DISCONNECT, OnDisconnect)
ON_BN_CLICKED(IDC_OUTGOING, OnOutgoingCall)
ON_COMMAND(ID_TRAY_RESTORE, OnRestore)
ON_COMMAND(ID_TRAY_SHOW, OnShow)
ON_COMMAND(ID_TRAY_HIDE, OnHide)
ON_COMMAND(ID_HELP_ABOUT, OnAbout)
ON_COMMAND(ID_TRAY_EXIT, OnExit)
ON_COMMAND(ID_FILE_EXIT, OnExit)
ON_COMMAND(ID_SETTINGS_AUTOHIDE, OnToggleAutoHide)
ON_COMMAND(ID_SETTINGS_NOTIFY, OnToggleNotify)
ON_COMMAND(ID_SETTINGS_WAVEFILE, OnNotifyWaveFile)
ON_COMMAND(ID_SETTINGS_NOTIFYTIME, OnSetNotifyTime)
END_MESSAGE_MAP()

CHoldCallDlg::CHoldCallDlg(CWnd *pParent, MODEM_HANDLE hModem) : CDialog(IDD_HOLDCALL_DIALOG, pParent), m_hModem(hModem)
{
    m_hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
}

CHoldCallDlg::~CHoldCallDlg() { delete m_pNotifyIconData; }

BOOL CHoldCallDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT *pResult)
{
    return CDialog::OnNotify(wParam, lParam, pResult);
}

void CHoldCallDlg::DoDataExchange(CDataExchange *pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_TIME, m_staticTime);
    DDX_Control(pDX, IDC_DISCONNECT, m_btnDisconnect);
    DDX_Control(pDX, IDC_OUTGOING, m_btnOutgoing);
    DDX_Control(pDX, IDC_REJECT, m_btnReject);
    DDX_Control(pDX, IDC_ACCEPT, m_btnAccept);
    DDX_Text(pDX, IDC_STATUS, m_strStatus);
    DDV_MaxChars(pDX, m_strStatus, 150);
    DDX_Text(pDX, IDC_CALLER, m_strCaller);
    DDV_MaxChars(pDX, m_strCaller, 255);
}

BOOL CHoldCallDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    // Presence: the window starts hidden; only the tray icon shows that vek runs.
    ShowWindow(SW_HIDE);
    strcpy(m_szNotifySound, "chimes.wav");
    AddAboutToSystemMenu();
    SendMessage(WM_SETICON, ICON_BIG, static_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, static_cast<LPARAM>(m_hIcon));
    AddTrayIcon();

    m_btnAccept.EnableWindow(FALSE);
    m_btnDisconnect.EnableWindow(FALSE);
    m_btnReject.EnableWindow(FALSE);

    ModemSetTrap(m_hModem, kTrapHoldEvent, 1, &m_trap41);
    ModemSetTrap(m_hModem, kTrapHoldReply, 1, &m_trap103);
    ModemSetTrap(m_hModem, kTrapHoldState, 1, &m_trap105);
    ModemSetTrap(m_hModem, kTrapPort, 1, &m_trap109);

    m_bDecisionRunning = FALSE;
    m_bHoldRunning = FALSE;
    SetTimer(TIMER_POLL, 1000, nullptr);

    // Nothing in the modal run may show the window again.
    ModifyStyle(WS_VISIBLE, 0);
    CreateToolTips();

    m_nHoldLeft = 30;
    SyncWithModem();
    m_nNotifyLead = 3;

    // Without a notification area there is no icon to say that vek runs: the window does.
    if (!m_bInTray)
        ShowWindow(SW_SHOWNORMAL);
    return TRUE;
}

void CHoldCallDlg::Teardown()
{
    if (m_bTornDown)
        return;
    m_bTornDown = true;

    ModemSetTrap(m_hModem, kTrapHoldEvent, 0, &m_trap41);
    ModemSetTrap(m_hModem, kTrapHoldReply, 0, &m_trap103);
    ModemSetTrap(m_hModem, kTrapHoldState, 0, &m_trap105);
    ModemSetTrap(m_hModem, kTrapPort, 0, &m_trap109);

    StopHoldCountdown();
    StopDecisionCountdown();
    KillTimer(TIMER_POLL);

    RemoveTrayIcon();
}

void CHoldCallDlg::OnOK()
{
    // The texts are checked before anything is torn down: a dialog that stays open over a
    // text too long must keep its traps, timers and tray icon, or it would sit deaf.
    if (!UpdateData(TRUE))
        return;
    Teardown();
    EndDialog(IDOK);
}

void CHoldCallDlg::OnCancel()
{
    Teardown();
    CDialog::OnCancel();
}

void CHoldCallDlg::OnExit() { OnCancel(); }
