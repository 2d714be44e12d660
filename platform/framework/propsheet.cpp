/*
 * Runs a modal dialog of tabbed pages. DoModal builds and registers a fresh template sized round
 * the largest page and creates the sheet; OnInitDialog, reached through DefWindowProc, then fills
 * the tab control and shows the start page. SetActivePage makes each page on its first visit and
 * swaps which one is shown, while tab notifications and OK ask the front page to validate through
 * OnKillActive before it may leave. Closing runs OnOK or OnCancel on each page that was made, then
 * EndDialog ends the modal loop and DoModal destroys the window.
 */
#include "propsheet.h"
#include "backend.h"
#include "commctrl.h"
#include "cwinapp.h"
#include "resources.h"

#include <algorithm>

namespace {

// The sheet's layout in dialog units, round its largest page.
constexpr int MARGIN = 7;
constexpr int TAB_BAR = 16;  // the row of tabs above the pages
constexpr int TAB_INSET = 2; // the tab control's frame round a page
constexpr int BUTTON_CX = 50;
constexpr int BUTTON_CY = 14;
constexpr int BUTTON_GAP = 4;
constexpr int SHEET_TEMPLATES = 0x7800; // the framework's own ids for the sheets' templates

} // namespace

IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)
IMPLEMENT_DYNAMIC(CPropertySheet, CWnd)

CPropertyPage::CPropertyPage(UINT nIDTemplate) : CDialog(nIDTemplate), m_bHasHelp(AfxHelpEnabled()) {}

CString CPropertyPage::GetTitle() const
{
    // Empty when no template with the page's id is registered.
    const DialogTemplate *tmpl = v92::platform::findDialog(static_cast<int>(m_nIDTemplate));
    return tmpl != nullptr ? CString(tmpl->caption) : CString();
}

BOOL CPropertyPage::OnSetActive() { return TRUE; }
// Leaving fails whenever the page's data exchange fails.
BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }
void CPropertyPage::OnOK() {}
void CPropertyPage::OnCancel() {}

BEGIN_MESSAGE_MAP(CPropertySheet, CWnd)
END_MESSAGE_MAP()

CPropertySheet::CPropertySheet(LPCSTR pszCaption, CWnd *pParentWnd, UINT iSelectPage)
    : m_strCaption(pszCaption), m_pParentWnd(pParentWnd), m_nStartPage(iSelectPage)
{
}

CPropertySheet::~CPropertySheet() { DestroyWindow(); }

void CPropertySheet::AddPage(CPropertyPage *pPage)
{
    if (pPage == nullptr)
        return;
    m_pages.push_back(pPage);
    // Before the sheet has a tab control, the page waits for OnInitDialog; after that, it is
    // inserted at the end so tab and page indices stay equal.
    if (m_hTab != 0) {
        const CString title = pPage->GetTitle();
        TCITEMA item{TCIF_TEXT, 0, 0, const_cast<LPSTR>(title.GetString()), 0, -1, 0};
        ::SendMessage(m_hTab, TCM_INSERTITEMA, m_pages.size() - 1, reinterpret_cast<LPARAM>(&item));
    }
}

CPropertyPage *CPropertySheet::GetPage(int nPage) const
{
    // Out of range, including -1 before any page is active, gives null.
    return nPage >= 0 && nPage < GetPageCount() ? m_pages[static_cast<size_t>(nPage)] : nullptr;
}

