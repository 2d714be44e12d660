// The time-out notification settings: the two check marks, the sound file and the lead time.
#include "fixture.h"

using namespace v92::platform::testing;

namespace {

// Helpers that drive the lead-time dialog through its window handle, without going through the
// main dialog's code.
class NotifyTest : public VekTest {
protected:
    // Position 1 of the menu bar is Settings (File, Settings, Help); MF_BYCOMMAND finds the item
    // by its command id, and MF_CHECKED in the result is its check mark.
    UINT State(UINT command) { return ::GetMenuState(::GetSubMenu(::GetMenu(dlg->m_hWnd), 1), command, MF_BYCOMMAND); }
    std::string EditText(HWND dialog)
    {
        char buffer[64] = {};
        ::GetWindowTextA(::GetDlgItem(dialog, IDC_NOTIFY_SECONDS), buffer, sizeof buffer);
        return buffer;
    }
    // Sets the text at once, without keystrokes, so the handler sees only the final value.
    void Type(HWND dialog, const char *text) { ::SetWindowTextA(::GetDlgItem(dialog, IDC_NOTIFY_SECONDS), text); }
    // Sends the click straight to the dialog's command handler, as if the button had been pressed.
    void Press(HWND dialog, int id)
    {
        ::SendMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
    }
    std::pair<int, int> SpinRange(HWND dialog)
    {
        // UDM_GETRANGE packs the maximum into the low word and the minimum into the high word, so
        // the pair is returned as {minimum, maximum}.
        const auto r = static_cast<uintptr_t>(::SendMessage(::GetDlgItem(dialog, IDC_NOTIFY_SPIN), UDM_GETRANGE, 0, 0));
        // Read as int16_t so that a negative bound shows as negative and not as a value near
        // 65535.
        return {static_cast<int16_t>(HIWORD(r)), static_cast<int16_t>(LOWORD(r))};
    }
};

TEST_F(NotifyTest, SettingsMenuAsItStarts)
{
    OpenDialog();
    const HMENU settings = ::GetSubMenu(::GetMenu(dlg->m_hWnd), 1);
    ASSERT_NE(settings, 0u);
    // The separator at position 2 has no command id and is marked -1 so the loop skips it.
    const UINT ids[] = {
        ID_SETTINGS_AUTOHIDE, ID_SETTINGS_NOTIFY, static_cast<UINT>(-1), ID_SETTINGS_WAVEFILE, ID_SETTINGS_NOTIFYTIME};
    ASSERT_EQ(::GetMenuItemCount(settings), 5);
    for (int i = 0; i < 5; ++i) {
        if (ids[i] != static_cast<UINT>(-1)) {
            EXPECT_EQ(::GetMenuItemID(settings, i), ids[i]);
        }
    }
    EXPECT_TRUE(State(ID_SETTINGS_AUTOHIDE) & MF_CHECKED);
    EXPECT_TRUE(State(ID_SETTINGS_NOTIFY) & MF_CHECKED);
    EXPECT_TRUE(dlg->IsNotifyEnabled());
}

TEST_F(NotifyTest, SwitchSilencesEveryRequestAndComesBack)
{
    Granted(5, 6); // decision count 2, hold count 3
    Command(ID_SETTINGS_NOTIFY);
    EXPECT_FALSE(State(ID_SETTINGS_NOTIFY) & MF_CHECKED);
    EXPECT_TRUE(State(ID_SETTINGS_AUTOHIDE) & MF_CHECKED) << "only its own mark";
    Tick(4); // decision end, lead-time ticks and the hold's end all pass
    // NotifyCount counts only sounds played by file name, so no notification sounded while the
    // switch was off.
    EXPECT_EQ(NotifyCount(), 0);
    Command(ID_SETTINGS_NOTIFY);
    EXPECT_TRUE(State(ID_SETTINGS_NOTIFY) & MF_CHECKED);
    // Played directly because both countdowns have already ended; a recorded sound shows that
    // turning the switch back on lets sounds through again.
    dlg->PlayNotifySound();
    ASSERT_EQ(NotifyCount(), 1);
    EXPECT_EQ(sounds.back().name, "chimes.wav");
    EXPECT_EQ(sounds.back().flags, SND_FILENAME | SND_ASYNC);
}

TEST_F(NotifyTest, AutoHideFlipsOnlyItsOwnMark)
{
    OpenDialog();
    Command(ID_SETTINGS_AUTOHIDE);
    EXPECT_FALSE(State(ID_SETTINGS_AUTOHIDE) & MF_CHECKED);
    EXPECT_TRUE(State(ID_SETTINGS_NOTIFY) & MF_CHECKED);
    Command(ID_SETTINGS_AUTOHIDE);
    EXPECT_TRUE(State(ID_SETTINGS_AUTOHIDE) & MF_CHECKED);
}

// chosen is what the file dialog returns, with nullopt for Cancel; expectPath is m_szNotifySound
// afterwards; tooLong expects the refusal box.
struct FileCase {
    const char *name;
    std::optional<std::string> chosen;
    std::string expectPath;
    bool tooLong;
};

class WaveFileTest : public NotifyTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(WaveFileTest, TakesOrKeepsThePath)
{
    OpenDialog();
    std::vector<FileDialogCall> asked;
    setFileDialogResponder([&](const FileDialogCall &call) {
        asked.push_back(call);
        return GetParam().chosen;
    });
    Command(ID_SETTINGS_WAVEFILE);
    // The file dialog is asked exactly once for each command.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].initialFileName, "c:\\windows\\media\\*.wav");
    EXPECT_EQ(asked[0].filter, "Media Wave Files (*.wav)|*.wav|");
    EXPECT_EQ(asked[0].flags, OFN_HIDEREADONLY);
    EXPECT_EQ(asked[0].owner, dlg->m_hWnd);
    // On Cancel and on a refused path the previous sound, chimes.wav, stays.
    EXPECT_EQ(std::string(dlg->m_szNotifySound), GetParam().expectPath);
    if (GetParam().tooLong) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Path too large\nIgnoring.");
        EXPECT_EQ(boxes[0].caption, AfxGetAppName());
        EXPECT_EQ(boxes[0].type, MB_OK) << "no icon";
        EXPECT_EQ(boxes[0].owner, dlg->m_hWnd);
    } else {
        EXPECT_TRUE(boxes.empty());
    }
    // Choosing a file only stores it; the sound first plays when a notification fires.
    EXPECT_TRUE(sounds.empty()) << "not played on choosing";
    dlg->PlayNotifySound();
    EXPECT_EQ(sounds.back().name, GetParam().expectPath);
}

