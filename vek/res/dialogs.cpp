// Dialog templates of vek: the About box, the main window and the lead-time dialog.
#include "resource.h"

#include "commctrl.h"
#include "resources.h"

namespace {

// Templates read as tables, one control a line.
// clang-format off

constexpr int NO_ID = -1;

// Registers all three templates in one call. Each template reads: id, position and size in dialog
// units, caption, font and point size, style, extended style, menu, then its controls. Each
// control reads id, class, text, position, size, style and, where given, extended style and the
// picture or icon it shows.
void registerDialogs()
{
    v92::platform::registerDialog({
        IDD_ABOUTBOX, 0, 0, 169, 62, "About VEK Hold Call", "MS Sans Serif", 8,
        WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER, WS_EX_CLIENTEDGE, 0,
        {
            {IDC_ABOUT_TITLE, WC_STATIC, "Vek", 65, 7, 61, 20, SS_CENTER | SS_NOPREFIX},
            {IDC_ABOUT_NOTICE, WC_STATIC, "Copyright", 72, 35, 68, 17, SS_LEFT},
            {IDOK, WC_BUTTON, "OK", 133, 7, 28, 16, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP},
            {NO_ID, WC_STATIC, "", 7, 7, 52, 48, SS_BITMAP, WS_EX_STATICEDGE | WS_EX_DLGMODALFRAME, IDB_HANDSET},
            {NO_ID, WC_STATIC, "", 67, 29, 85, 1, SS_BLACKFRAME},
        },
    });

    // The main window takes the menu bar IDR_MAIN_MENU. The Settings pop-up must stay its second
    // entry, because the check-mark code fetches submenu 1. IDC_STATUS is a disabled edit, so the
    // user can read the polled state text but not change it.
    v92::platform::registerDialog({
        IDD_HOLDCALL_DIALOG, 0, 0, 143, 138, "", "MS Sans Serif", 8,
        WS_VISIBLE | WS_CLIPSIBLINGS | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_ABSALIGN,
        WS_EX_APPWINDOW | WS_EX_CLIENTEDGE, IDR_MAIN_MENU,
        {
            {IDC_ACCEPT, WC_BUTTON, "&Accept", 5, 96, 40, 14, WS_TABSTOP, WS_EX_STATICEDGE},
            {IDC_REJECT, WC_BUTTON, "&Reject", 48, 96, 40, 14, WS_TABSTOP, WS_EX_STATICEDGE},
            {IDC_STATUS, WC_EDIT, "", 47, 114, 86, 12, WS_DISABLED | WS_TABSTOP | ES_AUTOHSCROLL},
            {IDC_TIME, WC_STATIC, "", 25, 59, 92, 12, SS_LEFT | WS_GROUP},
            {IDC_STATUS_LABEL, WC_STATIC, "Status: ", 13, 114, 25, 8, SS_LEFT | WS_GROUP},
            {IDC_CALLER, WC_STATIC, "", 5, 10, 74, 43, SS_LEFT | WS_GROUP},
            {IDC_OUTGOING, WC_BUTTON, "&Outgonig Call", 34, 80, 69, 13, WS_TABSTOP, WS_EX_STATICEDGE},
            {IDC_DISCONNECT, WC_BUTTON, "&Disconnect", 93, 96, 46, 14, WS_TABSTOP, WS_EX_STATICEDGE},
            {NO_ID, WC_STATIC, "", 11, 74, 116, 2, SS_BLACKFRAME, WS_EX_STATICEDGE},
            {NO_ID, WC_STATIC, "", 87, 4, 52, 48, SS_BITMAP, WS_EX_DLGMODALFRAME, IDB_HANDSET},
            {NO_ID, WC_STATIC, "", 15, 127, 116, 2, SS_BLACKFRAME, WS_EX_STATICEDGE},
        },
    });

    // The edit must come just before the up-down control: UDS_AUTOBUDDY takes the preceding window
    // as its buddy, and UDS_SETBUDDYINT writes the position into it, where DDX_Text reads it.
    // ES_NUMBER keeps a minus sign out of typed values.
    v92::platform::registerDialog({
        IDD_NOTIFY_TIME, 0, 0, 129, 51, "", "MS Sans Serif", 8,
        WS_POPUP | DS_MODALFRAME | DS_SYSMODAL | DS_CENTER, WS_EX_TOOLWINDOW | WS_EX_CLIENTEDGE, 0,
        {
            {IDOK, WC_BUTTON, "OK", 7, 30, 41, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
            {IDCANCEL, WC_BUTTON, "Cancel", 52, 30, 41, 14, WS_TABSTOP},
            {IDC_NOTIFY_SECONDS, WC_EDIT, "", 7, 13, 86, 14, ES_NUMBER | ES_AUTOHSCROLL | WS_GROUP | WS_TABSTOP},
            {IDC_NOTIFY_SPIN, UPDOWN_CLASS, "", 96, 30, 11, 14,
             UDS_AUTOBUDDY | UDS_ALIGNRIGHT | UDS_SETBUDDYINT | UDS_NOTHOUSANDS | UDS_ARROWKEYS},
            {NO_ID, WC_STATIC, "", 101, 13, 21, 20, SS_ICON, 0, IDR_MAINFRAME},
        },
    });
}

// Hands registerDialogs to the platform's registration when the program's statics are constructed,
// before main runs.
const v92::platform::ResourceRegistration registration(registerDialogs);

// clang-format on

} // namespace
