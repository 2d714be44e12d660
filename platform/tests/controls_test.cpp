// Dialogs from templates: placement in dialog units, the up-down control, keys and names.
#include "manual_clock.h"
#include "responders.h"
#include "seams.h"
#include "test_dialog.h"

#include <gtest/gtest.h>

using namespace v92::platform::testing;

namespace {

// Each test gets a RecordingDlg made from the IDD_TEST template but not shown. When Create fails,
// the ASSERT ends SetUp with a fatal failure and gtest skips the test body.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dlg.Create(IDD_TEST)); }
    HWND Item(int id) const { return ::GetDlgItem(dlg.m_hWnd, id); }
    // GetWindowTextA copies at most 63 characters and the terminator, so a longer text comes back
    // cut; the zeroed buffer gives an empty string when nothing is copied.
    std::string Text(int id) const
    {
        char buffer[64] = {};
        ::GetWindowTextA(Item(id), buffer, sizeof buffer);
        return buffer;
    }
    RecordingDlg dlg;
};

// Truncation drops the fraction: 5 dialog units across would be 5 * 6 / 4 = 7.5, so 7 pixels.
TEST_F(ControlsTest, DialogUnitsBecomePixelsOfTheBaseUnits)
{
    // x = du * 6 / 4, y = du * 13 / 8, truncated.
    EXPECT_EQ(controlRect(Item(IDC_TEST_BUTTON)), (std::vector<int>{7, 156, 60, 22}));
    EXPECT_EQ(controlRect(Item(IDC_TEST_LABEL)), (std::vector<int>{6, 9, 45, 13}));
}

TEST_F(ControlsTest, UpDownSitsAgainstItsBuddyAndStepsWithinItsRange)
{
    const auto edit = controlRect(Item(IDC_TEST_EDIT));
    const auto spin = controlRect(Item(IDC_TEST_SPIN));
    EXPECT_EQ(spin[0], edit[0] + edit[2]) << "against the buddy's right edge";
    EXPECT_EQ(spin[1], edit[1]);
    // UDM_GETBUDDY answers with the buddy's handle, which proves the pairing and not only the
    // placement.
    EXPECT_EQ(::SendMessage(Item(IDC_TEST_SPIN), UDM_GETBUDDY, 0, 0), static_cast<LRESULT>(Item(IDC_TEST_EDIT)));

    // SubclassDlgItem attaches a framework wrapper to the control the template made; Detach at the
    // end gives the handle back before spinCtrl goes out of scope.
    CSpinButtonCtrl spinCtrl;
    spinCtrl.SubclassDlgItem(IDC_TEST_SPIN, &dlg);
    // The low 16 bits of a larger number, read as signed: 70000 is 4464, 65535 is -1.
    spinCtrl.SetRange(0, static_cast<short>(70000));
    int lower = 0, upper = 0;
    spinCtrl.GetRange(lower, upper);
    // GetRange returns the stored pair, so 4464 shows the upper bound kept only its low 16 bits.
    EXPECT_EQ(std::make_pair(lower, upper), std::make_pair(0, 4464));
    // A range of 0 to 5 lets the next steps test both ends: typed 4 plus one is 5, 9 is held at 5
    // and -3 at 0.
    spinCtrl.SetRange(0, 5);
    ::SetWindowTextA(Item(IDC_TEST_EDIT), "4");
    spinCtrl.SetPos(spinCtrl.GetPos() + 1); // as an arrow press: from the typed number
    EXPECT_EQ(Text(IDC_TEST_EDIT), "5");
    spinCtrl.SetPos(9);
    EXPECT_EQ(Text(IDC_TEST_EDIT), "5") << "held at the top of the range";
    spinCtrl.SetPos(-3);
    EXPECT_EQ(Text(IDC_TEST_EDIT), "0");
    spinCtrl.Detach();
}

// The edit's name comes from the label beside it with the mnemonic ampersand dropped, "&Seconds:"
// giving "Seconds:"; a button is named by its own text.
TEST_F(ControlsTest, EditIsNamedByTheLabelBesideIt)
{
    EXPECT_EQ(accessibleName(Item(IDC_TEST_EDIT)), "Seconds:");
    EXPECT_EQ(accessibleName(Item(IDC_TEST_BUTTON)), "Go");
    EXPECT_EQ(Text(IDC_TEST_LABEL), "&Seconds:") << "the window text keeps its mnemonic";
}

// One row of the key table: name becomes the test's suffix, focusButton picks the button or the
// edit for the focus, and command is the id expected in the first WM_COMMAND seen.
struct KeyCase {
    const char *name;
    int key;
    bool focusButton;
    int command;
};

class KeysTest : public ControlsTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeysTest, BecomeCommands)
{
    dlg.watch = WM_COMMAND;
    dlg.ShowWindow(SW_SHOWNORMAL);
    if (GetParam().focusButton)
        ::SetFocus(Item(IDC_TEST_BUTTON));
    else
        ::SetFocus(Item(IDC_TEST_EDIT));
    pressKey(dlg.m_hWnd, GetParam().key);
    ASSERT_FALSE(dlg.seen.empty());
    // seen holds message and wParam pairs; for WM_COMMAND the low word of wParam is the command
    // id.
    EXPECT_EQ(LOWORD(dlg.seen[0].second), GetParam().command);
}

