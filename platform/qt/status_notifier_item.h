// The notification-area icon as today's desktops take it: a StatusNotifierItem on the session
// bus, registered with the desktop's StatusNotifierWatcher (KDE Plasma, the GNOME AppIndicator
// extension, Xfce, Cinnamon, MATE, the Wayland panels). Internal to the layer.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace v92::platform {

// Whether items show now: a StatusNotifierWatcher is on the session bus and says a host (a panel
// that shows items) is registered with it. A watcher alone shows nothing.
bool statusNotifierHostPresent();

// Calls `appeared` each time items come to show (a watcher with a host comes onto the bus, or a
// host registers with the watcher) and `gone` each time they stop (the watcher leaves the bus, or
// its last host unregisters). One pair of callbacks: a second call replaces the first, and the
// watching starts again after the bus was forgotten.
void watchForStatusNotifierHost(std::function<void()> appeared, std::function<void()> gone);

// What the host reports of a click, in the terms of Qt's tray icon.
enum class ItemClick { Primary, Secondary, Context };

class StatusNotifierItem;

struct StatusNotifierItemLook {
    QString id;       // the program's desktop entry name
    QString title;    // the program's name as the desktop shows it
    QString iconName; // its icon in the desktop's icon theme
    QIcon icon;       // the picture, for hosts that cannot find the themed one
    QString tip;
};

// Registers an item with the watcher; it goes from the bus when the returned object goes. Null
// when the session bus cannot take it.
std::shared_ptr<StatusNotifierItem> addStatusNotifierItem(
    const StatusNotifierItemLook &look, std::function<void(ItemClick)> clicked);

} // namespace v92::platform