// 1 + 254 + 4 = 259 characters, which is taken; path260 has 260 characters and is refused with
// "Path too large", so the limit lies between the two.
const std::string path259 = "/" + std::string(254, 'a') + ".wav";
const std::string path260 = "/" + std::string(255, 'a') + ".wav";

INSTANTIATE_TEST_SUITE_P(Paths, WaveFileTest,
    ::testing::Values(FileCase{"Cancel", std::nullopt, "chimes.wav", false},
        FileCase{"Ordinary", "/home/u/ring.wav", "/home/u/ring.wav", false},
        FileCase{"Length259", path259, path259, false}, FileCase{"Length260", path260, "chimes.wav", true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(NotifyTest, LeadTimeDialogValidatesAndStaysOpen)
{
    OpenDialog();
    std::vector<std::string> afterPresses;
    bool stillOpen = false;
    // The hook runs while the modal lead-time dialog is up and acts as the user.
    setModalHook([&](uint32_t hwnd, int templateId) {
        ASSERT_EQ(templateId, IDD_NOTIFY_TIME);
        // The lead time starts at 3.
        EXPECT_EQ(EditText(hwnd), "3");
        EXPECT_FALSE(hasTaskbarEntry(hwnd)) << "a tool window";
        Type(hwnd, "31");
        // 31 is above the range, so OK is refused with the range message and the dialog stays
        // open.
        Press(hwnd, IDOK);
        stillOpen = ::IsWindowVisible(hwnd) != FALSE;
        EXPECT_EQ(::GetFocus(), ::GetDlgItem(hwnd, IDC_NOTIFY_SECONDS)) << "the edit has the focus";
        EXPECT_EQ(selectedText(::GetDlgItem(hwnd, IDC_NOTIFY_SECONDS)), "31") << "with its text selected";
        Type(hwnd, "");
        // Empty text is not a number and gets the other message.
        Press(hwnd, IDOK);
        Type(hwnd, "12");
        // 12 is accepted, and the dialog closes.
        Press(hwnd, IDOK);
    });
    Command(ID_SETTINGS_NOTIFYTIME);
    // The boxes come in the order of the two refused presses.
    EXPECT_EQ(Boxes(),
        (std::vector<std::string>{"Please enter an integer between 0 and 30.", "Please enter a positive integer."}));
    for (const auto &b : boxes)
        EXPECT_EQ(b.type & MB_ICONMASK, MB_ICONEXCLAMATION);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(dlg->m_nNotifyLead, 12);
}

// The Cancel button and Escape both leave the lead time at 3, even after 25 was typed.
TEST_F(NotifyTest, CancelKeepsTheLeadTimeEvenAfterEditing)
{
    OpenDialog();
    setModalHook([&](uint32_t hwnd, int) {
        Type(hwnd, "25");
        Press(hwnd, IDCANCEL);
    });
    Command(ID_SETTINGS_NOTIFYTIME);
    EXPECT_EQ(dlg->m_nNotifyLead, 3);
    setModalHook([&](uint32_t hwnd, int) {
        Type(hwnd, "25");
        pressKey(hwnd, VK_ESCAPE);
    });
    Command(ID_SETTINGS_NOTIFYTIME);
    EXPECT_EQ(dlg->m_nNotifyLead, 3);
}

// typed goes into the edit field before OK is pressed; message is the single box that OK must
// raise.
struct RefusedCase {
    const char *name;
    const char *typed;
    const char *message;
};

class RefusedLeadTimeTest : public NotifyTest, public ::testing::WithParamInterface<RefusedCase> {};

// A number the validation refuses must not get in through Cancel: the lead time stays, and the
// dialog opens again with it.
TEST_P(RefusedLeadTimeTest, CancelAfterARefusedOkKeepsTheLeadTime)
{
    OpenDialog();
    HWND leadTimeDialog = 0;
    setModalHook([&](uint32_t hwnd, int) {
        leadTimeDialog = hwnd;
        Type(hwnd, GetParam().typed);
        Press(hwnd, IDOK);
        EXPECT_TRUE(::IsWindowVisible(hwnd)) << "stays open over the refusal";
        Press(hwnd, IDCANCEL);
    });
    Command(ID_SETTINGS_NOTIFYTIME);
    EXPECT_EQ(Boxes(), std::vector<std::string>{GetParam().message});
    ASSERT_EQ(boxes.size(), 1u);
    // The box is owned by the lead-time dialog, not by the main window.
    EXPECT_EQ(boxes[0].owner, leadTimeDialog) << "shown over the dialog that caused it";
    EXPECT_EQ(dlg->m_nNotifyLead, 3);

    std::string shown;
    // Reopened, the dialog shows the kept value and not the refused text.
    setModalHook([&](uint32_t hwnd, int) {
        shown = EditText(hwnd);
        Press(hwnd, IDCANCEL);
    });
    Command(ID_SETTINGS_NOTIFYTIME);
    EXPECT_EQ(shown, "3");
    EXPECT_EQ(dlg->m_nNotifyLead, 3);
}

// 4294967295 is the largest 32-bit unsigned value; it must still get the range message.
INSTANTIATE_TEST_SUITE_P(Numbers, RefusedLeadTimeTest,
    ::testing::Values(RefusedCase{"AboveTheRange", "31", "Please enter an integer between 0 and 30."},
        RefusedCase{"LargestUnsigned", "4294967295", "Please enter an integer between 0 and 30."},
        RefusedCase{"NotANumber", "", "Please enter a positive integer."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(NotifyTest, SpinRangeFollowsTheHoldCountdown)
{
    v92::fake_modem::setMonitor(108, 30);
    // The hold count is three less than the hold time given: 5 gives 2 here, as Granted(5, 6)
    // gives 3 above.
    v92::fake_modem::setMonitor(102, 5); // hold count 2: it ends at 0
    OpenDialog();
    std::pair<int, int> range;
    std::string afterUp;
    setModalHook([&](uint32_t hwnd, int) {
        range = SpinRange(hwnd);
        ::SetFocus(::GetDlgItem(hwnd, IDC_NOTIFY_SECONDS));
        pressKey(hwnd, VK_UP); // the arrow keys move the up-down control
        afterUp = EditText(hwnd);
        Press(hwnd, IDCANCEL);
    });
    Command(ID_SETTINGS_NOTIFYTIME);
    // With no hold yet, the arrows span 0 to 30, and one press of Up moves 3 to 4.
    EXPECT_EQ(range, std::make_pair(0, 30)) << "before any hold";
    EXPECT_EQ(afterUp, "4");
    EXPECT_EQ(dlg->m_nNotifyLead, 3) << "cancelled";

    Fire(41, 19);
    // The same grant events that Granted fires, sent only after the first dialog has been
    // cancelled.
    Fire(103, 500);
    Tick(3);
    // The three ticks bring the hold count to 0, which is checked before the range is read.
    ASSERT_EQ(dlg->m_nHoldLeft, 0);
    setModalHook([&](uint32_t hwnd, int) {
        range = SpinRange(hwnd);
        ::SendMessage(::GetDlgItem(hwnd, IDC_NOTIFY_SPIN), UDM_SETPOS, 0, 9);
        EXPECT_EQ(EditText(hwnd), "0") << "the arrows can only set 0";
        Type(hwnd, "25");
        Press(hwnd, IDOK);
    });
    Command(ID_SETTINGS_NOTIFYTIME);
    EXPECT_EQ(range, std::make_pair(0, 0));
    // The spin range limits only the arrows; OK still checks typed text against 0 to 30.
    EXPECT_EQ(dlg->m_nNotifyLead, 25) << "typed numbers up to 30 are still taken";
}

// range is the expected {minimum, maximum} of the spin control; afterUpFromZero is the text after
// one Up press from 0.
struct LeadRangeCase {
    const char *name;
    std::optional<int32_t> holdTime; // the granted hold time; none: no hold yet
    int ticks;                       // seconds of hold countdown before the dialog opens
    std::pair<int, int> range;
    const char *afterUpFromZero;
};

class LeadRangeTest : public NotifyTest, public ::testing::WithParamInterface<LeadRangeCase> {};

// The arrows reach at most what is left of the hold, never an upper bound below 0: a hold without a
// time limit (-1) and a countdown that ran out below 0 must not let them write a negative number.
TEST_P(LeadRangeTest, ArrowsStayWithinZeroAndTheBound)
{
    const auto &c = GetParam();
    v92::fake_modem::setMonitor(105, 0);
    if (c.holdTime)
        Granted(30, *c.holdTime);
    else
        OpenDialog();
    Tick(c.ticks);
    std::pair<int, int> range;
    std::vector<std::string> downs;
    std::string afterUp;
    setModalHook([&](uint32_t hwnd, int) {
        range = SpinRange(hwnd);
        ::SetFocus(::GetDlgItem(hwnd, IDC_NOTIFY_SECONDS));
        for (int i = 0; i < 5; ++i) { // from the lead time 3 down to 0 and on against the bound
            pressKey(hwnd, VK_DOWN);
            downs.push_back(EditText(hwnd));
        }
        pressKey(hwnd, VK_UP);
        afterUp = EditText(hwnd);
        Press(hwnd, IDOK);
    });
    Command(ID_SETTINGS_NOTIFYTIME);
    EXPECT_EQ(range, c.range);
    for (const auto &text : downs)
        EXPECT_EQ(text.find('-'), std::string::npos) << "an arrow wrote " << text;
    EXPECT_EQ(downs.back(), "0");
    // Up from 0 gives 1 where the bound allows it and stays 0 where the bound is 0.
    EXPECT_EQ(afterUp, c.afterUpFromZero);
    EXPECT_GE(dlg->m_nNotifyLead, 0);
    EXPECT_TRUE(boxes.empty()) << "what the arrows wrote was taken";
}

// GrantOfSixty: 60 gives a count of 57, and 2 ticks leave 55, so the range is {0, 55}.
// CountRunOutBelowZero: 1 gives -2, a tick leaves -3, and the upper bound is held at 0. A grant of
// -1 keeps {0, 30} even after 5 ticks.
INSTANTIATE_TEST_SUITE_P(Holds, LeadRangeTest,
    ::testing::Values(LeadRangeCase{"BeforeAnyHold", std::nullopt, 0, {0, 30}, "1"},
        LeadRangeCase{"UnlimitedGrant", -1, 0, {0, 30}, "1"}, LeadRangeCase{"UnlimitedGrantLater", -1, 5, {0, 30}, "1"},
        LeadRangeCase{"GrantOfSixty", 60, 2, {0, 55}, "1"}, LeadRangeCase{"CountRunOutBelowZero", 1, 1, {0, 0}, "0"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