INSTANTIATE_TEST_SUITE_P(Table, KeysTest,
    ::testing::Values(KeyCase{"EscapeCancels", VK_ESCAPE, false, IDCANCEL},
        KeyCase{"EnterIsOk", VK_RETURN, false, IDOK},
        KeyCase{"EnterPressesTheFocusedButton", VK_RETURN, true, IDC_TEST_BUTTON}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ControlsTest, FirstEnabledTabStopTakesTheFocus)
{
    EXPECT_EQ(::GetFocus(), 0u) << "hidden: nothing has the focus yet";
    dlg.ShowWindow(SW_SHOWNORMAL);
    EXPECT_EQ(::GetFocus(), Item(IDC_TEST_EDIT)) << "the label has no tab stop";

    // A second template, registered before Create asks for its id: button A (20) has a tab stop
    // but is disabled, so B (21) is the first that can take the focus.
    RecordingDlg second;
    v92::platform::registerDialog({IDD_TEST + 1, 0, 0, 60, 40, "", "MS Sans Serif", 8, WS_POPUP, 0, 0,
        {{20, WC_BUTTON, "A", 0, 0, 20, 10, WS_TABSTOP | WS_DISABLED},
            {21, WC_BUTTON, "B", 0, 12, 20, 10, WS_TABSTOP}}});
    ASSERT_TRUE(second.Create(IDD_TEST + 1));
    second.ShowWindow(SW_SHOWNORMAL);
    EXPECT_EQ(::GetFocus(), ::GetDlgItem(second.m_hWnd, 21)) << "a disabled control is passed over";
}

// The group box lies over the button yet lets its clicks through; a point inside the frame but off
// the button, at 10, 40, finds no control, 0, meaning the dialog itself.
TEST(GroupBoxTest, FramesControlsWithoutCatchingTheirClicks)
{
    constexpr int IDD_FRAMED = 9020, IDC_FRAMED_BUTTON = 40, IDC_FRAME = 41;
    v92::platform::registerDialog({IDD_FRAMED, 0, 0, 100, 60, "Framed", "MS Sans Serif", 8, WS_POPUP | WS_CAPTION, 0, 0,
        {
            {IDC_FRAMED_BUTTON, WC_BUTTON, "&Reset", 20, 20, 50, 11, WS_TABSTOP},
            {IDC_FRAME, WC_BUTTON, "Connect Timer ", 5, 5, 90, 50, BS_GROUPBOX}, // made after, so on top
        }});
    CDialog dlg(IDD_FRAMED);
    ASSERT_TRUE(dlg.Create(IDD_FRAMED));
    const HWND button = ::GetDlgItem(dlg.m_hWnd, IDC_FRAMED_BUTTON);
    const auto r = controlRect(button);
    EXPECT_EQ(controlAt(dlg.m_hWnd, r[0] + r[2] / 2, r[1] + r[3] / 2), button) << "the button takes its click";
    EXPECT_EQ(controlAt(dlg.m_hWnd, 10, 40), 0u) << "inside the frame, beside the button: the dialog's";
    EXPECT_EQ(accessibleName(::GetDlgItem(dlg.m_hWnd, IDC_FRAME)), "Connect Timer ");
}

TEST_F(ControlsTest, ATextIsShownAgainOnlyWhenItChanges)
{
    const HWND label = Item(IDC_TEST_LABEL);
    ::SetWindowTextA(label, "Status");
    // The count is read after the first "Status", so only the repeat and the change are measured
    // against it.
    const int shows = textShowCount(label);
    ::SetWindowTextA(label, "Status");
    EXPECT_EQ(textShowCount(label), shows) << "the same text again is not shown again";
    ::SetWindowTextA(label, "Other");
    EXPECT_EQ(textShowCount(label), shows + 1);
    EXPECT_EQ(Text(IDC_TEST_LABEL), "Other");
    EXPECT_EQ(shownText(label), "Other");
}

// An edit the user cannot type into shows its text fitted to its room; setting the same text again
// after the enabled state changed shows it as that state wants, not as it was.
TEST_F(ControlsTest, AFittedTextFollowsTheEnabledStateWhenSetAgain)
{
    const HWND edit = Item(IDC_TEST_EDIT);
    const char *longText = "Waiting for Modulation Disconnect";
    ::SetWindowTextA(edit, longText);
    ASSERT_EQ(shownText(edit), longText) << "typed into: whole, scrolled";
    ::EnableWindow(edit, FALSE);
    // Kept to show that setting the same text while disabled gives this fitted form again, not the
    // whole text.
    const std::string fitted = shownText(edit);
    ASSERT_NE(fitted, longText) << "disabled: fitted with the ellipsis";
    ::SetWindowTextA(edit, longText);
    EXPECT_EQ(shownText(edit), fitted);
    ::EnableWindow(edit, TRUE);
    ::SetWindowTextA(edit, longText);
    EXPECT_EQ(shownText(edit), longText);
}

TEST_F(ControlsTest, CloseBoxBecomesCancel)
{
    // Closing through the box ends the dialog as Cancel would: modal result IDCANCEL and the
    // window hidden.
    dlg.watch = WM_CLOSE;
    clickCloseBox(dlg.m_hWnd);
    EXPECT_EQ(dlg.GetModalResult(), IDCANCEL);
    EXPECT_FALSE(::IsWindowVisible(dlg.m_hWnd));
}

} // namespace
