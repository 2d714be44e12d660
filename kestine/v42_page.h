// CV42Page: the statistics tab. Once a second it reads ten line figures through a privileged handle
// of its own and shows the local modem's on the left, the remote modem's on the right.
#pragma once

#include "afxwin.h"
#include "lorvex.h"

class CV42Page : public CPropertyPage {
    DECLARE_DYNCREATE(CV42Page)

public:
    CV42Page();
    ~CV42Page() override;

    CEdit m_editRemoteTxBitrate;
    CEdit m_editLocalTxBitrate;
    CEdit m_editRemoteSnr;
    CEdit m_editLocalSnr;
    CEdit m_editRemoteRxBitrate;
    CEdit m_editLocalRxBitrate;
    CEdit m_editRemoteRxPower;
    CEdit m_editLocalRxPower;
    CEdit m_editRemoteMse;
    CEdit m_editLocalMse;
    MODEM_HANDLE m_hModem = 0;

protected:
    void DoDataExchange(CDataExchange *pDX) override;
    BOOL OnInitDialog() override;
    void OnTimer(UINT_PTR nIDEvent);

    DECLARE_MESSAGE_MAP()

private:
    // Queries one figure and shows it, or the empty text when there is none.
    void ShowFigure(size_t index);
};
