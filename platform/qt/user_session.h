// Where the programs of one user on one display meet: a private folder of the user's session and
// the name of the display. Broadcast messages meet in the folder; named mutexes and the places of
// message boxes are names of the session held without a file. Internal to the layer.
#pragma once

#include <string>
#include <string_view>

namespace v92::platform {

// $XDG_RUNTIME_DIR/v92desk, else /tmp/v92desk-<uid>, made with mode 0700 when missing. Empty (and
// the reason in `error`) unless it is a folder of this user that no one else may enter: what is
// found there must come from this user's own programs.
std::string sessionFolder(std::string *error = nullptr);

// The folder sessionFolder() makes, by name only: nothing is made or checked.
std::string sessionFolderPath();

// A name that one socket of this user's session on this display holds at a time: a UNIX socket
// bound in the abstract namespace, so no file is made, and the system lets go of the name when the
// socket closes or its program dies. Holding returns the socket, listening when `answering` (then
// another program can ask who holds it), or -1 with errno EADDRINUSE when another socket holds the
// name. Any user can bind any abstract name: a name held is proof of nothing until its holder
// answers as this user.
int holdSessionName(const std::string &name, bool answering);
// Whether the socket holding `name` answers as a program of this user: false when it answers as
// another user's, does not answer, or is not there.
bool sessionNameHeldByThisUser(const std::string &name);

// The display the program's windows show on, fit for a file name: the window system, and for X11
// and Wayland the display ("xcb-_0", "wayland-wayland-0", "offscreen").
std::string displayName();

// `name` fit for a file name: letters, digits, '-', '_' and '.' stay, every other byte is '_'.
std::string fileSafe(std::string_view name);

} // namespace v92::platform
