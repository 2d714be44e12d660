/*
 * The statistics page opens its own privileged modem handle when its dialog is created, then
 * starts a one-second timer. On each tick it queries ten monitor figures through that handle and
 * writes each one into its edit control. A table pairs each monitor code with its payload kind,
 * its printf format and a pointer to the CEdit member that shows it, so one routine serves every
 * figure. DoDataExchange binds those members to their controls during the base OnInitDialog,
 * before the timer is set. The handle is closed in the destructor, not when the window goes.
 */
#include "v42_page.h"
#include "access_code.h"
#include "lorvex_codes.h"
#include "res/resource.h"

#include <cstring>

using namespace v92::lorvex::code;

namespace {

// Identifies the refresh timer; the tests look for timer 1 on the page's window.
constexpr UINT_PTR TIMER_REFRESH = 1;

// The ten figures, local then remote, in the order they are queried and shown.
struct Figure {
    // Monitor code passed to ModemMonitor.
    uint32_t code;
    // True when the payload's 32 bits are an IEEE float; otherwise they are read as a signed
    // integer.
    bool isFloat;
    const char *format;
    // Pointer to the member CEdit, so ShowFigure can reach the right control from a table row.
    CEdit CV42Page::*edit;
};

// Row order is the query order; the first kLocalFigures rows must be the local side for OnTimer's
// split to hold.
constexpr Figure kFigures[] = {
    {kMonMse, true, "%f dB", &CV42Page::m_editLocalMse},
    {kMonSnr, true, "%f dB", &CV42Page::m_editLocalSnr},
    {kMonRxPower, true, "%f dBm", &CV42Page::m_editLocalRxPower},
    {kMonRxRate, false, "%d bps", &CV42Page::m_editLocalRxBitrate},
    {kMonTxRate, false, "%d bps", &CV42Page::m_editLocalTxBitrate},
    {kMonRemoteOffset + kMonMse, true, "%f dB", &CV42Page::m_editRemoteMse},
    {kMonRemoteOffset + kMonSnr, true, "%f dB", &CV42Page::m_editRemoteSnr},
    {kMonRemoteOffset + kMonRxPower, true, "%f dBm", &CV42Page::m_editRemoteRxPower},
    {kMonRemoteOffset + kMonRxRate, false, "%d bps", &CV42Page::m_editRemoteRxBitrate},
    {kMonRemoteOffset + kMonTxRate, false, "%d bps", &CV42Page::m_editRemoteTxBitrate},
};
constexpr size_t kLocalFigures = 5;

} // namespace

IMPLEMENT_DYNCREATE(CV42Page, CPropertyPage)

BEGIN_MESSAGE_MAP(CV42Page, CPropertyPage)
ON_WM_TIMER()
END_MESSAGE_MAP()

CV42Page::CV42Page() : CPropertyPage(IDD_V42_PAGE) {}

// A handle of 0 means none was opened, so nothing is closed.
CV42Page::~CV42Page()
{
    if (m_hModem != 0)
        ModemClose(m_hModem);
}

void CV42Page::DoDataExchange(CDataExchange *pDX)
{
    CPropertyPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_REMOTE_TX_BITRATE, m_editRemoteTxBitrate);
    DDX_Control(pDX, IDC_LOCAL_TX_BITRATE, m_editLocalTxBitrate);
    DDX_Control(pDX, IDC_REMOTE_SNR, m_editRemoteSnr);
    DDX_Control(pDX, IDC_LOCAL_SNR, m_editLocalSnr);
    DDX_Control(pDX, IDC_REMOTE_RX_BITRATE, m_editRemoteRxBitrate);
    DDX_Control(pDX, IDC_LOCAL_RX_BITRATE, m_editLocalRxBitrate);
    DDX_Control(pDX, IDC_REMOTE_RX_POWER, m_editRemoteRxPower);
    DDX_Control(pDX, IDC_LOCAL_RX_POWER, m_editLocalRxPower);
    DDX_Control(pDX, IDC_REMOTE_MSE, m_editRemoteMse);
    DDX_Control(pDX, IDC_LOCAL_MSE, m_editLocalMse);
}

BOOL CV42Page::OnInitDialog()
{
    CPropertyPage::OnInitDialog();

    // May be 0; every tick then clears the fields instead of querying.
    m_hModem = OpenPrivilegedHandle(this);

    SetTimer(TIMER_REFRESH, 1000, nullptr);
    return TRUE;
}

void CV42Page::ShowFigure(size_t index)
{
    const Figure &figure = kFigures[index];
    CString text;
    // Without a handle, text stays empty and the field is cleared each second.
    if (m_hModem != 0) {
        uint32_t payload = 0;
        MODEM_OUT_DESC out{&payload};
        uint32_t outLength = 0;
        // Only a result of 1 says the payload holds the figure. The text is as long as the figure
        // needs: a faulty modem's 1e30 shows whole.
        if (ModemMonitor(m_hModem, figure.code, nullptr, 0, &out, 8, &outLength) == 1) {
            if (figure.isFloat) {
                float value = 0;
                // The payload's bits are reinterpreted, not converted: 0x41480000 becomes 12.5f
                // and shows as "12.500000 dB".
                std::memcpy(&value, &payload, sizeof value);
                // The float is passed as a double, which is what a %f vararg is read as.
                text.Format(figure.format, static_cast<double>(value));
            } else {
                // The cast makes a payload of 0xFFFFFFFF show as "-1 bps".
                text.Format(figure.format, static_cast<int32_t>(payload));
            }
        }
    }
    (this->*figure.edit).SetWindowText(text);
}

void CV42Page::OnTimer(UINT_PTR /*nIDEvent*/)
{
    // The local side, then the remote side with the handle read again.
    for (size_t i = 0; i < kLocalFigures; ++i)
        ShowFigure(i);
    for (size_t i = kLocalFigures; i < std::size(kFigures); ++i)
        ShowFigure(i);
    Default();
}
