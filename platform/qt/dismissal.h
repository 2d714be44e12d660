// For a program driven through its views with no one at the screen (a tour): the window system's
// own dialogs (pop-up menus, the open-file dialog, message boxes) show for real, are pictured, and
// close themselves as if dismissed. Internal to the layer.
#pragma once

class QWidget;

namespace v92::platform {

// Whether dialogs dismiss themselves now.
bool dismissingDialogs();
// Arranges for a dialog that is about to run its loop to be pictured and dismissed after the set
// time; `dismiss` closes it as a person would with Escape.
void scheduleDismissal(QWidget *dialog);

} // namespace v92::platform
