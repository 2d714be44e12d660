// The HKEY_LOCAL_MACHINE part of the Windows registry, kept in a SQLite file.
//
// Calls and results follow Windows: ERROR_SUCCESS on success; ERROR_FILE_NOT_FOUND for a
// missing key or value; ERROR_MORE_DATA with the needed size in *lpcbData when the buffer
// is too small; a null lpData asks only for the size. Only HKEY_LOCAL_MACHINE (and keys
// opened under it) is served. Key and value names compare without regard to case.
//
// The store's file: $V92_REGISTRY if set, else $XDG_DATA_HOME/v92desk/registry.sqlite,
// else ~/.local/share/v92desk/registry.sqlite. Readers never create or change it; the first
// write creates the folder and the file. Several processes may read and write at once: the
// file is in write-ahead-log mode, so readers never wait for a writer, and a writer waits
// for another writer at most the busy time (5 s unless SetBusyTimeout says otherwise).
// A read never waits for a lock at all (another tool may have put the store back into a
// rollback journal, where a writer does hold readers up): it fails with ERROR_BUSY at once,
// so a window thread that reads the store never freezes.
//
// A store whose folder or disk refuses writes (a read-only folder or mount, a full disk) is
// still read: when the write-ahead log's shared-memory index cannot be made beside it, and no
// log with data is there, the file is read as it stands until it or its log changes.
//
// RegQueryValueExA answers from the values it read last while the store reports that no other
// connection has committed since (SQLite's data version), and reads a key's values in one read
// transaction when it must read.
//
// A store that cannot be used says why, never "not found": ERROR_BUSY (another program holds
// the write lock), ERROR_ACCESS_DENIED (not ours to write), ERROR_BADDB (not a registry
// database), ERROR_DISK_FULL, ERROR_REGISTRY_IO_FAILED.
#pragma once

#include "wintypes.h"

#include <optional>
#include <string>
#include <vector>

constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

using REGSAM = DWORD;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// The registry's own errors, with their Windows values (the layer's general ones are in
// wintypes.h).
constexpr LONG ERROR_DISK_FULL = 112;
constexpr LONG ERROR_BUSY = 170;
constexpr LONG ERROR_BADDB = 1009;
constexpr LONG ERROR_REGISTRY_IO_FAILED = 1016;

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

// Beyond the Windows calls: several values of one key in one transaction, so that a reader
// never sees half of a group written together and a crash leaves all of it or none.
namespace v92::registry {

// The file the calls above use, as the environment gives it now.
std::string StorePath();

struct Value {
    std::string name;
    DWORD type = REG_BINARY;
    std::vector<BYTE> data;
};

// Writes (creates or replaces) every value, all or none.
LONG SetValues(HKEY key, const std::vector<Value> &values);

// Reads the named values from one snapshot of the store; a value that is not there is left
// empty. ERROR_FILE_NOT_FOUND when the key itself is gone.
LONG QueryValues(HKEY key, const std::vector<std::string> &names, std::vector<std::optional<Value>> &out);

// Deletes the named values, all or none; *deleted tells how many were there.
LONG DeleteValues(HKEY key, const std::vector<std::string> &names, DWORD *deleted);

// How long a write waits for another program's lock before ERROR_BUSY (for this process; the
// default is 5000 ms). Reads never wait.
void SetBusyTimeout(int milliseconds);

// What an error of these calls means, in words for a message.
const char *ErrorText(LONG error);

} // namespace v92::registry
