// vek's tour for a run without a display: the real vek against the modem service that the main job
// started, driven as a person would drive it (the tray menu, the Settings menu, the lead-time and
// wave-file dialogs, the About box, then the waiting call the line brings: Accept, Resume), with a
// picture of each view, named for what it shows.
//
//   vek_tour FOLDER
#include "app.h"
#include "holdcall_dlg.h"
#include "manual_clock.h"
#include "modal_driver.h"
#include "res/resource.h"
#include "responders.h"
#include "screen.h"
#include "seams.h"

#include <cstdio>
#include <functional>
#include <string>

CHoldCallApp theApp;

namespace {

using namespace v92::platform::testing;

constexpr int kDialogShownMs = 1200;
std::string g_folder;
int g_failures = 0;

// Lets vek run until `done`, at most `seconds`; says so when it gave up. A request to end (Ctrl+C,
// SIGTERM) ends the wait at once: vek is closing its windows.
bool Await(const char *what, int seconds, const std::function<bool()> &done)
{
    if (pumpUntil(done, seconds * 1000) && !programEnding())
        return true;
    if (programEnding())
        return false;
    std::fprintf(stderr, "vek tour: gave up waiting for %s\n", what);
    ++g_failures;
    return false;
}

void Pause(int milliseconds)
{
    pumpUntil([] { return false; }, milliseconds);
}

void Shot(HWND window, const std::string &name)
{
    const std::string path = g_folder + "/" + name + ".png";
    if (saveWindowImage(window, path))
        std::printf("vek tour: %s\n", path.c_str());
}

// A dialog of the window system (a menu, the file dialog): shown, pictured, dismissed.
void ShowDismissed(const std::string &name, const std::function<void()> &open)
{
    nameNextDialog(name);
    open();
    Pause(kDialogShownMs + 300);
    std::printf("vek tour: %s/%s.png\n", g_folder.c_str(), name.c_str());
}

std::string TextOf(HWND control)
{
    char buffer[512] = {};
    ::GetWindowTextA(control, buffer, sizeof buffer);
    return buffer;
}

void Command(HWND window, UINT id) { ::SendMessage(window, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0); }

void Tour(HWND main)
{
    const auto icons = trayIcons();
    if (!icons.empty())
        ShowDismissed("vek-1-tray-menu", [&] { pressTrayIcon(icons[0].hwnd, icons[0].id, WM_RBUTTONDOWN); });
    if (programEnding())
        return;

    Command(main, ID_TRAY_SHOW);
    Pause(500);
    Shot(main, "vek-2-main-window-online");
    ShowDismissed("vek-3-settings-menu", [&] { openMenuBarPopup(main, 1); });
    if (programEnding())
        return;
    Command(main, ID_SETTINGS_NOTIFYTIME); // pictured by the modal hook
    if (programEnding())
        return;
    ShowDismissed("vek-5-wave-file-dialog", [&] { Command(main, ID_SETTINGS_WAVEFILE); });
    if (programEnding())
        return;
    Command(main, ID_HELP_ABOUT); // pictured by the modal hook
    Command(main, ID_TRAY_HIDE);

    // The line brings a waiting call: the window pops up with the caller; once the remote has
    // granted the hold, Accept takes the call and Resume goes back to the data call.
    const HWND accept = ::GetDlgItem(main, IDC_ACCEPT);
    if (Await("the waiting call", 120, [&] { return ::IsWindowVisible(main) && ::IsWindowEnabled(accept); })) {
        Pause(1500);
        Shot(main, "vek-7-waiting-call");
        // On a desktop of its own (scripts/desktop-session.sh) the notification server shows the
        // call beside the window.
        const std::string screen = g_folder + "/vek-7-waiting-call-notification.png";
        if (saveScreenImage(screen))
            std::printf("vek tour: %s\n", screen.c_str());
        clickButton(accept);
    }
    if (Await("the call on hold", 30, [&] { return TextOf(accept) == "R&esume"; })) {
        Pause(3000);
        Shot(main, "vek-8-call-on-hold");
        clickButton(accept);
    }
    if (Await("the data call back", 30, [&] { return !::IsWindowVisible(main); }))
        std::printf("vek tour: the data call is back and vek went back to the tray\n");
    if (!programEnding())
        Command(main, ID_FILE_EXIT);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vek_tour FOLDER\n");
        return 2;
    }
    g_folder = argv[1];
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each view as it is pictured, also into a pipe
    // A notification area of the tour's own: nobody's desktop shows it, the tour opens its menu.
    setTrayHostForTests(true);
    dismissDialogsAfter(kDialogShownMs, g_folder);
    Scoped tour(setModalHook, [](uint32_t hwnd, int templateId) {
        switch (templateId) {
        case IDD_HOLDCALL_DIALOG:
            Tour(hwnd);
            break;
        case IDD_NOTIFY_TIME:
            Pause(300);
            if (programEnding())
                break;
            Shot(hwnd, "vek-4-lead-time-dialog");
            break;
        case IDD_ABOUTBOX:
            Pause(300);
            if (programEnding())
                break;
            Shot(hwnd, "vek-6-about-box");
            break;
        default:
            break;
        }
    });
    AfxWinMain(argc, argv);
    return g_failures == 0 ? 0 : 1;
}
