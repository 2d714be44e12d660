// vek's resources as the program builds its windows from them.
#include "seams_fixture.h"

#include <cmath>

using namespace v92::platform::testing;

namespace {

// Where and how a control is expected: its text, its rectangle in dialog units and whether it
// starts enabled.
struct ControlRow {
    int id;
    const char *text;
    int x, y, cx, cy; // dialog units
    bool enabled;
};

// Turns dialog units into pixels with base units 6 wide and 13 high; IDC_ACCEPT's 5, 96, 40, 14
// becomes 7, 156, 60, 22, with integer division rounding down.
std::vector<int> Pixels(const ControlRow &r) { return {r.x * 6 / 4, r.y * 13 / 8, r.cx * 6 / 4, r.cy * 13 / 8}; }

class ResourcesTest : public VekSeams {};

TEST_F(ResourcesTest, MainWindowHasEveryControlWhereItBelongs)
{
    CDialog dlg(IDD_HOLDCALL_DIALOG);
    ASSERT_TRUE(dlg.Create(IDD_HOLDCALL_DIALOG));
    const ControlRow rows[] = {
        {IDC_ACCEPT, "&Accept", 5, 96, 40, 14, true},
        {IDC_REJECT, "&Reject", 48, 96, 40, 14, true},
        {IDC_STATUS, "", 47, 114, 86, 12, false},
        {IDC_TIME, "", 25, 59, 92, 12, true},
        {IDC_STATUS_LABEL, "Status: ", 13, 114, 25, 8, true},
        {IDC_CALLER, "", 5, 10, 74, 43, true},
        {IDC_OUTGOING, "&Outgonig Call", 34, 80, 69, 13, true},
        {IDC_DISCONNECT, "&Disconnect", 93, 96, 46, 14, true},
    };
    for (const auto &row : rows) {
        const HWND h = ::GetDlgItem(dlg.m_hWnd, row.id);
        ASSERT_NE(h, 0u) << "control " << row.id;
        char text[64] = {};
        ::GetWindowTextA(h, text, sizeof text);
        EXPECT_STREQ(text, row.text) << "control " << row.id;
        EXPECT_EQ(controlRect(h), Pixels(row)) << "control " << row.id;
        EXPECT_EQ(::IsWindowEnabled(h) != FALSE, row.enabled) << "control " << row.id;
    }
    // The status field takes its accessible name from the label beside it, colon and space
    // included.
    EXPECT_EQ(accessibleName(::GetDlgItem(dlg.m_hWnd, IDC_STATUS)), "Status: ") << "named by its label";
    EXPECT_EQ(accessibleName(::GetDlgItem(dlg.m_hWnd, IDC_ACCEPT)), "Accept");

    // The menu bar of menu 141.
    const HMENU bar = ::GetMenu(dlg.m_hWnd);
    ASSERT_EQ(::GetMenuItemCount(bar), 3);
    const char *titles[] = {"&File", "Settings", "&Help"};
    for (int i = 0; i < 3; ++i) {
        char text[32] = {};
        ::GetMenuStringA(bar, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
        EXPECT_STREQ(text, titles[i]);
    }
    // The first item of File is Exit, and the first item of Help is About.
    EXPECT_EQ(::GetMenuItemID(::GetSubMenu(bar, 0), 0), static_cast<UINT>(ID_FILE_EXIT));
    EXPECT_EQ(::GetMenuItemID(::GetSubMenu(bar, 2), 0), static_cast<UINT>(ID_HELP_ABOUT));

    // Shown, it has a taskbar entry of its own; hidden, none.
    dlg.ShowWindow(SW_SHOWNORMAL);
    EXPECT_TRUE(hasTaskbarEntry(dlg.m_hWnd));
    dlg.ShowWindow(SW_HIDE);
    EXPECT_FALSE(hasTaskbarEntry(dlg.m_hWnd));
    dlg.DestroyWindow();
}

TEST_F(ResourcesTest, TheIconIsAGreyTelephone)
{
    CDialog about(IDD_ABOUTBOX);
    ASSERT_TRUE(about.Create(IDD_ABOUTBOX));
    const HICON icon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
    ASSERT_NE(icon, 0u);
    // An id with no icon yields a null handle, not a default picture.
    EXPECT_EQ(AfxGetApp()->LoadIcon(4242), 0u) << "no such picture";
    const HDC dc = ::GetDC(about.m_hWnd);
    ASSERT_TRUE(::DrawIcon(dc, 0, 0, icon));
    ::ReleaseDC(about.m_hWnd, dc);
    // The body of the telephone, below its keypad: opaque and grey.
    const uint32_t argb = drawnPixel(about.m_hWnd, 7, 26);
    const int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    EXPECT_EQ(argb >> 24, 0xFFu);
    // Grey means the channels are close: the summed differences of red to green and green to blue
    // stay under 30.
    EXPECT_LT(std::abs(r - g) + std::abs(g - b), 30) << "grey";
    EXPECT_EQ(drawnPixel(about.m_hWnd, 0, 31) >> 24, 0u) << "transparent around it";
    about.DestroyWindow();
}

TEST_F(ResourcesTest, SoundsLieBesideTheProgram)
{
    for (const char *name : {"VEKRing.wav", "chimes.wav"}) {
        // With SND_NODEFAULT, an empty path means the file was not found beside the program.
        const std::string path = resolveSound(name, SND_ASYNC | SND_NODEFAULT);
        ASSERT_FALSE(path.empty()) << name;
        EXPECT_NE(path.find(name), std::string::npos);
    }
}

} // namespace
