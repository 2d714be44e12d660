// The session bus as the layer uses it: one connection of its own, made when first needed, so a
// program that never notifies nor docks never connects. Internal to the layer.
#pragma once

#include <QDBusConnection>

#include <functional>

namespace v92::platform {

// The layer's connection to the session bus; not connected where there is no bus.
QDBusConnection desktopBus();
// Lets the connection go: the next desktopBus() connects afresh, to the bus the environment names
// then (tests bring a bus of their own). What hangs on the old connection is dropped first.
void forgetDesktopBus();
// Registers what to drop when the connection goes.
void onDesktopBusForgotten(std::function<void()> drop);

} // namespace v92::platform
