#include "notify_time_dlg.h"
#include "res/resource.h"

CNotifyTimeDlg::CNotifyTimeDlg() : CDialog(IDD_NOTIFY_TIME) {}

INT_PTR CNotifyTimeDlg::RunModal(int32_t nMaxSeconds, UINT nSeconds)
{
    m_nMaxSeconds = nMaxSeconds;
    m_nSeconds = nSeconds;
    return DoModal();
}

void CNotifyTimeDlg::DoDataExchange(CDataExchange *pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_NOTIFY_SPIN, m_spin);
    DDX_Text(pDX, IDC_NOTIFY_SECONDS, m_nSeconds);
    DDV_MinMaxUInt(pDX, m_nSeconds, 0, static_cast<UINT>(kMaxLeadSeconds));
}

BOOL CNotifyTimeDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // A hold countdown that has run out below 0 leaves 0: an upper bound below the lower one
    // would turn the arrows round and let them write a negative lead time.
    const short nUpper = static_cast<short>(m_nMaxSeconds);
    m_spin.SetRange(0, nUpper < 0 ? short{0} : nUpper);
    return TRUE;
}
