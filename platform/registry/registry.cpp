// The registry calls over SQLite. Each open key handle remembers its key path and the
// store connection it was opened on; connections are shared per store file within the
// process.
#include "registry.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kBusyTimeoutMs = 5000;

// Keys live in one table so that "open" can tell a missing key from an empty one; values
// in another, keyed by the key's path. Paths are stored without the HKEY_LOCAL_MACHINE
// root and without leading or trailing backslashes; the root itself is "".
constexpr const char *kSchema = "CREATE TABLE IF NOT EXISTS reg_keys(path TEXT PRIMARY KEY COLLATE NOCASE);"
                                "CREATE TABLE IF NOT EXISTS reg_values("
                                " key TEXT NOT NULL COLLATE NOCASE,"
                                " name TEXT NOT NULL COLLATE NOCASE,"
                                " type INTEGER NOT NULL,"
                                " data BLOB NOT NULL,"
                                " PRIMARY KEY(key, name));"
                                "INSERT OR IGNORE INTO reg_keys(path) VALUES('');";

struct Store {
    sqlite3 *db = nullptr;
    std::mutex mutex; // one statement at a time on the shared connection
    ~Store() { sqlite3_close(db); }
};

struct OpenKey {
    std::string path;
    std::shared_ptr<Store> store;
};

struct State {
    std::mutex mutex;
    std::map<HKEY, OpenKey> keys;
    std::map<std::string, std::weak_ptr<Store>> stores; // by file path
    HKEY next = 0x1000;
};

State &state()
{
    static State *s = new State; // never destroyed: keys may be closed during exit
    return *s;
}

bool isPredefined(HKEY h) { return h >= 0x80000000u && h <= 0x8000000Fu; }

