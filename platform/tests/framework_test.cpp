// The framework's strings, data exchange and validation, and menus.
#include "modal_driver.h"
#include "responders.h"
#include "seams.h"
#include "test_dialog.h"

#include <gtest/gtest.h>

using namespace v92::platform::testing;

namespace {

// %2d pads the minutes with a space: 125 / 60 = 2 gives " 2" and 125 % 60 = 5 gives "05", hence
// two spaces after the colon.
TEST(CStringTest, FormatsLikePrintf)
{
    CString s;
    s.Format("%s %2d:%02d", "Time Remaining:", 125 / 60, 125 % 60);
    EXPECT_EQ(s, "Time Remaining:  2:05");
    s.Format("%s", std::string(5000, 'x').c_str());
    EXPECT_EQ(s.GetLength(), 5000);
    v92::platform::registerStrings({{777, "seven"}});
    EXPECT_TRUE(s.LoadString(777));
    EXPECT_EQ(s, "seven");
    // An unknown id returns false and leaves the string empty, dropping the "seven" it held.
    EXPECT_FALSE(s.LoadString(778));
    EXPECT_TRUE(s.IsEmpty());
}

// Exchanges the number in the edit, checked to lie in 0..30, then the label's text, checked
// against limit; limit is a member so a test can loosen it between exchanges.
class ExchangeDlg : public CDialog {
public:
    ExchangeDlg() : CDialog(IDD_TEST) { RegisterTestDialog(); }
    UINT m_nValue = 0;
    CString m_strLabel;
    int limit = 8;

protected:
    // The edit is exchanged and checked before the label, so a refused label comes after the
    // number was read; the tests show neither member is kept then.
    void DoDataExchange(CDataExchange *pDX) override
    {
        DDX_Text(pDX, IDC_TEST_EDIT, m_nValue);
        DDV_MinMaxUInt(pDX, m_nValue, 0, 30);
        DDX_Text(pDX, IDC_TEST_LABEL, m_strLabel);
        DDV_MaxChars(pDX, m_strLabel, limit);
    }
};

struct ParseCase {
    const char *typed;
    bool ok;
    UINT value;
    const char *message;
};

class UnsignedExchange : public ::testing::TestWithParam<ParseCase> {};

TEST_P(UnsignedExchange, ParsesOrComplains)
{
    std::vector<MessageBoxCall> boxes;
    Scoped seam(setMessageBoxResponder, [&](const MessageBoxCall &c) {
        boxes.push_back(c);
        return IDOK;
    });
    ExchangeDlg dlg;
    // Create writes 7 to the edit, and 7 stays the member's value if the exchange is refused,
    // which the else branch checks.
    dlg.m_nValue = 7;
    ASSERT_TRUE(dlg.Create(IDD_TEST));
    ::SetWindowTextA(::GetDlgItem(dlg.m_hWnd, IDC_TEST_EDIT), GetParam().typed);
    EXPECT_EQ(dlg.UpdateData(TRUE) != FALSE, GetParam().ok);
    if (GetParam().ok) {
        EXPECT_EQ(dlg.m_nValue, GetParam().value);
        EXPECT_TRUE(boxes.empty());
    } else {
        EXPECT_EQ(dlg.m_nValue, 7u) << "a refused exchange changes no member";
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, GetParam().message);
        EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONEXCLAMATION);
        EXPECT_EQ(selectedText(::GetDlgItem(dlg.m_hWnd, IDC_TEST_EDIT)), GetParam().typed);
    }
}

// 4294967295 still fits a UINT and fails the range; 4294967296 does not fit and, like the empty,
// negative and trailing-letter texts, fails parsing with the other message; spaces around a number
// are accepted.
INSTANTIATE_TEST_SUITE_P(Texts, UnsignedExchange,
    ::testing::Values(ParseCase{"12", true, 12, ""}, ParseCase{" 30 ", true, 30, ""}, ParseCase{"0", true, 0, ""},
        ParseCase{"31", false, 0, "Please enter an integer between 0 and 30."},
        ParseCase{"4294967295", false, 0, "Please enter an integer between 0 and 30."},
        ParseCase{"4294967296", false, 0, "Please enter a positive integer."},
        ParseCase{"", false, 0, "Please enter a positive integer."},
        ParseCase{"-1", false, 0, "Please enter a positive integer."},
        ParseCase{"1x", false, 0, "Please enter a positive integer."}));

TEST(ExchangeTest, GoingToTheControlsWritesNumbersAndTexts)
{
    ExchangeDlg dlg;
    // Above INT_MAX, so the edit must show the value as unsigned, not as a negative number.
    dlg.m_nValue = 4000000000u;
    dlg.m_strLabel = "hello";
    ASSERT_TRUE(dlg.Create(IDD_TEST));
    char buffer[32] = {};
    ::GetWindowTextA(::GetDlgItem(dlg.m_hWnd, IDC_TEST_EDIT), buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "4000000000");
    ::GetWindowTextA(::GetDlgItem(dlg.m_hWnd, IDC_TEST_LABEL), buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "hello");
}

