// The common open-file dialog of the API.
#pragma once

#include "winuser.h"

constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;

struct OPENFILENAMEA {
    DWORD lStructSize;
    HWND hwndOwner;
    // Pairs of a name and its patterns ("Wave Files (*.wav)\0*.wav\0"), ended by an empty name.
    LPCSTR lpstrFilter;
    DWORD nFilterIndex;
    // In: the file name the dialog starts with, possibly a folder and a wildcard pattern; out: the
    // chosen path. nMaxFile counts its room, terminator included.
    LPSTR lpstrFile;
    DWORD nMaxFile;
    LPCSTR lpstrTitle;
    DWORD Flags;
    LPCSTR lpstrDefExt;
};

// Runs the dialog modally; FALSE when the user cancelled or the chosen path does not fit.
BOOL GetOpenFileNameA(OPENFILENAMEA *ofn);
