// A small dialog template of the layer's own tests.
#pragma once

#include "afxwin.h"

constexpr int IDD_TEST = 9001;
constexpr int IDC_TEST_BUTTON = 10;
constexpr int IDC_TEST_EDIT = 11;
constexpr int IDC_TEST_LABEL = 12;
constexpr int IDC_TEST_SPIN = 13;

inline void RegisterTestDialog()
{
    // The spin control comes straight after the edit so that UDS_AUTOBUDDY takes the edit as its
    // buddy; UDS_ALIGNRIGHT then moves it from its own 0, 0 to the edit's right side.
    v92::platform::registerDialog(
        {IDD_TEST, 0, 0, 120, 80, "Test", "MS Sans Serif", 8, WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0,
            {
                {IDC_TEST_LABEL, WC_STATIC, "&Seconds:", 4, 6, 30, 8, SS_LEFT},
                {IDC_TEST_EDIT, WC_EDIT, "", 40, 4, 40, 12, ES_NUMBER | WS_TABSTOP},
                {IDC_TEST_SPIN, UPDOWN_CLASS, "", 0, 0, 10, 12,
                    UDS_AUTOBUDDY | UDS_ALIGNRIGHT | UDS_SETBUDDYINT | UDS_ARROWKEYS},
                {IDC_TEST_BUTTON, WC_BUTTON, "&Go", 5, 96, 40, 14, WS_TABSTOP},
            }});
}

// A dialog that records the messages it is sent.
class RecordingDlg : public CDialog {
public:
    // The template is registered in the body, before any Create call can look IDD_TEST up.
    RecordingDlg() : CDialog(IDD_TEST) { RegisterTestDialog(); }
    std::vector<std::pair<UINT, WPARAM>> seen;
    // The lowest message number recorded besides WM_TIMER; lower it to record more.
    UINT watch = WM_APP;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // For WM_TIMER the recorded wParam is the timer's id, so tests can tell timers apart.
        if (message == WM_TIMER || message >= watch)
            seen.emplace_back(message, wParam);
        // Every message still reaches the dialog's own handling, so recording leaves its behaviour
        // unchanged.
        return CDialog::WindowProc(message, wParam, lParam);
    }
};
