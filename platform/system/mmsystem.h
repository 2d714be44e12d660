// Sound playback.
#pragma once

#include "wintypes.h"

constexpr DWORD SND_SYNC = 0x0000;
constexpr DWORD SND_ASYNC = 0x0001;
constexpr DWORD SND_NODEFAULT = 0x0002;
constexpr DWORD SND_ALIAS = 0x00010000;
constexpr DWORD SND_FILENAME = 0x00020000;

// Plays a wave sound. With SND_FILENAME the name is a file; without it the name is tried as
// a sound alias, then as a file on the search path, and the default sound plays when neither
// exists (unless SND_NODEFAULT). SND_ASYNC returns at once; a new sound cuts off the one
// playing. The programs' folder, and share/v92desk/sounds under their prefix once installed, are
// on the search path, so the programs' own sounds are found by their bare names.
BOOL PlaySoundA(LPCSTR pszSound, HINSTANCE hmod, DWORD fdwSound);
