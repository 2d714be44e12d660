// A main window of vek over the fake modem, with the test seams of VekSeams.
#pragma once

#include "fake_modem.h"
#include "seams_fixture.h"

#include <memory>

// The controller's state of the buttons, for table-driven checks: 1 on, 0 off, -1 unchecked.
struct ButtonStates {
    int accept, reject, disconnect, outgoing;
};

class VekTest : public VekSeams {
public:
    void SetUp() override;
    void TearDown() override;

    // Creates and initialises the main window (as the modal run would, without its loop).
    void OpenDialog();
    // A waiting call whose hold was granted: the modem gives these decision and hold times.
    void Granted(int32_t decisionTime, int32_t holdTime);
    void CloseDialog();

    // Fires a modem event from the fake's thread and waits until the callback returned.
    void Fire(uint32_t code, int32_t data);
    // Clicks a button the way a user would, with the mouse on its widget: a hidden or disabled
    // button cannot be clicked, and the test fails.
    void Click(int id);
    // Shows the window from the tray menu, as a user does to reach its buttons.
    void ShowFromTray();
    void Command(UINT id);
    // Seconds on the manual clock.
    void Tick(int seconds = 1);

    std::string Text(int id) const;
    std::string Caption() const;
    bool Enabled(int id) const;
    bool Visible() const;
    void ExpectButtons(const ButtonStates &expected) const;

    std::unique_ptr<CHoldCallDlg> dlg;
};
