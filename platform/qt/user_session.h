// Where the programs of one user on one display meet: a private folder of the user's session and
// the name of the display. Named mutexes and broadcast messages live there. Internal to the layer.
#pragma once

#include <string>
#include <string_view>

namespace v92::platform {

// $XDG_RUNTIME_DIR/v92desk, else /tmp/v92desk-<uid>, made with mode 0700 when missing. Empty (and
// the reason in `error`) unless it is a folder of this user that no one else may enter: what is
// found there must come from this user's own programs.
std::string sessionFolder(std::string *error = nullptr);

// The display the program's windows show on, fit for a file name: the window system, and for X11
// and Wayland the display ("xcb-_0", "wayland-wayland-0", "offscreen").
std::string displayName();

// `name` fit for a file name: letters, digits, '-', '_' and '.' stay, every other byte is '_'.
std::string fileSafe(std::string_view name);

} // namespace v92::platform
