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

// Whether a StatusNotifierWatcher is on the session bus now.
bool statusNotifierWatcherPresent();

// Calls `appeared` each time a StatusNotifierWatcher comes onto the session bus (one callback: a
// second call replaces the first, and watches again after the bus was forgotten).
void watchForStatusNotifierWatcher(std::function<void()> appeared);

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
