#include "quick_connect_page.h"
#include "access_code.h"
#include "app.h"
#include "lorvex_codes.h"
#include "res/resource.h"
#include "spectrum.h"

#include <cstring>

using namespace v92::lorvex::code;

namespace {

constexpr UINT_PTR TIMER_STATE = 1;      // once a second: the connection state
constexpr UINT_PTR TIMER_CONNECTION = 2; // twenty times a second: the connect time and the plot

const char *const kStateNames[] = {"Unitializing", "Idle", "Originate", "Answer", "V8Bis HandShake", "Training",
    "Connected", "Escaped", "LAL", "LAL Escaped", "Redial"};

} // namespace

std::atomic<HWND> g_hQuickConnectWnd{0};

IMPLEMENT_DYNCREATE(CQuickConnectPage, CPropertyPage)

BEGIN_MESSAGE_MAP(CQuickConnectPage, CPropertyPage)
ON_BN_CLICKED(IDC_CLEAR_PROFILE, OnClearProfile)
ON_WM_TIMER()
ON_WM_CTLCOLOR()
ON_BN_CLICKED(IDC_RESET, OnReset)
ON_WM_DESTROY()
ON_MESSAGE(WM_QC_PORT_OPENED, OnPortOpenedMessage)
END_MESSAGE_MAP()

CQuickConnectPage::CQuickConnectPage() : CPropertyPage(IDD_QUICK_CONNECT_PAGE) {}

// The brush and the font go with their members.
CQuickConnectPage::~CQuickConnectPage() = default;

void CQuickConnectPage::DoDataExchange(CDataExchange *pDX)
{
    CPropertyPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_STATE_TEXT, m_stateText);
    DDX_Control(pDX, IDC_TIMER_TEXT, m_timerText);
    DDX_Control(pDX, IDC_PLOT_AREA, m_plotArea);
}

BOOL CQuickConnectPage::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    // The black brush comes first: the timer text asks for its colours whenever it paints, also
    // inside the message boxes below.
    m_brushBlack.CreateSolidBrush(RGB(0, 0, 0));

    LOGFONT lf{};
    lf.lfHeight = 50;
    std::strcpy(lf.lfFaceName, "Small Fonts");

    m_hV92Key = 0;
    OpenV92Key();

    m_fontTimer.CreateFontIndirect(&lf);
    m_timerText.SetFont(&m_fontTimer, TRUE);

    m_hModem = OpenPrivilegedHandle(this);

    m_timerText.SetWindowText("00:00");
    std::memset(m_profileCurve, 0, sizeof m_profileCurve);
    m_nProfileCount = 0;

    SetTimer(TIMER_STATE, 1000, nullptr);
    SetTimer(TIMER_CONNECTION, 50, nullptr);
    InitFftTables();

    m_bActive = 1;
    g_hQuickConnectWnd = m_hWnd;
    return TRUE;
}

void CQuickConnectPage::OpenV92Key()
{
    CString name = "System\\CurrentControlSet\\Services\\Class\\Modem\\";
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, name + "0000" + "\\V92", &m_hV92Key) == ERROR_SUCCESS)
        return;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, name + "0001" + "\\V92", &m_hV92Key) != ERROR_SUCCESS)
        m_hV92Key = 0;
}

void CQuickConnectPage::OnTimer(UINT_PTR nIDEvent)
{
    if (m_hModem == 0)
        return;
    if (nIDEvent == TIMER_STATE) {
        // A key the service had not made when the page opened is looked for again each second.
        if (m_hV92Key == 0)
            OpenV92Key();
        CString text;
        UpdateStateText(text);
        m_stateText.SetWindowText(text);
    } else if (nIDEvent == TIMER_CONNECTION) {
        const uint32_t t = QueryConnectTime();
        DrawSpectrum();
        if (t != 0) {
            CString text;
            text.Format("%02d:%02d", static_cast<int>(t / 1000), static_cast<int>((t % 1000) / 10));
            m_timerText.SetWindowText(text);
        }
    }
    Default();
}

void CQuickConnectPage::UpdateStateText(CString &text)
{
    m_nPrevState = m_nState;
    MODEM_OUT_DESC out{&m_nState};
    uint32_t outLength = 0;
    if (ModemMonitor(m_hModem, kMonConnState, nullptr, 0, &out, 4, &outLength) != 1)
        text = "Port Closed";
    else if (m_nState >= 0 && m_nState <= 10)
        text = kStateNames[m_nState];
}

uint32_t CQuickConnectPage::QueryConnectTime()
{
    // Any non-zero result is a connect time; the payload starts at zero, so a result that wrote
    // nothing still reads as 0.
    uint32_t payload = 0;
    MODEM_OUT_DESC out{&payload};
    uint32_t outLength = 0;
    return ModemMonitor(m_hModem, kMonConnectTime, nullptr, 0, &out, 8, &outLength) != 0 ? payload : 0;
}

int32_t CQuickConnectPage::ClearProfile()
{
    uint32_t outLength = 0;
    const int32_t result = ModemControl(m_hModem, kCtlClearProfile, nullptr, 0, nullptr, 0, &outLength);
    if (result == 1) {
        m_bClearPending = 0;
        AfxMessageBox("QC Profile succesfully deleted");
    }
    ErasePlot();
    return result;
}

void CQuickConnectPage::OnClearProfile()
{
    if (ClearProfile() != 0)
        return;
    // Without a handle of its own the page can never carry the request out: it says so rather
    // than promise.
    if (m_hModem == 0) {
        MessageBox("Unable to Get Modem Handle", AfxGetAppName(), MB_OK);
        return;
    }
    m_bClearPending = 1;
    MessageBox("Your request will be performed when the port is opened", AfxGetAppName(), MB_OK);
}

void CQuickConnectPage::OnPortOpened()
{
    if (m_bClearPending)
        ClearProfile();
}

LRESULT CQuickConnectPage::OnPortOpenedMessage(WPARAM, LPARAM)
{
    if (g_pQuickConnectPage == this && m_bActive == 1)
        OnPortOpened();
    return 0;
}

void CQuickConnectPage::OnReset() { m_timerText.SetWindowText("00:00"); }

HBRUSH CQuickConnectPage::OnCtlColor(CDC *pDC, CWnd *pWnd, UINT nCtlColor)
{
    const HBRUSH hbr = CPropertyPage::OnCtlColor(pDC, pWnd, nCtlColor);
    if (pWnd == &m_timerText) {
        pDC->SetTextColor(RGB(0, 255, 0));
        pDC->SetBkColor(RGB(0, 0, 0));
        return m_brushBlack;
    }
    return hbr;
}

void CQuickConnectPage::OnDestroy()
{
    // First of all no more port events for this window.
    g_hQuickConnectWnd = 0;
    CPropertyPage::OnDestroy();
    KillTimer(TIMER_STATE);
    KillTimer(TIMER_CONNECTION);
    if (m_hModem != 0) {
        ModemClose(m_hModem);
        m_hModem = 0;
    }
    if (m_hV92Key != 0) {
        RegCloseKey(m_hV92Key);
        m_hV92Key = 0;
    }
}
