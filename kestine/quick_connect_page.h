// CQuickConnectPage: the Quick Connect tab.
#pragma once

#include "afxwin.h"
#include "lorvex.h"

#include <atomic>

class CQuickConnectPage : public CPropertyPage {
    DECLARE_DYNCREATE(CQuickConnectPage)

public:
    CQuickConnectPage();

    // 1 once the page's window has been initialised; the event callback acts on the page only then.
    std::atomic<int32_t> m_bActive{0};

    // The modem's port has opened.
    void OnPortOpened();

protected:
    BOOL OnInitDialog() override;
};
