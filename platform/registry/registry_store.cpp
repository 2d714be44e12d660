// The store connections and key handles behind the registry calls.
#include "registry_store.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

namespace v92::registry::detail {
namespace {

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

std::atomic<int> g_busyTimeoutMs{5000};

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

// Gets the shared connection to the store file. A read never creates anything: a missing
// file is simply "not found". A file we may not write is opened for reading only.
LONG connect(bool forWrite, std::shared_ptr<Store> &out)
{
    const std::string file = StorePath();
    if (file.empty())
        return forWrite ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    State &s = state();
    std::lock_guard lock(s.mutex);
    if (auto existing = s.stores[file].lock()) {
        out = existing;
        return ERROR_SUCCESS;
    }
    struct stat st {};
    const bool exists = stat(file.c_str(), &st) == 0;
    if (!exists && !forWrite)
        return ERROR_FILE_NOT_FOUND;
    if (!exists && !makeParents(file))
        return ERROR_ACCESS_DENIED;
    auto store = std::make_shared<Store>();
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (exists ? 0 : SQLITE_OPEN_CREATE);
    if (const int rc = sqlite3_open_v2(file.c_str(), &store->db, flags, nullptr); rc != SQLITE_OK)
        return errorFor(store->db, rc);
    // SQLite falls back to reading when the file is not writable for us.
    store->readOnly = sqlite3_db_readonly(store->db, "main") == 1;
    sqlite3_busy_timeout(store->db, g_busyTimeoutMs.load());
    if (!exists) {
        chmod(file.c_str(), 0600);
        std::lock_guard storeLock(store->mutex);
        if (const LONG rc = prepareWrite(*store); rc != ERROR_SUCCESS)
            return rc;
    }
    s.stores[file] = store;
    out = store;
    return ERROR_SUCCESS;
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

} // namespace

const OpenKey *findOpenKey(HKEY h, std::unique_lock<std::mutex> &lock)
{
    if (isPredefined(h))
        return nullptr;
    State &s = state();
    lock = std::unique_lock(s.mutex);
    auto it = s.keys.find(h);
    return it != s.keys.end() && it->second.store ? &it->second : nullptr;
}

LONG errorFor(sqlite3 *db, int rc)
{
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
        return ERROR_SUCCESS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ERROR_BUSY;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return ERROR_ACCESS_DENIED;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
    case SQLITE_SCHEMA:
        return ERROR_BADDB;
    case SQLITE_FULL:
        return ERROR_DISK_FULL;
    case SQLITE_CANTOPEN: {
        const int e = db ? sqlite3_system_errno(db) : 0;
        return e == EACCES || e == EPERM || e == EROFS ? ERROR_ACCESS_DENIED : ERROR_REGISTRY_IO_FAILED;
    }
    case SQLITE_ERROR:
        // A store whose tables were never made holds nothing; any other plain error means
        // the file is not a store of ours.
        if (db && std::strstr(sqlite3_errmsg(db), "no such table"))
            return ERROR_FILE_NOT_FOUND;
        return ERROR_BADDB;
    default:
        return ERROR_REGISTRY_IO_FAILED;
    }
}

LONG exec(sqlite3 *db, const char *sql) { return errorFor(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr)); }

LONG prepareWrite(Store &store)
{
    if (store.readOnly)
        return ERROR_ACCESS_DENIED;
    if (store.writeReady)
        return ERROR_SUCCESS;
    // Readers in other processes go on while we write, and never wait for us.
    if (const LONG rc = exec(store.db, "PRAGMA journal_mode=WAL"); rc != ERROR_SUCCESS)
        return rc == ERROR_FILE_NOT_FOUND ? ERROR_BADDB : rc;
    if (const LONG rc = exec(store.db, kSchema); rc != ERROR_SUCCESS)
        return rc == ERROR_FILE_NOT_FOUND ? ERROR_BADDB : rc;
    store.writeReady = true;
    return ERROR_SUCCESS;
}

LONG keyStatus(Store &store, const std::string &path)
{
    Statement st(store.db, "SELECT 1 FROM reg_keys WHERE path = ?1");
    if (!st)
        return errorFor(store.db, st.rc);
    st.text(1, path);
    const int rc = sqlite3_step(st.stmt);
    if (rc == SQLITE_ROW)
        return ERROR_SUCCESS;
    return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : errorFor(store.db, rc);
}

LONG resolve(HKEY hKey, LPCSTR subKey, bool forWrite, OpenKey &out)
{
    auto base = lookup(hKey);
    if (!base)
        return ERROR_INVALID_HANDLE;
    auto sub = normalise(subKey);
    if (!sub)
        return ERROR_INVALID_PARAMETER;
    out.path = join(base->path, *sub);
    if (base->store) {
        out.store = base->store;
        return ERROR_SUCCESS;
    }
    return connect(forWrite, out.store);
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

LONG closeHandle(HKEY h)
{
    if (isPredefined(h))
        return ERROR_SUCCESS;
    State &s = state();
    std::lock_guard lock(s.mutex);
    return s.keys.erase(h) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

void setBusyTimeout(int ms)
{
    g_busyTimeoutMs = ms;
    State &s = state();
    std::lock_guard lock(s.mutex);
    for (auto &[file, weak] : s.stores)
        if (auto store = weak.lock())
            sqlite3_busy_timeout(store->db, ms);
}

} // namespace v92::registry::detail
