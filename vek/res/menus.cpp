// Menus of vek: the notification-area menu and the main window's menu bar.
#include "resource.h"

#include "resources.h"

namespace {

// Templates read as tables, one control a line.
// clang-format off

void registerMenus()
{
    // Only the first pop-up is shown; its title never is.
    v92::platform::registerMenu(IDR_TRAY_MENU, {"", 0, MF_STRING, {
        {"File", 0, MF_POPUP, {
            {"&Restore", ID_TRAY_RESTORE},
            {"&Show", ID_TRAY_SHOW},
            {"&Hide", ID_TRAY_HIDE},
            {"&Exit", ID_TRAY_EXIT},
            {"", 0, MF_SEPARATOR},
            {"&Help", ID_HELP_ABOUT},
        }},
    }});

    v92::platform::registerMenu(IDR_MAIN_MENU, {"", 0, MF_STRING, {
        {"&File", 0, MF_POPUP, {
            {"&Exit", ID_FILE_EXIT},
        }},
        {"Settings", 0, MF_POPUP, {
            {"Auto Hide", ID_SETTINGS_AUTOHIDE, MF_CHECKED},
            {"Enable timeout notification", ID_SETTINGS_NOTIFY, MF_CHECKED},
            {"", 0, MF_SEPARATOR},
            {"Timeout notification Wave file", ID_SETTINGS_WAVEFILE},
            {"Set Time Out Notification", ID_SETTINGS_NOTIFYTIME},
        }},
        {"&Help", 0, MF_POPUP, {
            {"&About", ID_HELP_ABOUT},
        }},
    }});
}

const v92::platform::ResourceRegistration registration(registerMenus);

// clang-format on

} // namespace
