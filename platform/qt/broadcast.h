// Broadcast messages (PostMessage to HWND_BROADCAST), within the program and, for registered
// messages, to the other programs of the session. Internal to the layer.
#pragma once

#include "winuser.h"

namespace v92::platform {

// Posts to this program's top-level windows without an owner and, for a registered message, to
// the other programs listening for its name. TRUE when some window took it.
BOOL broadcastMessage(UINT msg, WPARAM wParam, LPARAM lParam);

} // namespace v92::platform
