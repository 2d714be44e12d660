// The notification area: a StatusNotifierItem where the desktop has a StatusNotifierWatcher with a
// host on the session bus (status_notifier_item.cpp), else Qt's tray icon on an XEmbed tray. A
// notification area that appears after the program started is announced to its windows with the
// registered message "TaskbarCreated", as the shell announces a taskbar that (re)started; one that
// goes away with their icons, with NOTIFICATION_AREA_GONE (shellapi.h).
#include "images.h"
#include "program_folders.h"
#include "seams.h"
#include "shellapi.h"
#include "status_notifier_item.h"
#include "window.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstring>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace v92::platform {
namespace {

struct Icon {
    testing::TrayIcon record;
    std::unique_ptr<QSystemTrayIcon> xembed;  // on an XEmbed tray
    std::shared_ptr<StatusNotifierItem> item; // with a StatusNotifierWatcher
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

// The shell reports the press; Qt reports a click: the same gesture, as the window expects it.
// A click Qt cannot name reaches the window as nothing at all, never as a press it did not see.
std::optional<LPARAM> mouseMessageFor(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return WM_LBUTTONDOWN;
    case QSystemTrayIcon::Context:
        return WM_RBUTTONDOWN;
    case QSystemTrayIcon::DoubleClick:
        return WM_LBUTTONDBLCLK;
    case QSystemTrayIcon::MiddleClick:
        return WM_MBUTTONDOWN;
    case QSystemTrayIcon::Unknown:
        break;
    }
    return std::nullopt;
}

// Reports a click on the icon to its window, after the click's own handling has returned (the
// window may open a menu or a dialog of its own).
void postClick(HWND hwnd, UINT id, UINT message, QSystemTrayIcon::ActivationReason reason)
{
    if (message == 0)
        return;
    if (const auto mouse = mouseMessageFor(reason))
        PostMessage(hwnd, message, id, *mouse);
}

QSystemTrayIcon::ActivationReason reasonOf(ItemClick click)
{
    switch (click) {
    case ItemClick::Primary:
        return QSystemTrayIcon::Trigger;
    case ItemClick::Secondary:
        return QSystemTrayIcon::MiddleClick;
    case ItemClick::Context:
        return QSystemTrayIcon::Context;
    }
    return QSystemTrayIcon::Unknown;
}

// Tells the program's windows that a notification area is there now.
void announceNotificationArea()
{
    static const UINT taskbarCreated = RegisterWindowMessageA("TaskbarCreated");
    for (HWND hwnd : topLevelWindows())
        PostMessage(hwnd, taskbarCreated, 0, 0);
}

enum class Area { StatusNotifier, XEmbed, TestHost };

// Tells the windows whose icons a notification area of this kind showed that it went away with them.
void announceNotificationAreaGone(Area area)
{
    static const UINT gone = RegisterWindowMessageA(NOTIFICATION_AREA_GONE);
    std::set<HWND> windows;
    for (const auto &[key, icon] : tray().icons)
        if (area == Area::TestHost || (area == Area::StatusNotifier ? icon.item != nullptr : icon.xembed != nullptr))
            windows.insert(key.first);
    for (HWND hwnd : windows)
        PostMessage(hwnd, gone, 0, 0);
}

// On X11 a panel's XEmbed tray takes the screen's tray selection (_NET_SYSTEM_TRAY_S<screen>) and
// announces it to every client with a MANAGER client message on the root window, which Qt's
// window-system plugin listens to once the tray was looked for; when the panel goes, its tray's
// window is destroyed, which Qt watches too. After each client message or destruction (they are
// few) the tray is looked for again, once Qt has seen the event too.
class XEmbedTrayWatch : public QAbstractNativeEventFilter {
public:
    static void start()
    {
        static XEmbedTrayWatch *watch = nullptr;
        if (watch != nullptr || QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        watch = new XEmbedTrayWatch;
        watch->available_ = QSystemTrayIcon::isSystemTrayAvailable();
        QCoreApplication::instance()->installNativeEventFilter(watch);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        constexpr uint8_t kDestroyNotify = 17; // XCB_DESTROY_NOTIFY
        constexpr uint8_t kClientMessage = 33; // XCB_CLIENT_MESSAGE; the high bit marks a sent event
        if (eventType != "xcb_generic_event_t")
            return false;
        const uint8_t type = *static_cast<const uint8_t *>(message) & 0x7f;
        if (type != kClientMessage && type != kDestroyNotify)
            return false;
        QTimer::singleShot(0, [this] {
            const bool was = std::exchange(available_, QSystemTrayIcon::isSystemTrayAvailable());
            if (available_ && !was)
                announceNotificationArea();
            else if (!available_ && was)
                announceNotificationAreaGone(Area::XEmbed);
        });
        return false;
    }

private:
    bool available_ = false;
};

void watchForNotificationAreas()
{
    if (tray().testHost)
        return;
    watchForStatusNotifierHost(announceNotificationArea, [] { announceNotificationAreaGone(Area::StatusNotifier); });
    XEmbedTrayWatch::start();
}

bool addToDesktop(Icon &icon)
{
    const HWND hwnd = icon.record.hwnd;
    const UINT id = icon.record.id;
    const UINT message = icon.record.callbackMessage;
    // The desktop shows the icon of the program's entry in its icon theme, where it is installed;
    // else the program's own picture.
    const QIcon picture = QIcon::fromTheme(desktopEntryName(), iconOf(icon.record.icon));
    const QString tip = QString::fromLocal8Bit(icon.record.tip.c_str());
    if (statusNotifierHostPresent()) {
        icon.item = addStatusNotifierItem({desktopEntryName(), desktopDisplayName(), desktopEntryName(), picture, tip},
            [hwnd, id, message](ItemClick click) { postClick(hwnd, id, message, reasonOf(click)); });
        if (icon.item)
            return true;
    }
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    icon.xembed = std::make_unique<QSystemTrayIcon>(picture);
    icon.xembed->setToolTip(tip);
    QObject::connect(icon.xembed.get(), &QSystemTrayIcon::activated,
        [hwnd, id, message](QSystemTrayIcon::ActivationReason reason) { postClick(hwnd, id, message, reason); });
    icon.xembed->show();
    return true;
}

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
        if (icons.count(key) != 0)
            return FALSE;
        // Whether or not there is a notification area now, one may come (or come back) later.
        watchForNotificationAreas();
        Icon icon;
        icon.record = {lpData->hWnd, lpData->uID, 0, 0, {}};
        if (lpData->uFlags & NIF_MESSAGE)
            icon.record.callbackMessage = lpData->uCallbackMessage;
        if (lpData->uFlags & NIF_ICON)
            icon.record.icon = lpData->hIcon;
        if (lpData->uFlags & NIF_TIP)
            icon.record.tip.assign(lpData->szTip, strnlen(lpData->szTip, sizeof lpData->szTip));
        if (tray().testHost ? !tray().testHostPresent : !addToDesktop(icon))
            return FALSE;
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
    const bool was = tray().testHost && tray().testHostPresent;
    tray().testHost = true;
    tray().testHostPresent = present;
    if (present && !was)
        announceNotificationArea();
    else if (!present && was)
        announceNotificationAreaGone(Area::TestHost);
}

void useDesktopTrayForTests() { tray().testHost = false; }

std::vector<TrayIcon> trayIcons()
{
    std::vector<TrayIcon> out;
    for (auto &[key, icon] : tray().icons)
        out.push_back(icon.record);
    return out;
}

void activateTrayIcon(uint32_t hwnd, uint32_t id, TrayActivation activation)
{
    static const std::map<TrayActivation, QSystemTrayIcon::ActivationReason> reasons{
        {TrayActivation::Left, QSystemTrayIcon::Trigger}, {TrayActivation::Right, QSystemTrayIcon::Context},
        {TrayActivation::Middle, QSystemTrayIcon::MiddleClick}, {TrayActivation::Double, QSystemTrayIcon::DoubleClick},
        {TrayActivation::Unknown, QSystemTrayIcon::Unknown}};
    auto it = tray().icons.find({hwnd, id});
    if (it == tray().icons.end() || it->second.record.callbackMessage == 0)
        return;
    if (const auto mouse = mouseMessageFor(reasons.at(activation)))
        SendMessage(hwnd, it->second.record.callbackMessage, id, *mouse);
}

void pressTrayIcon(uint32_t hwnd, uint32_t id, uint32_t mouseMessage)
{
    auto it = tray().icons.find({hwnd, id});
    if (it != tray().icons.end())
        SendMessage(hwnd, it->second.record.callbackMessage, id, mouseMessage);
}
} // namespace v92::platform::testing
