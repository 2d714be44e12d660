// The notification area on Qt's tray icon, which speaks both StatusNotifier and XEmbed.
#include "images.h"
#include "program_folders.h"
#include "seams.h"
#include "shellapi.h"
#include "window.h"

#include <QSystemTrayIcon>

#include <cstring>

#include <map>
#include <memory>

namespace v92::platform {
namespace {

struct Icon {
    testing::TrayIcon record;
    std::unique_ptr<QSystemTrayIcon> real; // null under the test host
};

struct Tray {
    std::map<std::pair<HWND, UINT>, Icon> icons;
    bool testHost = false;
    bool testHostPresent = false;
};

Tray &tray()
{
    static Tray t;
    return t;
}

bool hostAvailable() { return tray().testHost ? tray().testHostPresent : QSystemTrayIcon::isSystemTrayAvailable(); }

} // namespace
} // namespace v92::platform

BOOL Shell_NotifyIconA(DWORD dwMessage, PNOTIFYICONDATAA lpData)
{
    using namespace v92::platform;
    if (lpData == nullptr || lpData->cbSize < sizeof(NOTIFYICONDATAA))
        return FALSE;
    const auto key = std::make_pair(static_cast<HWND>(lpData->hWnd), lpData->uID);
    auto &icons = tray().icons;
    switch (dwMessage) {
    case NIM_ADD: {
        if (icons.count(key) != 0 || !hostAvailable())
            return FALSE;
        Icon icon;
        icon.record = {lpData->hWnd, lpData->uID, 0, 0, {}};
        if (lpData->uFlags & NIF_MESSAGE)
            icon.record.callbackMessage = lpData->uCallbackMessage;
        if (lpData->uFlags & NIF_ICON)
            icon.record.icon = lpData->hIcon;
        if (lpData->uFlags & NIF_TIP)
            icon.record.tip.assign(lpData->szTip, strnlen(lpData->szTip, sizeof lpData->szTip));
        if (!tray().testHost) {
            // The desktop shows the icon of the program's entry in its icon theme, where it is installed;
            // else the program's own picture.
            icon.real =
                std::make_unique<QSystemTrayIcon>(QIcon::fromTheme(desktopEntryName(), iconOf(icon.record.icon)));
            icon.real->setToolTip(QString::fromLocal8Bit(icon.record.tip.c_str()));
            const HWND hwnd = key.first;
            const UINT id = key.second;
            const UINT message = icon.record.callbackMessage;
            QObject::connect(icon.real.get(), &QSystemTrayIcon::activated,
                [hwnd, id, message](QSystemTrayIcon::ActivationReason reason) {
                    if (message == 0)
                        return;
                    // The shell reports the press; Qt reports a click: the
                    // same gesture, as the window expects it.
                    const LPARAM mouse = reason == QSystemTrayIcon::Context ? WM_RBUTTONDOWN
                        : reason == QSystemTrayIcon::DoubleClick            ? WM_LBUTTONDBLCLK
                                                                            : WM_LBUTTONDOWN;
                    PostMessage(hwnd, message, id, mouse);
                });
            icon.real->show();
        }
        icons.emplace(key, std::move(icon));
        return TRUE;
    }
    case NIM_DELETE:
        return icons.erase(key) != 0 ? TRUE : FALSE;
    default:
        return FALSE;
    }
}

namespace v92::platform::testing {
void setTrayHostForTests(bool present)
{
    tray().testHost = true;
    tray().testHostPresent = present;
}

std::vector<TrayIcon> trayIcons()
{
    std::vector<TrayIcon> out;
    for (auto &[key, icon] : tray().icons)
        out.push_back(icon.record);
    return out;
}

void pressTrayIcon(uint32_t hwnd, uint32_t id, uint32_t mouseMessage)
{
    auto it = tray().icons.find({hwnd, id});
    if (it != tray().icons.end())
        SendMessage(hwnd, it->second.record.callbackMessage, id, mouseMessage);
}
} // namespace v92::platform::testing
