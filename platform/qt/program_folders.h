// Where a program's own files are: beside it in a build, under its prefix's share/v92desk when
// installed. And how the program is known to the desktop. Internal to the layer.
#pragma once

#include <QString>
#include <QStringList>

namespace v92::platform {

// The folder the program lies in (a test may name another).
QString programFolder();
// Folders that hold the program's sounds, in the order they are searched.
QStringList soundFolders();
// Where the program's own sounds are: the last of those folders that holds wave files (under the
// prefix when installed, beside the program in a build), else the program's folder.
QString ownSoundsFolder();
// The program's entry in the desktop's menus: its name (the program's file name) and, when the
// entry is installed, the name it shows there (what the tray and notifications call the program;
// window titles stay as the program sets them).
QString desktopEntryName();
QString desktopDisplayName();

} // namespace v92::platform