// Creates every missing folder of the store's path with mode 0700.
bool makeParents(const std::string &file)
{
    for (size_t pos = 1; (pos = file.find('/', pos)) != std::string::npos; ++pos) {
        std::string dir = file.substr(0, pos);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

bool exec(sqlite3 *db, const char *sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Gets the shared connection to the store file; for a write it creates the file and its
// tables when they are missing, for a read a missing file is simply "not found".
std::shared_ptr<Store> connect(bool forWrite)
{
    const std::string file = v92::registry::StorePath();
    if (file.empty())
        return nullptr;
    State &s = state();
    std::lock_guard lock(s.mutex);
    if (auto existing = s.stores[file].lock())
        return existing;
    struct stat st {};
    const bool exists = stat(file.c_str(), &st) == 0;
    if (!exists && (!forWrite || !makeParents(file)))
        return nullptr;
    auto store = std::make_shared<Store>();
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (exists ? 0 : SQLITE_OPEN_CREATE);
    if (sqlite3_open_v2(file.c_str(), &store->db, flags, nullptr) != SQLITE_OK)
        return nullptr;
    sqlite3_busy_timeout(store->db, kBusyTimeoutMs);
    if (!exists) {
        chmod(file.c_str(), 0600);
        if (!exec(store->db, "PRAGMA journal_mode=WAL;"))
            return nullptr;
    }
    if (!exec(store->db, kSchema))
        return nullptr;
    s.stores[file] = store;
    return store;
}

// Splits a sub-key into a clean path: no leading/trailing backslash, no empty parts.
std::optional<std::string> normalise(LPCSTR subKey)
{
    std::string in = subKey ? subKey : "";
    while (!in.empty() && in.front() == '\\')
        in.erase(in.begin());
    while (!in.empty() && in.back() == '\\')
        in.pop_back();
    if (in.find("\\\\") != std::string::npos)
        return std::nullopt;
    return in;
}

std::string join(const std::string &base, const std::string &sub)
{
    if (base.empty())
        return sub;
    if (sub.empty())
        return base;
    return base + "\\" + sub;
}

// The key path a handle stands for (the root for HKEY_LOCAL_MACHINE), with its store.
std::optional<OpenKey> lookup(HKEY h)
{
    if (h == HKEY_LOCAL_MACHINE)
        return OpenKey{"", nullptr};
    State &s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.keys.find(h);
    if (it == s.keys.end())
        return std::nullopt;
    return it->second;
}

HKEY addHandle(OpenKey key)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    HKEY h;
    do {
        h = s.next++;
        if (s.next == 0 || isPredefined(s.next))
            s.next = 0x1000;
    } while (h == 0 || isPredefined(h) || s.keys.count(h));
    s.keys.emplace(h, std::move(key));
    return h;
}

struct Statement {
    sqlite3_stmt *stmt = nullptr;
    Statement(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
    ~Statement() { sqlite3_finalize(stmt); }
    explicit operator bool() const { return stmt != nullptr; }
    void text(int i, const std::string &v) { sqlite3_bind_text(stmt, i, v.c_str(), -1, SQLITE_TRANSIENT); }
};

bool keyExists(Store &store, const std::string &path)
{
    Statement st(store.db, "SELECT 1 FROM reg_keys WHERE path = ?1");
    if (!st)
        return false;
    st.text(1, path);
    return sqlite3_step(st.stmt) == SQLITE_ROW;
}

// Resolves a (handle, sub-key) pair to its full path and a store connection.
LONG resolve(HKEY hKey, LPCSTR subKey, bool forWrite, OpenKey &out)
{
    auto base = lookup(hKey);
    if (!base)
        return ERROR_INVALID_HANDLE;
    auto sub = normalise(subKey);
    if (!sub)
        return ERROR_INVALID_PARAMETER;
    out.path = join(base->path, *sub);
    out.store = base->store ? base->store : connect(forWrite);
    if (!out.store)
        return forWrite ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    return ERROR_SUCCESS;
}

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
    if (!keyExists(*key.store, key.path))
        return ERROR_FILE_NOT_FOUND;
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
    const bool existed = keyExists(*key.store, key.path);
    if (!existed) {
        // The key and each missing parent, in one transaction.
        if (!exec(key.store->db, "BEGIN IMMEDIATE"))
            return ERROR_ACCESS_DENIED;
        bool ok = true;
        for (size_t pos = 0; ok;) {
            pos = key.path.find('\\', pos);
            const std::string prefix = key.path.substr(0, pos);
            Statement st(key.store->db, "INSERT OR IGNORE INTO reg_keys(path) VALUES(?1)");
            ok = static_cast<bool>(st);
            if (ok) {
                st.text(1, prefix);
                ok = sqlite3_step(st.stmt) == SQLITE_DONE;
            }
            if (pos == std::string::npos)
                break;
            ++pos;
        }
        if (!ok || !exec(key.store->db, "COMMIT")) {
            exec(key.store->db, "ROLLBACK");
            return ERROR_ACCESS_DENIED;
        }
    }
    if (lpdwDisposition)
        *lpdwDisposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *phkResult = addHandle(std::move(key));
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(
    HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    if (lpReserved || (lpData && !lpcbData))
        return ERROR_INVALID_PARAMETER;
    OpenKey key;
    if (LONG rc = resolve(hKey, nullptr, false, key); rc != ERROR_SUCCESS)
        return rc;
    std::lock_guard lock(key.store->mutex);
    Statement st(key.store->db, "SELECT type, data FROM reg_values WHERE key = ?1 AND name = ?2");
    if (!st)
        return ERROR_FILE_NOT_FOUND;
    st.text(1, key.path);
    st.text(2, valueName(lpValueName));
    if (sqlite3_step(st.stmt) != SQLITE_ROW)
        return ERROR_FILE_NOT_FOUND;
    const auto type = static_cast<DWORD>(sqlite3_column_int64(st.stmt, 0));
    const void *blob = sqlite3_column_blob(st.stmt, 1);
    const auto size = static_cast<DWORD>(sqlite3_column_bytes(st.stmt, 1));
    if (lpType)
        *lpType = type;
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
        std::memcpy(lpData, blob, size);
    *lpcbData = size;
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE *lpData, DWORD cbData)
{
    if (Reserved != 0 || (!lpData && cbData))
        return ERROR_INVALID_PARAMETER;
    if (hKey == HKEY_LOCAL_MACHINE)
        return ERROR_ACCESS_DENIED; // values go under a key, as on Windows
    OpenKey key;
    if (LONG rc = resolve(hKey, nullptr, true, key); rc != ERROR_SUCCESS)
        return rc;
    std::lock_guard lock(key.store->mutex);
    if (!keyExists(*key.store, key.path))
        return ERROR_FILE_NOT_FOUND; // deleted by someone else since it was opened
    Statement st(key.store->db, "INSERT OR REPLACE INTO reg_values(key, name, type, data) VALUES(?1, ?2, ?3, ?4)");
    if (!st)
        return ERROR_ACCESS_DENIED;
    st.text(1, key.path);
    st.text(2, valueName(lpValueName));
    sqlite3_bind_int64(st.stmt, 3, dwType);
    static const BYTE empty = 0;
    sqlite3_bind_blob(st.stmt, 4, lpData ? lpData : &empty, static_cast<int>(cbData), SQLITE_TRANSIENT);
    return sqlite3_step(st.stmt) == SQLITE_DONE ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName)
{
    OpenKey key;
    if (LONG rc = resolve(hKey, nullptr, true, key); rc != ERROR_SUCCESS)
        return rc;
    std::lock_guard lock(key.store->mutex);
    Statement st(key.store->db, "DELETE FROM reg_values WHERE key = ?1 AND name = ?2");
    if (!st)
        return ERROR_ACCESS_DENIED;
    st.text(1, key.path);
    st.text(2, valueName(lpValueName));
    if (sqlite3_step(st.stmt) != SQLITE_DONE)
        return ERROR_ACCESS_DENIED;
    return sqlite3_changes(key.store->db) > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LONG RegCloseKey(HKEY hKey)
{
    if (isPredefined(hKey))
        return ERROR_SUCCESS;
    State &s = state();
    std::lock_guard lock(s.mutex);
    return s.keys.erase(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