int CPropertySheet::BuildTemplate() const
{
    int pageCx = 0, pageCy = 0;
    bool help = false;
    for (const CPropertyPage *page : m_pages) {
        if (const DialogTemplate *t = v92::platform::findDialog(static_cast<int>(page->m_nIDTemplate))) {
            pageCx = std::max(pageCx, t->cx);
            pageCy = std::max(pageCy, t->cy);
        }
        help = help || page->HasHelp();
    }
    // For example, a 200 by 100 page gives a tab control of 204 by 120 at y 7, buttons at y 134,
    // and a sheet 218 wide and 155 high; three buttons need 172 across and four need 226, which
    // then sets the width.
    const int tabCx = pageCx + 2 * TAB_INSET;
    const int tabCy = pageCy + 2 * TAB_INSET + TAB_BAR;
    const int buttonsY = MARGIN + tabCy + MARGIN;
    const int buttons = help ? 4 : 3;
    const int cx =
        std::max(MARGIN + tabCx + MARGIN, MARGIN + buttons * BUTTON_CX + (buttons - 1) * BUTTON_GAP + MARGIN);
    const int cy = buttonsY + BUTTON_CY + MARGIN;

    // The buttons stand in a row at the bottom right: OK, Cancel, Apply and, when the pages offer
    // it, Help.
    std::vector<ControlTemplate> controls;
    controls.emplace_back(static_cast<int>(AFX_IDC_TAB_CONTROL), WC_TABCONTROL, "", MARGIN, MARGIN, tabCx, tabCy, 0);
    const std::pair<int, const char *> row[] = {{IDOK, "OK"}, {IDCANCEL, "Cancel"},
        {static_cast<int>(ID_APPLY_NOW), "&Apply"}, {static_cast<int>(ID_HELP), "Help"}};
    // The row ends MARGIN from the right edge; in the example above, x starts at 53.
    int x = cx - MARGIN - buttons * BUTTON_CX - (buttons - 1) * BUTTON_GAP;
    for (int i = 0; i < buttons; ++i) {
        DWORD style = WS_TABSTOP | (row[i].first == IDOK ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        // Nothing here marks a page as changed, so there is never anything to apply.
        if (row[i].first == static_cast<int>(ID_APPLY_NOW))
            style |= WS_DISABLED;
        controls.emplace_back(row[i].first, WC_BUTTON, row[i].second, x, buttonsY, BUTTON_CX, BUTTON_CY, style);
        x += BUTTON_CX + BUTTON_GAP;
    }
    // Each call registers a new template under the next id, so every DoModal gets one fitted to
    // the pages the sheet has at that time.
    static int nextId = SHEET_TEMPLATES;
    const int id = nextId++;
    v92::platform::registerDialog({id, 0, 0, cx, cy, m_strCaption.str(), "MS Sans Serif", 8,
        WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_3DLOOK, 0, 0, std::move(controls)});
    return id;
}

INT_PTR CPropertySheet::DoModal()
{
    // Without a parent, the sheet is owned by the application's main window, as a dialog is.
    CWnd *owner = m_pParentWnd;
    // A sheet that is itself the main window is not made its own owner.
    if (owner == nullptr && AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd != this)
        owner = AfxGetApp()->m_pMainWnd;
    // m_nActive is reset so that OnInitDialog's SetActivePage does not take the start page as
    // already in front.
    m_nModalResult = -1;
    m_nActive = -1;
    const int templateId = BuildTemplate();
    const HWND h =
        v92::platform::backend::createDialog(templateId, owner != nullptr ? owner->m_hWnd : 0, GetProcedure());
    if (h == 0)
        return -1;
    // An EndDialog during creation has already set the result, and then the loop is skipped.
    if (m_nModalResult == -1) {
        ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
        m_bInModalLoop = true;
        v92::platform::backend::runModalLoop(m_hWnd);
        m_bInModalLoop = false;
    }
    DestroyWindow();
    // Cleared so that an AddPage after closing sends nothing to the destroyed tab control; the
    // next DoModal inserts every page again.
    m_hTab = 0;
    return m_nModalResult;
}

void CPropertySheet::EndDialog(int nEndID)
{
    m_nModalResult = nEndID;
    if (m_hWnd == 0)
        return;
    ::ShowWindow(m_hWnd, SW_HIDE);
    // When EndDialog is called before the loop starts, the result alone ends the run at DoModal's
    // check.
    if (m_bInModalLoop)
        v92::platform::backend::exitModalLoop(m_hWnd);
}

BOOL CPropertySheet::OnInitDialog()
{
    m_hTab = ::GetDlgItem(m_hWnd, static_cast<int>(AFX_IDC_TAB_CONTROL));
    // Tabs are inserted in page order; the start page is then clamped to the last page, so a start
    // page of 5 with three pages opens page 2, and with no pages SetActivePage finds none.
    for (size_t i = 0; i < m_pages.size(); ++i) {
        const CString title = m_pages[i]->GetTitle();
        TCITEMA item{TCIF_TEXT, 0, 0, const_cast<LPSTR>(title.GetString()), 0, -1, 0};
        ::SendMessage(m_hTab, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
    }
    // The keyboard starts on the page, as it does in a dialog.
    SetActivePage(static_cast<int>(std::min<size_t>(m_nStartPage, m_pages.empty() ? 0 : m_pages.size() - 1)));
    return FALSE;
}

void CPropertySheet::PlacePage(CPropertyPage *pPage) const
{
    RECT tab{};
    ::GetWindowRect(m_hTab, &tab);
    POINT topLeft{tab.left, tab.top};
    ::ScreenToClient(m_hWnd, &topLeft);
    // The tab control's rectangle in the sheet's client coordinates, which TCM_ADJUSTRECT with
    // FALSE shrinks to the area under the tabs; the page keeps its own size.
    RECT area{topLeft.x, topLeft.y, topLeft.x + (tab.right - tab.left), topLeft.y + (tab.bottom - tab.top)};
    ::SendMessage(m_hTab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    RECT page{};
    ::GetClientRect(pPage->m_hWnd, &page);
    ::MoveWindow(pPage->m_hWnd, area.left, area.top, page.right, page.bottom, TRUE);
}

BOOL CPropertySheet::SetActivePage(int nPage)
{
    CPropertyPage *next = GetPage(nPage);
    if (next == nullptr || m_hWnd == 0)
        return FALSE;
    if (nPage == m_nActive)
        return TRUE;
    // A page is made the first time it comes to the front, and then lives until the sheet closes.
    if (next->m_hWnd == 0) {
        if (!next->Create(next->m_nIDTemplate, this))
            return FALSE;
        ::EnableWindow(next->m_hWnd, TRUE); // a page's template is made disabled; the sheet enables it
        PlacePage(next);
    }
    // A refused page keeps its window, hidden, and the previous page stays in front.
    if (!next->OnSetActive())
        return FALSE;
    // The keyboard moves with the page when it was on the page going, as it does between tabs.
    const HWND focus = ::GetFocus();
    // With no focus at all, the first control of the new page takes it; otherwise, only focus on a
    // direct child of the page that is leaving counts.
    bool focusOnPage = focus == 0;
    if (CPropertyPage *previous = GetActivePage(); previous != nullptr && previous->m_hWnd != 0) {
        focusOnPage = focusOnPage || ::GetParent(focus) == previous->m_hWnd;
        ::ShowWindow(previous->m_hWnd, SW_HIDE);
    }
    m_nActive = nPage;
    ::SendMessage(m_hTab, TCM_SETCURSEL, static_cast<WPARAM>(nPage), 0);
    ::ShowWindow(next->m_hWnd, SW_SHOW);
    if (focusOnPage)
        if (const HWND first = ::GetNextDlgTabItem(next->m_hWnd, 0, FALSE))
            ::SetFocus(first);
    return TRUE;
}

void CPropertySheet::CloseWith(int nEndID)
{
    // Pages that were never shown get neither call.
    for (CPropertyPage *page : m_pages) {
        if (page->m_hWnd == 0)
            continue;
        if (nEndID == IDOK)
            page->OnOK();
        else
            page->OnCancel();
    }
    EndDialog(nEndID);
}

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam)
{
    switch (LOWORD(wParam)) {
    // A refused OK still returns TRUE, so the command counts as handled and the sheet stays open.
    case IDOK:
        // The front page's data must validate before the sheet closes.
        if (CPropertyPage *page = GetActivePage(); page != nullptr && !page->OnKillActive())
            return TRUE;
        CloseWith(IDOK);
        return TRUE;
    case IDCANCEL:
        CloseWith(IDCANCEL);
        return TRUE;
    default:
        return CWnd::OnCommand(wParam, lParam);
    }
}

BOOL CPropertySheet::OnCmdMsg(UINT nID, int nCode, void *pExtra, AFX_CMDHANDLERINFO *pHandlerInfo)
{
    // Commands that the sheet's own handling does not take go on to the application.
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    CWinApp *app = AfxGetApp();
    return app != nullptr && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL CPropertySheet::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT *pResult)
{
    const auto *header = reinterpret_cast<const NMHDR *>(lParam);
    if (header == nullptr || header->hwndFrom != m_hTab)
        return CWnd::OnNotify(wParam, lParam, pResult);
    if (header->code == TCN_SELCHANGING) {
        // The page in front keeps it while its data does not validate.
        CPropertyPage *page = GetActivePage();
        *pResult = page != nullptr && !page->OnKillActive() ? TRUE : FALSE;
        // A TRUE result keeps the current tab selected.
        return TRUE;
    }
    if (header->code == TCN_SELCHANGE) {
        const int chosen = static_cast<int>(::SendMessage(m_hTab, TCM_GETCURSEL, 0, 0));
        // A page that cannot come to the front puts the tab back on the page still shown.
        if (!SetActivePage(chosen))
            ::SendMessage(m_hTab, TCM_SETCURSEL, static_cast<WPARAM>(m_nActive), 0);
        *pResult = 0;
        return TRUE;
    }
    return CWnd::OnNotify(wParam, lParam, pResult);
}

LRESULT CPropertySheet::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The sheet is a CWnd, so WM_INITDIALOG is routed here by hand, and OnInitDialog's value
    // becomes the message's result.
    if (message == WM_INITDIALOG)
        return OnInitDialog();
    return CWnd::DefWindowProc(message, wParam, lParam);
}
