// Windows as a tree: a dialog holding a child dialog holding controls goes as a whole, each window
// told in the order Windows tells it, and nothing of any of them stays behind.
#include "manual_clock.h"
#include "seams.h"
#include "test_dialog.h"

#include <gtest/gtest.h>

using namespace v92::platform::testing;

namespace {

constexpr int IDD_TEST_PAGE = 9010;
constexpr int IDC_PAGE_BUTTON = 30;
constexpr int IDC_PAGE_EDIT = 31;

// The template has no WS_VISIBLE, so a page starts hidden; the second test checks this.
void RegisterTestPage()
{
    v92::platform::registerDialog({IDD_TEST_PAGE, 0, 0, 80, 40, "Page", "MS Sans Serif", 8, WS_CHILD | WS_CAPTION, 0, 0,
        {
            {IDC_PAGE_BUTTON, WC_BUTTON, "&Push", 4, 4, 40, 14, WS_TABSTOP},
            {IDC_PAGE_EDIT, WC_EDIT, "", 4, 20, 40, 12, WS_TABSTOP},
        }});
}

using Journal = std::vector<std::pair<UINT, HWND>>;

// Writes down the destruction messages of the window it is bound to.
class Recorder : public CWnd {
public:
    // journal_ is a reference, so the Journal must outlive every recorder bound to it. Both tests
    // declare it before them.
    explicit Recorder(Journal &journal) : journal_(journal) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // m_hWnd is read before the base WindowProc runs, so the entry still carries the handle
        // even though the object ends up holding 0.
        if (message == WM_DESTROY || message == WM_NCDESTROY)
            journal_.emplace_back(message, m_hWnd);
        return CWnd::WindowProc(message, wParam, lParam);
    }

private:
    Journal &journal_;
};

class RecordingPage : public CDialog {
public:
    // Registering in the constructor puts the template in place before any Create call on the
    // page.
    explicit RecordingPage(Journal &journal) : CDialog(IDD_TEST_PAGE), journal_(journal) { RegisterTestPage(); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_DESTROY || message == WM_NCDESTROY)
            journal_.emplace_back(message, m_hWnd);
        return CDialog::WindowProc(message, wParam, lParam);
    }

private:
    Journal &journal_;
};

TEST(WindowTreeTest, DestroyingADialogDestroysItsChildDialogAndControlsLeavingNothing)
{
    useManualClock();
    // This baseline lets the end of the test show that no window of the tree is left over.
    const int windowsBefore = windowCount();
    Journal journal;
    RecordingDlg dialog;
    ASSERT_TRUE(dialog.Create(IDD_TEST));
    RecordingPage page(journal);
    ASSERT_TRUE(page.Create(IDD_TEST_PAGE, &dialog));
    EXPECT_EQ(::GetParent(page.m_hWnd), dialog.m_hWnd);
    EXPECT_EQ(static_cast<DWORD>(::GetWindowLongStyle(page.m_hWnd)) & WS_CHILD, WS_CHILD);
    // Each recorder attaches to a control the templates already made. dialogButton sits on the top
    // dialog itself, beside the page.
    Recorder button(journal), edit(journal), dialogButton(journal);
    ASSERT_TRUE(button.SubclassDlgItem(IDC_PAGE_BUTTON, &page));
    ASSERT_TRUE(edit.SubclassDlgItem(IDC_PAGE_EDIT, &page));
    ASSERT_TRUE(dialogButton.SubclassDlgItem(IDC_TEST_BUTTON, &dialog));
    const HWND dialogHandle = dialog.m_hWnd, pageHandle = page.m_hWnd, buttonHandle = button.m_hWnd,
               editHandle = edit.m_hWnd, dialogButtonHandle = dialogButton.m_hWnd;
    // Timers on three levels of the tree let the test check that destroying the tree also removes
    // them.
    for (HWND h : {dialogHandle, pageHandle, buttonHandle})
        ::SetTimer(h, 1, 1000, nullptr);

    dialog.watch = WM_NULL; // the dialog writes down every message from here on
    dialog.seen.clear();
    // Only the top dialog is destroyed directly; every other window must go with it.
    ASSERT_TRUE(dialog.DestroyWindow());

    // WM_DESTROY from the top down, WM_NCDESTROY from the bottom up: the page comes after the
    // dialog's own controls, in the order the windows were made.
    const Journal expected = {{WM_DESTROY, dialogButtonHandle}, {WM_DESTROY, pageHandle}, {WM_DESTROY, buttonHandle},
        {WM_DESTROY, editHandle}, {WM_NCDESTROY, editHandle}, {WM_NCDESTROY, buttonHandle}, {WM_NCDESTROY, pageHandle},
        {WM_NCDESTROY, dialogButtonHandle}};
    EXPECT_EQ(journal, expected);
    // At least two entries are needed before front and back can be compared.
    ASSERT_GE(dialog.seen.size(), 2u);
    EXPECT_EQ(dialog.seen.front().first, WM_DESTROY) << "the dialog hears first";
    EXPECT_EQ(dialog.seen.back().first, WM_NCDESTROY) << "and last";

    for (HWND h : {dialogHandle, pageHandle, buttonHandle, editHandle, dialogButtonHandle}) {
        EXPECT_FALSE(::IsWindow(h));
        EXPECT_EQ(timerCount(h), 0);
    }
    // The objects are still alive on the stack; only their handles must be gone.
    for (CWnd *object : std::initializer_list<CWnd *>{&dialog, &page, &button, &edit, &dialogButton})
        EXPECT_EQ(object->m_hWnd, 0u) << "every object let go of its window";
    EXPECT_EQ(windowCount(), windowsBefore);
}

TEST(WindowTreeTest, AChildDialogNeedsItsParentAndIsHiddenUntilShown)
{
    Journal journal;
    RecordingPage orphan(journal);
    // WS_CHILD in the template makes a parent necessary.
    EXPECT_FALSE(orphan.Create(IDD_TEST_PAGE, nullptr)) << "a child without a parent cannot be made";
    RecordingDlg dialog;
    ASSERT_TRUE(dialog.Create(IDD_TEST));
    // The dialog is shown, so the page's own hidden style is what keeps its button from taking the
    // click.
    dialog.ShowWindow(SW_SHOWNORMAL);
    RecordingPage page(journal);
    ASSERT_TRUE(page.Create(IDD_TEST_PAGE, &dialog));
    EXPECT_FALSE(::IsWindowVisible(page.m_hWnd));
    EXPECT_FALSE(clickButton(::GetDlgItem(page.m_hWnd, IDC_PAGE_BUTTON))) << "a hidden page's button";
    page.ShowWindow(SW_SHOW);
    dialog.watch = WM_COMMAND;
    dialog.seen.clear();
    EXPECT_TRUE(clickButton(::GetDlgItem(page.m_hWnd, IDC_PAGE_BUTTON)));
    // With WM_COMMAND watched, an empty log shows the button's notice reached the page, its direct
    // parent, and not the dialog.
    EXPECT_TRUE(dialog.seen.empty()) << "a click goes to the page, the button's own dialog";
}

} // namespace
