// The time-out notification: the switch and Auto Hide check marks, the sound file and the
// lead time.
#include "holdcall_dlg.h"
#include "lorvex_codes.h"
#include "notify_time_dlg.h"
#include "res/resource.h"

#include <cstring>

using v92::lorvex::code::kHoldUnlimited;

namespace {
// Flips the check mark of a command of the Settings pop-up and redraws the menu bar.
void ToggleSettingsCheck(CWnd &wnd, UINT nCommand)
{
    const HMENU hMenu = ::GetMenu(wnd.m_hWnd);
    const HMENU hSettings = ::GetSubMenu(hMenu, 1);
    if (hMenu == 0 || hSettings == 0)
        return;
    const UINT state = ::GetMenuState(hSettings, nCommand, MF_BYCOMMAND);
    ::CheckMenuItem(hSettings, nCommand, MF_BYCOMMAND | ((state & MF_CHECKED) ? MF_UNCHECKED : MF_CHECKED));
    ::SetMenu(wnd.m_hWnd, hMenu);
}
} // namespace

BOOL CHoldCallDlg::IsNotifyEnabled()
{
    const HMENU hSettings = ::GetSubMenu(::GetMenu(m_hWnd), 1);
    const UINT state = ::GetMenuState(hSettings, ID_SETTINGS_NOTIFY, MF_BYCOMMAND);
    return (state != static_cast<UINT>(-1) && (state & MF_CHECKED)) ? TRUE : FALSE;
}

void CHoldCallDlg::PlayNotifySound()
{
    if (IsNotifyEnabled())
        PlaySoundA(m_szNotifySound, 0, SND_FILENAME | SND_ASYNC);
}

void CHoldCallDlg::OnToggleNotify() { ToggleSettingsCheck(*this, ID_SETTINGS_NOTIFY); }

void CHoldCallDlg::OnToggleAutoHide() { ToggleSettingsCheck(*this, ID_SETTINGS_AUTOHIDE); }

void CHoldCallDlg::OnNotifyWaveFile()
{
    CFileDialog dlg(
        TRUE, nullptr, "c:\\windows\\media\\*.wav", OFN_HIDEREADONLY, "Media Wave Files (*.wav)|*.wav|", this);
    if (dlg.DoModal() != IDOK)
        return;
    const CString path = dlg.GetPathName();
    if (path.GetLength() >= 260) {
        MessageBox("Path too large\nIgnoring.");
        return;
    }
    strcpy(m_szNotifySound, path);
}

void CHoldCallDlg::OnSetNotifyTime()
{
    CNotifyTimeDlg dlg;
    // The arrows reach at most what is left of the hold. A hold without a time limit (-1) has no
    // such bound: the arrows then cover every lead time the dialog takes, not a range below 0.
    const int32_t nMaxSeconds = m_nHoldLeft == kHoldUnlimited ? CNotifyTimeDlg::kMaxLeadSeconds : m_nHoldLeft;
    dlg.RunModal(nMaxSeconds, static_cast<UINT>(m_nNotifyLead));
    m_nNotifyLead = static_cast<int32_t>(dlg.m_nSeconds);
}
