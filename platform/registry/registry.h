// The HKEY_LOCAL_MACHINE part of the Windows registry, kept in a SQLite file.
//
// Calls and results follow Windows: ERROR_SUCCESS on success; ERROR_FILE_NOT_FOUND for a
// missing key or value; ERROR_MORE_DATA with the needed size in *lpcbData when the buffer
// is too small; a null lpData asks only for the size. Only HKEY_LOCAL_MACHINE (and keys
// opened under it) is served. Key and value names compare without regard to case.
//
// The store's file: $V92_REGISTRY if set, else $XDG_DATA_HOME/v92desk/registry.sqlite,
// else ~/.local/share/v92desk/registry.sqlite. Readers never create it; the first write
// creates the folder and the file. Several processes may read and write at once (the
// file is in write-ahead-log mode and every call waits for a busy writer).
#pragma once

#include "wintypes.h"

#include <string>

constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

using REGSAM = DWORD;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Opens an existing key below hKey (HKEY_LOCAL_MACHINE or an open key). An empty or null
// lpSubKey opens hKey's own key again. The new handle is closed with RegCloseKey.
LONG RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);

// Opens a key, creating it and any missing parent keys first. lpClass, dwOptions,
// samDesired and lpSecurityAttributes are accepted and ignored; Reserved must be 0.
LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions, REGSAM samDesired,
    const void *lpSecurityAttributes, PHKEY phkResult, LPDWORD lpdwDisposition);

// Reads a value. lpReserved must be null. lpType, when not null, receives the value's
// type. With lpData null, *lpcbData receives the value's size.
LONG RegQueryValueExA(
    HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);

// Writes (creates or replaces) a value of cbData bytes.
LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE *lpData, DWORD cbData);

// Deletes one value; ERROR_FILE_NOT_FOUND when it is not there.
LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);

LONG RegCloseKey(HKEY hKey);

namespace v92::registry {
// The file the calls above use, as the environment gives it now.
std::string StorePath();
} // namespace v92::registry