TEST(ExchangeTest, TooLongTextIsRefusedWithTheFrameworkMessage)
{
    std::vector<std::string> texts;
    Scoped seam(setMessageBoxResponder, [&](const MessageBoxCall &c) {
        texts.push_back(c.text);
        return IDOK;
    });
    ExchangeDlg dlg;
    dlg.m_strLabel = "before";
    ASSERT_TRUE(dlg.Create(IDD_TEST));
    ::SetWindowTextA(::GetDlgItem(dlg.m_hWnd, IDC_TEST_EDIT), "3");
    ::SetWindowTextA(::GetDlgItem(dlg.m_hWnd, IDC_TEST_LABEL), "123456789");
    EXPECT_FALSE(dlg.UpdateData(TRUE));
    EXPECT_EQ(texts, std::vector<std::string>{"Please enter no more than 8 characters."});
    EXPECT_EQ(dlg.m_nValue, 0u) << "the number read before the refusal is not kept either";
    EXPECT_EQ(dlg.m_strLabel, "before");
    dlg.limit = 9;
    EXPECT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.m_strLabel, "123456789");
}

TEST(MessageBoxOwnerTest, TheApplicationsBoxOpensOverTheModalDialogThatRuns)
{
    std::vector<uint32_t> owners;
    Scoped boxes(setMessageBoxResponder, [&](const MessageBoxCall &c) {
        owners.push_back(c.owner);
        return IDOK;
    });
    CWinApp app;
    ExchangeDlg mainDlg;
    ASSERT_TRUE(mainDlg.Create(IDD_TEST));
    app.m_pMainWnd = &mainDlg;
    HWND running = 0;
    // The hook runs while owned's modal loop is up, passing the running dialog's handle; the box
    // shown from inside it is owned by that dialog.
    Scoped hook(setModalHook, [&](uint32_t hwnd, int) {
        running = hwnd;
        AfxMessageBox("over the dialog");
    });
    // No modal dialog runs, so the box is owned by the main window.
    AfxMessageBox("over the main window");
    ExchangeDlg owned; // owned by the main window, as a dialog without a parent is
    owned.DoModal();
    AfxMessageBox("over the main window again");
    // Cleared because mainDlg, declared after app, is destroyed before it.
    app.m_pMainWnd = nullptr;
    ASSERT_NE(running, 0u);
    EXPECT_EQ(owners, (std::vector<uint32_t>{mainDlg.m_hWnd, running, mainDlg.m_hWnd}));
}

TEST(MenuTest, CheckMarksByCommandReachIntoPopups)
{
    // Each item is text, command id, flags and its own items; command 2, A, starts checked inside
    // the Settings pop-up at position 1.
    v92::platform::registerMenu(9100,
        {"", 0, MF_STRING,
            {
                {"&File", 0, MF_POPUP, {{"&Exit", 1}}},
                {"Settings", 0, MF_POPUP, {{"A", 2, MF_CHECKED}, {"", 0, MF_SEPARATOR}, {"B", 3}}},
            }});
    const HMENU menu = ::LoadMenuA(0, 9100);
    ASSERT_NE(menu, 0u);
    const HMENU settings = ::GetSubMenu(menu, 1);
    EXPECT_EQ(::GetMenuState(settings, 2, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
    // CheckMenuItem returns the state before the change, here MF_CHECKED.
    EXPECT_EQ(::CheckMenuItem(menu, 2, MF_BYCOMMAND | MF_UNCHECKED), MF_CHECKED) << "found through the pop-up";
    EXPECT_EQ(::GetMenuState(settings, 2, MF_BYCOMMAND) & MF_CHECKED, 0u);
    EXPECT_EQ(::GetMenuState(settings, 3, MF_BYCOMMAND), 0u);
    // An id found nowhere gives (UINT)-1, which differs from the 0 of an unchecked item.
    EXPECT_EQ(::GetMenuState(settings, 99, MF_BYCOMMAND), static_cast<UINT>(-1));
    EXPECT_EQ(::GetMenuState(settings, 1, MF_BYPOSITION) & MF_SEPARATOR, MF_SEPARATOR);
    EXPECT_EQ(::GetSubMenu(menu, 2), 0u);
    EXPECT_EQ(::LoadMenuA(0, 9101), 0u);
    const HMENU second = ::LoadMenuA(0, 9100);
    EXPECT_EQ(::GetMenuState(::GetSubMenu(second, 1), 2, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED)
        << "each load starts from the resource";
    EXPECT_TRUE(::DestroyMenu(menu));
    EXPECT_FALSE(::DestroyMenu(menu));
    EXPECT_EQ(::GetMenuItemCount(settings), -1) << "its pop-ups went with it";
    ::DestroyMenu(second);
}

} // namespace
