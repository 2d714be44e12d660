// CPropertySheet and CPropertyPage: a dialog of tabbed pages. Each page is a child dialog made from
// its own template, the first time its tab is selected, and lives until the sheet closes.
#pragma once

#include "cdialog.h"

#include <vector>

class CPropertySheet;

class CPropertyPage : public CDialog {
    DECLARE_DYNAMIC(CPropertyPage)

public:
    // The tab's title is the template's caption.
    explicit CPropertyPage(UINT nIDTemplate);

    // The page's tab title.
    CString GetTitle() const;
    // Whether the page offers Help: the application handles the Help command.
    BOOL HasHelp() const { return m_bHasHelp; }

    // The page comes to the front (TRUE lets it) and leaves it (FALSE keeps it there: its data did
    // not validate).
    virtual BOOL OnSetActive();
    virtual BOOL OnKillActive();
    // The sheet closes with OK, or with Cancel.
    void OnOK() override;
    void OnCancel() override;

private:
    friend class CPropertySheet;
    BOOL m_bHasHelp;
};

class CPropertySheet : public CWnd {
    DECLARE_DYNAMIC(CPropertySheet)

public:
    explicit CPropertySheet(LPCSTR pszCaption, CWnd *pParentWnd = nullptr, UINT iSelectPage = 0);
    ~CPropertySheet() override;

    void AddPage(CPropertyPage *pPage);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage *GetPage(int nPage) const;
    int GetActiveIndex() const { return m_nActive; }
    CPropertyPage *GetActivePage() const { return GetPage(m_nActive); }
    // Brings a page to the front, making its window first if it has none yet.
    BOOL SetActivePage(int nPage);

    // Runs the sheet modally: IDOK or IDCANCEL as the user closed it.
    virtual INT_PTR DoModal();
    void EndDialog(int nEndID);

    CString m_strCaption;

    BOOL OnCmdMsg(UINT nID, int nCode, void *pExtra, AFX_CMDHANDLERINFO *pHandlerInfo) override;

protected:
    virtual BOOL OnInitDialog();
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT *pResult) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

private:
    // The sheet's own template: the tab control round the largest page, the buttons below.
    int BuildTemplate() const;
    void PlacePage(CPropertyPage *pPage) const;
    void CloseWith(int nEndID);

    std::vector<CPropertyPage *> m_pages;
    CWnd *m_pParentWnd;
    UINT m_nStartPage;
    int m_nActive = -1;
    int m_nModalResult = -1;
    bool m_bInModalLoop = false;
    HWND m_hTab = 0;
};
