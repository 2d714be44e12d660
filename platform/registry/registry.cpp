// The registry calls over SQLite. Each open key handle remembers its key path and the
// store connection it was opened on; connections are shared per store file within the
// process (registry_store.cpp).
#include "registry.h"

#include "registry_store.h"

#include <cstdlib>
#include <cstring>

using namespace v92::registry::detail;

namespace {

std::string valueName(LPCSTR name) { return name ? name : ""; }

} // namespace

std::string v92::registry::StorePath()
{
    if (const char *p = std::getenv("V92_REGISTRY"); p && *p)
        return p;
    if (const char *x = std::getenv("XDG_DATA_HOME"); x && *x == '/')
        return std::string(x) + "/v92desk/registry.sqlite";
    if (const char *home = std::getenv("HOME"); home && *home == '/')
        return std::string(home) + "/.local/share/v92desk/registry.sqlite";
    return {};
}

LONG RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult)
{
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = 0;
    OpenKey key;
    if (LONG rc = resolve(hKey, lpSubKey, false, key); rc != ERROR_SUCCESS)
        return rc;
    std::lock_guard lock(key.store->mutex);
    if (const LONG rc = readStore(*key.store, [&](sqlite3 *db) { return keyStatus(db, key.path); });
        rc != ERROR_SUCCESS)
        return rc;
    *phkResult = addHandle(std::move(key));
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR, DWORD, REGSAM, const void *, PHKEY phkResult,
    LPDWORD lpdwDisposition)
{
    if (!phkResult || Reserved != 0)
        return ERROR_INVALID_PARAMETER;
    *phkResult = 0;
    OpenKey key;
    if (LONG rc = resolve(hKey, lpSubKey, true, key); rc != ERROR_SUCCESS)
        return rc;
    std::lock_guard lock(key.store->mutex);
    // A key that is there is opened without a write, so a store that refuses writes still gives it.
    const LONG exists = readStore(*key.store, [&](sqlite3 *db) { return keyStatus(db, key.path); });
    if (exists != ERROR_SUCCESS && exists != ERROR_FILE_NOT_FOUND)
        return exists;
    if (exists == ERROR_FILE_NOT_FOUND) {
        if (const LONG rc = prepareWrite(*key.store); rc != ERROR_SUCCESS)
            return rc;
        // The key and each missing parent, in one transaction.
        Transaction tx(key.store->db, true);
        if (tx.begun() != ERROR_SUCCESS)
            return tx.begun();
        for (size_t pos = 0;;) {
            pos = key.path.find('\\', pos);
            Statement st(key.store->db, "INSERT OR IGNORE INTO reg_keys(path) VALUES(?1)");
            if (!st)
                return errorFor(key.store->db, st.rc);
            st.text(1, key.path.substr(0, pos));
            if (const int rc = sqlite3_step(st.stmt); rc != SQLITE_DONE)
                return errorFor(key.store->db, rc);
            if (pos == std::string::npos)
                break;
            ++pos;
        }
        const LONG rc = tx.commit();
        wrote(*key.store);
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    if (lpdwDisposition)
        *lpdwDisposition = exists == ERROR_SUCCESS ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *phkResult = addHandle(std::move(key));
    return ERROR_SUCCESS;
}

namespace {

// Reads a value through the store's cache: while no other connection has committed since the key
// was read, the answer comes from memory, and a read of an open key copies nothing.
LONG queryValue(Store &store, const std::string &path, LPCSTR name, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    std::lock_guard lock(store.mutex);
    const CachedValue *value = nullptr;
    if (const LONG rc = cachedValue(store, path, name != nullptr ? name : "", value); rc != ERROR_SUCCESS)
        return rc;
    const auto size = static_cast<DWORD>(value->data.size());
    if (lpType)
        *lpType = value->type;
    if (!lpData) {
        if (lpcbData)
            *lpcbData = size;
        return ERROR_SUCCESS;
    }
    if (*lpcbData < size) {
        *lpcbData = size;
        return ERROR_MORE_DATA;
    }
    if (size)
        std::memcpy(lpData, value->data.data(), size);
    *lpcbData = size;
    return ERROR_SUCCESS;
}

} // namespace

LONG RegQueryValueExA(
    HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    if (lpReserved || (lpData && !lpcbData))
        return ERROR_INVALID_PARAMETER;
    std::unique_lock<std::mutex> held;
    if (const OpenKey *open = findOpenKey(hKey, held))
        return queryValue(*open->store, open->path, lpValueName, lpType, lpData, lpcbData);
    held = {};
    OpenKey key;
    if (LONG rc = resolve(hKey, nullptr, false, key); rc != ERROR_SUCCESS)
        return rc;
    return queryValue(*key.store, key.path, lpValueName, lpType, lpData, lpcbData);
}

LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE *lpData, DWORD cbData)
{
    if (Reserved != 0 || (!lpData && cbData))
        return ERROR_INVALID_PARAMETER;
    if (hKey == HKEY_LOCAL_MACHINE)
        return ERROR_ACCESS_DENIED; // values go under a key, as on Windows
    static const BYTE empty = 0;
    const v92::registry::Value value{valueName(lpValueName), dwType,
        std::vector<BYTE>(lpData ? lpData : &empty, (lpData ? lpData : &empty) + cbData)};
    return v92::registry::SetValues(hKey, {value});
}

LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName)
{
    DWORD deleted = 0;
    const LONG rc = v92::registry::DeleteValues(hKey, {valueName(lpValueName)}, &deleted);
    if (rc != ERROR_SUCCESS)
        return rc;
    return deleted ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LONG RegCloseKey(HKEY hKey) { return closeHandle(hKey); }
