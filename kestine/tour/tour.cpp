// The console's tour for a run without a display: the real console against the modem service that
// the main job started, driven as a person would drive it while the line plays its session, with a
// screenshot of each view it reaches, named for what it shows.
//
//   kestine_tour FOLDER
#include "app.h"
#include "modal_driver.h"
#include "quick_connect_page.h"
#include "res/resource.h"
#include "responders.h"
#include "seams.h"
#include "v42_page.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

CConsoleApp theApp;

namespace {

using namespace v92::platform::testing;

std::string g_folder;
int g_failures = 0;

std::string TextOf(HWND control)
{
    char buffer[256] = {};
    ::GetWindowTextA(control, buffer, sizeof buffer);
    return buffer;
}

// Lets the console run until `done`, at most `seconds`; says so when it gave up. A request to end
// (Ctrl+C, SIGTERM) ends the wait at once: the console is closing its sheet.
bool Await(const char *what, int seconds, const std::function<bool()> &done)
{
    if (pumpUntil(done, seconds * 1000) && !programEnding())
        return true;
    if (programEnding())
        return false;
    std::fprintf(stderr, "kestine tour: gave up waiting for %s\n", what);
    ++g_failures;
    return false;
}

void Shot(HWND window, const char *name)
{
    const std::string path = g_folder + "/" + name + ".png";
    if (saveWindowImage(window, path))
        std::printf("kestine tour: %s\n", path.c_str());
}

// Whether the plot shows both curves: enough of its pixels in the stored profile's red and in the
// live line's green.
bool PlotShowsBoth(CQuickConnectPage *page)
{
    const HWND plot = page->m_plotArea.m_hWnd;
    return shownPixelCount(plot, 0xFF0000) > 120 && shownPixelCount(plot, 0x00FF00) > 120;
}

void Pause(int milliseconds)
{
    pumpUntil([] { return false; }, milliseconds);
}

void Tour(HWND sheetWindow)
{
    auto *sheet = dynamic_cast<CPropertySheet *>(CWnd::FromHandle(sheetWindow));
    auto *v42 = dynamic_cast<CV42Page *>(sheet->GetPage(0));
    Shot(sheetWindow, "kestine-1-statistics-port-closed");

    const HWND bitrate = ::GetDlgItem(v42->m_hWnd, IDC_LOCAL_RX_BITRATE);
    if (Await("the line's figures", 90, [&] { return !TextOf(bitrate).empty(); }))
        Shot(sheetWindow, "kestine-2-statistics-connected");
    if (programEnding())
        return;

    pressKey(sheetWindow, VK_TAB, false, true); // Ctrl+Tab: the Quick Connect page
    auto *page = dynamic_cast<CQuickConnectPage *>(sheet->GetPage(1));
    const HWND state = ::GetDlgItem(page->m_hWnd, IDC_STATE_TEXT);
    if (Await("the stored profile and the live line", 90, [&] { return PlotShowsBoth(page); }))
        Shot(sheetWindow, "kestine-3-quick-connect-profile-and-line");

    if (Await("the hang-up", 150, [&] { return TextOf(state) == "Idle"; })) {
        Pause(1500);
        Shot(sheetWindow, "kestine-4-quick-connect-after-hang-up");
    }
    if (Await("the quick connect", 90, [&] { return TextOf(state) == "Connected"; })) {
        Pause(3000);
        Shot(sheetWindow, "kestine-5-quick-connect-again");
    }
    if (Await("the second hang-up", 150, [&] { return TextOf(state) == "Idle"; })) {
        clickButton(::GetDlgItem(page->m_hWnd, IDC_RESET));
        clickButton(::GetDlgItem(page->m_hWnd, IDC_CLEAR_PROFILE));
        Pause(500);
        Shot(sheetWindow, "kestine-6-profile-cleared");
    }
    if (!programEnding())
        clickButton(::GetDlgItem(sheetWindow, IDOK));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestine_tour FOLDER\n");
        return 2;
    }
    g_folder = argv[1];
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each view as it is pictured, also into a pipe
    // The console's messages are written down, not waited on: no one is there to close them.
    Scoped boxes(setMessageBoxResponder, [](const MessageBoxCall &call) {
        std::printf("kestine tour: message \"%s\"\n", call.text.c_str());
        return IDOK;
    });
    Scoped tour(setModalHook, [](uint32_t hwnd, int) { Tour(hwnd); });
    AfxWinMain(argc, argv);
    return g_failures == 0 ? 0 : 1;
}
