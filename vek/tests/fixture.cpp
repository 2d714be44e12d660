/*
 * Drives one CHoldCallDlg over the fake modem for each test. SetUp resets the fake. OpenDialog
 * opens a modem handle and creates the window as the application's main window. The other helpers
 * fire events, click, send commands, move the manual clock and read controls back through the
 * window API. Granted sets the two monitor values before OpenDialog and fires the grant events
 * after it. CloseDialog runs again in TearDown and does nothing once dlg is empty, so a test may
 * close the window early.
 */
#include "fixture.h"

using namespace v92::platform::testing;

void VekTest::SetUp()
{
    VekSeams::SetUp();
    v92::fake_modem::reset();
}

void VekTest::TearDown()
{
    CloseDialog();
    VekSeams::TearDown();
}

void VekTest::OpenDialog()
{
    // Opened as the application opens it, so events reach the bridge.
    const MODEM_HANDLE hModem = ModemOpen(ModemEnum(), ModemEventCallback);
    // Cleared after ModemOpen, so calls() in a test lists only what the dialog asks of the modem,
    // not the opening itself.
    v92::fake_modem::clearCalls();
    dlg = std::make_unique<CHoldCallDlg>(nullptr, hModem);
    // Both globals point at this dialog while it lives; CloseDialog sets them back to null.
    theApp.m_pMainWnd = dlg.get();
    g_phMainWnd = &dlg->m_hWnd;
    ASSERT_TRUE(dlg->Create(IDD_HOLDCALL_DIALOG));
}

void VekTest::Granted(int32_t decisionTime, int32_t holdTime)
{
    v92::fake_modem::setMonitor(108, decisionTime);
    v92::fake_modem::setMonitor(102, holdTime);
    OpenDialog();
    // Fire waits for each callback to return, so event 103 is sent only after the dialog has
    // handled 41 with data 19.
    Fire(41, 19);
    Fire(103, 500);
}

void VekTest::CloseDialog()
{
    if (!dlg)
        return;
    dlg->Teardown(); // as every way of closing does, so no tray icon outlives its test
    dlg->DestroyWindow();
    dlg.reset();
    theApp.m_pMainWnd = nullptr;
    g_phMainWnd = nullptr;
}

void VekTest::Fire(uint32_t code, int32_t data)
{
    v92::fake_modem::Event event(code, data);
    // The wait pumps this thread's messages rather than blocking it; if the event never completes,
    // the test fails here.
    ASSERT_TRUE(pumpUntil([&] { return event.done(); })) << "the callback never returned";
}

void VekTest::Click(int id)
{
    EXPECT_TRUE(clickButton(::GetDlgItem(dlg->m_hWnd, id))) << "button " << id << " is hidden or disabled";
}

void VekTest::ShowFromTray() { Command(ID_TRAY_SHOW); }

void VekTest::Command(UINT id) { ::SendMessage(dlg->m_hWnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0); }

void VekTest::Tick(int seconds) { advanceClock(1000LL * seconds); }

std::string VekTest::Text(int id) const
{
    // The zeroed buffer gives an empty string when the control is missing, and text longer than
    // 511 characters is cut.
    char buffer[512] = {};
    ::GetWindowTextA(::GetDlgItem(dlg->m_hWnd, id), buffer, sizeof buffer);
    return buffer;
}

std::string VekTest::Caption() const
{
    char buffer[512] = {};
    ::GetWindowTextA(dlg->m_hWnd, buffer, sizeof buffer);
    return buffer;
}

bool VekTest::Enabled(int id) const { return ::IsWindowEnabled(::GetDlgItem(dlg->m_hWnd, id)) != FALSE; }
bool VekTest::Visible() const { return ::IsWindowVisible(dlg->m_hWnd) != FALSE; }

void VekTest::ExpectButtons(const ButtonStates &expected) const
{
    const std::pair<int, int> checks[] = {{IDC_ACCEPT, expected.accept}, {IDC_REJECT, expected.reject},
        {IDC_DISCONNECT, expected.disconnect}, {IDC_OUTGOING, expected.outgoing}};
    for (auto [id, want] : checks) {
        if (want != -1) {
            // Any value other than 1, including 0, expects the button disabled.
            EXPECT_EQ(Enabled(id), want == 1) << "button " << id;
        }
    }
}
