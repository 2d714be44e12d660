// Every text the main window shows fits where it is shown: whole in the dialog font or narrowed, or,
// when even the narrowest legible face is too wide, elided with the whole text in its tooltip and
// accessible name. No text is cut without a sign.
#include "fixture.h"

using namespace v92::platform::testing;

namespace {

// One text placed in one control. name is the test's suffix and is also what PrintTo prints.
struct TextCase {
    std::string name;
    int control;
    std::string text;
    bool mayElide; // only a text longer than any control could show
};

// gtest uses this overload to print a failing parameter as its name instead of its bytes.
void PrintTo(const TextCase &c, std::ostream *os) { *os << c.name; }

// Loads a string resource by id and returns it as a std::string.
std::string StringOf(UINT id)
{
    CString s;
    s.LoadString(id);
    return s.str();
}

// The table holds the thirteen hold-state texts, the unknown-state text, twelve fixed button,
// label and caller texts, and one overlong caller text.
std::vector<TextCase> Cases()
{
    std::vector<TextCase> cases;
    // IDS_STATE_0 + state assumes that the thirteen state ids are consecutive.
    for (UINT state = 0; state <= 12; ++state)
        cases.push_back({"HoldState" + std::to_string(state), IDC_STATUS, StringOf(IDS_STATE_0 + state), false});
    cases.push_back({"HoldStateUnknown", IDC_STATUS, StringOf(IDS_STATE_UNKNOWN), false});
    for (auto [name, id, text] : std::initializer_list<std::tuple<const char *, int, std::string>>{
             {"Accept", IDC_ACCEPT, StringOf(IDS_ACCEPT)},
             {"Resume", IDC_ACCEPT, StringOf(IDS_RESUME)},
             {"Reject", IDC_REJECT, StringOf(IDS_REJECT)},
             {"Disconnect", IDC_DISCONNECT, "&Disconnect"},
             {"Outgoing", IDC_OUTGOING, "&Outgonig Call"},
             {"StatusLabel", IDC_STATUS_LABEL, "Status: "},
             {"TimeRemaining", IDC_TIME, StringOf(IDS_TIME_REMAINING) + " 12:34"},
             {"LongestHoldTime", IDC_TIME, StringOf(IDS_TIME_REMAINING) + " 16:00"},
             {"NoTimeLimit", IDC_TIME, StringOf(IDS_NO_TIME_LIMIT)},
             {"Caller", IDC_CALLER, StringOf(IDS_CALL_RECEIVED_FROM) + " - Ann Smith 555-0100"},
             {"OutgoingInProcess", IDC_CALLER, StringOf(IDS_OUTGOING_IN_PROCESS)},
             {"RemoteRefused", IDC_CALLER, StringOf(IDS_REMOTE_REFUSED)},
         })
        cases.push_back({name, id, text, false});
    // 255 'W' characters, a wide letter at the longest id length. This is the only case allowed to
    // elide.
    cases.push_back(
        {"CallerOfTheLongestId", IDC_CALLER, StringOf(IDS_CALL_RECEIVED_FROM) + " - " + std::string(255, 'W'), true});
    return cases;
}

class TextFitTest : public VekTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextFitTest, IsShownWholeOrElidedWithASign)
{
    OpenDialog();
    const TextCase &c = GetParam();
    const HWND control = ::GetDlgItem(dlg->m_hWnd, c.control);
    ::SetWindowTextA(control, c.text.c_str());
    EXPECT_EQ(Text(c.control), c.text) << "the window text stays whole";
    // What a person reads: a button's mnemonic marker is not part of it.
    std::string read = c.text;
    // For the four button controls, read keeps its '&' and is compared with shownText as it is.
    // For every other control the '&' is removed first.
    if (c.control != IDC_ACCEPT && c.control != IDC_REJECT && c.control != IDC_DISCONNECT && c.control != IDC_OUTGOING)
        std::erase(read, '&');
    const std::string shown = shownText(control);
    // Unlike read, wholeRead drops '&' for every control. It is what the tooltip and the
    // accessible name must carry.
    const std::string wholeRead = [&] {
        std::string r = c.text;
        std::erase(r, '&');
        return r;
    }();
    // Text shown equal to read takes the whole branch: no overflow, a font of at least 9 px, and
    // no tooltip of its own. Anything else counts as elided.
    if (shown == read) {
        EXPECT_EQ(textOverflow(control), 0) << "shown whole, it must fit: " << shownFontPixelSize(control) << " px";
        EXPECT_GE(shownFontPixelSize(control), 9) << "never narrower than legible";
        EXPECT_TRUE(ownTooltip(control).empty());
    } else {
        EXPECT_TRUE(c.mayElide) << "this text fits when narrowed, yet shows as \"" << shown << "\"";
        EXPECT_TRUE(shown.ends_with("\xE2\x80\xA6")) << "an elided text ends with an ellipsis: " << shown;
        EXPECT_EQ(textOverflow(control), 0);
        EXPECT_EQ(ownTooltip(control), wholeRead);
        // A find rather than an equality test, because the accessible name may hold more than the
        // text, as the status edit's "Status: " prefix in the next test shows.
        EXPECT_NE(accessibleName(control).find(wholeRead), std::string::npos);
    }
}

// Test names come from TextCase::name, so each name in Cases() must be unique and usable as a
// gtest name.
INSTANTIATE_TEST_SUITE_P(
    MainWindow, TextFitTest, ::testing::ValuesIn(Cases()), [](const auto &info) { return info.param.name; });

// The status edit's accessible name is its label alone while the text is shown whole, and the
// label followed by the text once the text is elided.
TEST_F(VekTest, TheStatusEditIsNamedByItsLabelAndReadsAnElidedTextWhole)
{
    OpenDialog();
    const HWND status = ::GetDlgItem(dlg->m_hWnd, IDC_STATUS);
    ::SetWindowTextA(status, "Waiting for Modulation Disconnect");
    EXPECT_EQ(accessibleName(status), "Status: ") << "a text shown whole leaves the name to the label";
    // 200 'W' characters, meant to be too wide for the status edit so that it elides.
    const std::string longer(200, 'W');
    ::SetWindowTextA(status, longer.c_str());
    EXPECT_EQ(accessibleName(status), "Status: " + longer);
    EXPECT_EQ(ownTooltip(status), longer);
}

} // namespace
