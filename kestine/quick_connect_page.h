// CQuickConnectPage: the Quick Connect tab. It shows the modem's connection state once a second and
// its connect time twenty times a second, lets the user reset the connect-time display, deletes the
// modem's stored quick-connect profile on request (at once, or when the port next opens), and
// plots the line's spectrum against the stored profile (spectrum_plot.cpp).
#pragma once

#include "afxwin.h"
#include "lorvex.h"
#include "registry.h"

#include <atomic>

// Tells the page, on its own thread, that the modem's port has opened.
constexpr UINT WM_QC_PORT_OPENED = WM_APP + 1;

class CQuickConnectPage : public CPropertyPage {
    DECLARE_DYNCREATE(CQuickConnectPage)

public:
    CQuickConnectPage();
    ~CQuickConnectPage() override;

    CStatic m_stateText;
    CStatic m_timerText;
    CStatic m_plotArea;
    MODEM_HANDLE m_hModem = 0;
    CBrush m_brushBlack;
    CFont m_fontTimer;
    int32_t m_nState = 0;
    int32_t m_nPrevState = 0;
    HKEY m_hV92Key = 0;
    int32_t m_profileCurve[200] = {};
    int32_t m_nProfileCount = 0;
    int32_t m_bClearPending = 0;
    int32_t m_bActive = 0;
    // Set by a profile read that failed because the store holds no profile (its values gone, or not
    // of a profile's sizes), not because it could not be read (a store another program locked).
    BOOL m_bNoStoredProfile = FALSE;

    void OpenV92Key();
    void UpdateStateText(CString &text);
    uint32_t QueryConnectTime();
    int32_t ClearProfile();
    void OnPortOpened();

    // The plot.
    void DrawSpectrum();
    void ErasePlot();
    int32_t ReadStoredProfile(int32_t *buffer, int32_t &count);
    void DrawSpectrumCurve(CDC *pDC, const int32_t *values, int32_t n, float step);
    void RedrawProfileCurve(CDC *pDC, CPen *pDrawPen, CPen *pErasePen, const int32_t *current, const int32_t *previous,
        int32_t n, float step);

protected:
    void DoDataExchange(CDataExchange *pDX) override;
    BOOL OnInitDialog() override;
    void OnTimer(UINT_PTR nIDEvent);
    void OnClearProfile();
    void OnReset();
    HBRUSH OnCtlColor(CDC *pDC, CWnd *pWnd, UINT nCtlColor);
    void OnDestroy();
    LRESULT OnPortOpenedMessage(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()
};

// The page's window while it exists (set at the end of its initialisation, cleared when it is
// destroyed): the one thing of the page the modem's event thread touches.
extern std::atomic<HWND> g_hQuickConnectWnd;
