// The main window's presence: tray icon and menu, showing and hiding, the system menu's
// About item, the About box, painting while minimized, and the call buttons' tooltips.
#include "about_dlg.h"
#include "holdcall_dlg.h"
#include "res/resource.h"

#include <cstring>

void CHoldCallDlg::AddAboutToSystemMenu()
{
    const HMENU hSysMenu = ::GetSystemMenu(m_hWnd, FALSE);
    if (hSysMenu == 0)
        return;
    CString strAboutMenu;
    strAboutMenu.LoadString(IDS_ABOUTBOX);
    if (!strAboutMenu.IsEmpty()) {
        ::AppendMenuA(hSysMenu, MF_SEPARATOR, 0, nullptr);
        ::AppendMenuA(hSysMenu, MF_STRING, IDM_ABOUTBOX, strAboutMenu);
    }
}

void CHoldCallDlg::AddTrayIcon()
{
    m_pNotifyIconData = new NOTIFYICONDATAA{};
    m_pNotifyIconData->cbSize = sizeof(NOTIFYICONDATAA);
    m_pNotifyIconData->hWnd = m_hWnd;
    m_pNotifyIconData->uID = 1;
    m_pNotifyIconData->uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_pNotifyIconData->uCallbackMessage = WM_TRAYNOTIFY;
    m_pNotifyIconData->hIcon = m_hIcon;
    strcpy(m_pNotifyIconData->szTip, "Click to restore");
    m_bInTray = Shell_NotifyIconA(NIM_ADD, m_pNotifyIconData);
}

void CHoldCallDlg::HideToTray()
{
    // Hidden, the tray icon is the only way back to the window. A desktop without a
    // notification area has no icon, so there the window is minimized instead: its taskbar
    // entry keeps vek in sight, and its close box keeps it closable.
    ShowWindow(m_bInTray ? SW_HIDE : SW_MINIMIZE);
}

void CHoldCallDlg::RemoveTrayIcon()
{
    if (m_pNotifyIconData == nullptr)
        return;
    Shell_NotifyIconA(NIM_DELETE, m_pNotifyIconData);
    delete m_pNotifyIconData;
    m_pNotifyIconData = nullptr;
}

void CHoldCallDlg::CreateToolTips()
{
    if (m_tipAccept.Create(this, TTS_ALWAYSTIP))
        m_tipAccept.Activate(TRUE);
    if (m_tipDisconnectReject.Create(this, TTS_ALWAYSTIP))
        m_tipDisconnectReject.Activate(TRUE);
    m_tipAccept.SetMaxTipWidth(160);
    m_tipDisconnectReject.SetMaxTipWidth(160);
    m_tipAccept.AddTool(&m_btnAccept, IDS_TIP_ACCEPT);
    m_tipDisconnectReject.AddTool(&m_btnDisconnect, IDS_TIP_DISCONNECT);
    m_tipDisconnectReject.AddTool(&m_btnReject, IDS_TIP_REJECT);
}

BOOL CHoldCallDlg::PreTranslateMessage(MSG *pMsg)
{
    m_tipAccept.RelayEvent(pMsg);
    m_tipDisconnectReject.RelayEvent(pMsg);
    return CDialog::PreTranslateMessage(pMsg);
}

LRESULT CHoldCallDlg::OnTrayNotify(WPARAM /*wParam*/, LPARAM lParam)
{
    switch (static_cast<UINT>(lParam)) {
    case WM_LBUTTONDOWN:
        OnRestore();
        return 1;
    case WM_RBUTTONDOWN: {
        const HMENU hMenu = ::LoadMenuA(0, IDR_TRAY_MENU);
        if (hMenu == 0)
            return 0;
        const HMENU hPopup = ::GetSubMenu(hMenu, 0);
        if (hPopup == 0) {
            ::DestroyMenu(hMenu);
            return 0;
        }
        POINT pt{};
        ::GetCursorPos(&pt);
        ::TrackPopupMenu(hPopup, 0, pt.x, pt.y, 0, m_hWnd, nullptr);
        ::DestroyMenu(hMenu);
        return 1;
    }
    default:
        return 1;
    }
}

LRESULT CHoldCallDlg::OnShowRunning(WPARAM, LPARAM)
{
    // vek was started again: the user is looking for this window.
    OnRestore();
    return 0;
}

LRESULT CHoldCallDlg::OnTaskbarCreated(WPARAM, LPARAM)
{
    // A notification area came after vek (at login the panel often starts after the programs
    // that start with the session): the icon goes there now, and the window that stood in for the
    // missing icon goes back into hiding, unless a call holds it.
    if (m_bInTray)
        return 0;
    RemoveTrayIcon();
    AddTrayIcon();
    if (m_bInTray && (IsIconic() || (m_nPhase == PHASE_IDLE && m_strCaller.IsEmpty())))
        ShowWindow(SW_HIDE);
    return 0;
}

LRESULT CHoldCallDlg::OnNotificationAreaGone(WPARAM, LPARAM)
{
    // The panel that showed the icon went (it crashed, or was closed), and with the icon the way back
    // to a hidden window. The icon goes to another notification area where there is one; else the
    // window stands in for it, shown as at a start without one, until an area comes (back).
    if (!m_bInTray)
        return 0;
    RemoveTrayIcon();
    AddTrayIcon();
    if (!m_bInTray && !IsWindowVisible())
        ShowWindow(SW_SHOWNORMAL);
    return 0;
}

void CHoldCallDlg::OnRestore()
{
    ShowWindow(SW_RESTORE);
    SetForegroundWindow();
}

void CHoldCallDlg::OnShow() { ShowWindow(SW_SHOWNORMAL); }

void CHoldCallDlg::OnHide() { HideToTray(); }

void CHoldCallDlg::OnAbout()
{
    CAboutDlg dlgAbout;
    dlgAbout.DoModal();
}

void CHoldCallDlg::OnSysCommand(UINT nID, LPARAM /*lParam*/)
{
    if ((nID & 0xFFF0) == IDM_ABOUTBOX)
        OnAbout();
    else
        Default();
}

void CHoldCallDlg::OnPaint()
{
    if (!IsIconic()) {
        Default();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, static_cast<WPARAM>(dc.GetSafeHdc()), 0);
    const int cxIcon = ::GetSystemMetrics(SM_CXICON);
    const int cyIcon = ::GetSystemMetrics(SM_CYICON);
    RECT rect;
    GetClientRect(&rect);
    const int x = (rect.right - rect.left - cxIcon + 1) / 2;
    const int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

HICON CHoldCallDlg::OnQueryDragIcon() { return m_hIcon; }
