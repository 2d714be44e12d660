// The store connections and key handles behind the registry calls.
#include "registry_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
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

// A read waits for no lock: the programs read the store on their window threads, where a wait
// is a frozen window, and a read that finds the store busy is a failed read they can bear.
constexpr int kReadBusyMs = 0;

// The most keys the cache holds before it starts again.
constexpr size_t kCachedKeysMax = 32;

void setBusy(Store &store, int ms)
{
    if (store.busyMs != ms) {
        sqlite3_busy_timeout(store.db, ms);
        store.busyMs = ms;
    }
}

// The file as a URI: the characters a URI gives a meaning are escaped.
std::string fileUri(const std::string &file)
{
    std::string uri = "file:";
    for (const unsigned char c : file) {
        if (c == '%' || c == '?' || c == '#' || c <= 0x20 || c >= 0x7f) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            uri += hex;
        } else {
            uri += static_cast<char>(c);
        }
    }
    return uri;
}

// Whether a log beside the file may hold what the file itself does not: a write-ahead log with
// data, or a rollback journal (a write half done).
bool logMayHoldData(const std::string &file)
{
    for (const char *suffix : {"-wal", "-journal"}) {
        struct stat st {};
        if (stat((file + suffix).c_str(), &st) == 0) {
            if (st.st_size > 0)
                return true;
        } else if (errno != ENOENT) {
            return true; // cannot tell: take it that it may
        }
    }
    return false;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
        a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
        a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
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
    store->file = file;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (exists ? 0 : SQLITE_OPEN_CREATE);
    if (const int rc = sqlite3_open_v2(file.c_str(), &store->db, flags, nullptr); rc != SQLITE_OK)
        return errorFor(store->db, rc);
    // The extended codes tell a shared-memory index that cannot be made from other failures.
    sqlite3_extended_result_codes(store->db, 1);
    // SQLite falls back to reading when the file is not writable for us.
    store->readOnly = sqlite3_db_readonly(store->db, "main") == 1;
    setBusy(*store, g_busyTimeoutMs.load());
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

bool NoCaseLess::operator()(std::string_view a, std::string_view b) const
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

Store::~Store()
{
    closeFrozen(*this);
    sqlite3_finalize(versionQuery);
    sqlite3_finalize(keyQuery);
    sqlite3_close(db);
}

bool &walIndexRefused()
{
    thread_local bool refused = false;
    return refused;
}

void forReading(Store &store) { setBusy(store, kReadBusyMs); }

void forWriting(Store &store) { setBusy(store, g_busyTimeoutMs.load()); }

void wrote(Store &store)
{
    store.cache.clear();
    closeFrozen(store);
}

// The file can be read without the index only when it holds everything committed: no
// write-ahead log with data beside it. Then it is opened as immutable, which needs no lock
// and no index, and is used while the file and its log stay exactly as they were.
bool openFrozen(Store &store)
{
    closeFrozen(store);
    struct stat st {};
    if (stat(store.file.c_str(), &st) != 0 || logMayHoldData(store.file))
        return false;
    sqlite3 *db = nullptr;
    const std::string uri = fileUri(store.file) + "?immutable=1";
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_extended_result_codes(db, 1);
    store.frozen = db;
    store.frozenStat = st;
    return true;
}

bool frozenStillTrue(Store &store)
{
    struct stat st {};
    return stat(store.file.c_str(), &st) == 0 && sameFile(st, store.frozenStat) && !logMayHoldData(store.file);
}

void closeFrozen(Store &store)
{
    if (!store.frozen)
        return;
    if (store.cache.db == store.frozen)
        store.cache.clear();
    sqlite3_close(store.frozen);
    store.frozen = nullptr;
}

namespace {

// The store's data version on `db`: it changes whenever another connection commits.
LONG dataVersion(Store &store, sqlite3 *db, int64_t &version)
{
    sqlite3_stmt *adHoc = nullptr;
    sqlite3_stmt *st = nullptr;
    if (db == store.db) {
        if (!store.versionQuery) {
            const int rc = sqlite3_prepare_v3(
                db, "PRAGMA data_version", -1, SQLITE_PREPARE_PERSISTENT, &store.versionQuery, nullptr);
            if (rc != SQLITE_OK)
                return errorFor(db, rc);
        }
        st = store.versionQuery;
    } else {
        if (const int rc = sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &adHoc, nullptr); rc != SQLITE_OK)
            return errorFor(db, rc);
        st = adHoc;
    }
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW)
        version = sqlite3_column_int64(st, 0);
    const int reset = adHoc ? sqlite3_finalize(adHoc) : sqlite3_reset(st);
    if (rc != SQLITE_ROW)
        return errorFor(db, reset != SQLITE_OK ? reset : rc);
    return ERROR_SUCCESS;
}

// Reads every value of a key into the cache, in one read transaction with the data version.
LONG loadKey(Store &store, sqlite3 *db, const std::string &path)
{
    Transaction tx(db, false);
    if (tx.begun() != ERROR_SUCCESS)
        return tx.begun();
    int64_t version = 0;
    if (const LONG rc = dataVersion(store, db, version); rc != ERROR_SUCCESS)
        return rc;
    if (store.cache.db != db || store.cache.version != version || store.cache.keys.size() >= kCachedKeysMax) {
        store.cache.clear();
        store.cache.db = db;
    }
    Statement adHoc(db, nullptr);
    sqlite3_stmt *st = nullptr;
    constexpr const char *kSql = "SELECT name, type, data FROM reg_values WHERE key = ?1";
    if (db == store.db) {
        if (!store.keyQuery) {
            const int rc = sqlite3_prepare_v3(db, kSql, -1, SQLITE_PREPARE_PERSISTENT, &store.keyQuery, nullptr);
            if (rc != SQLITE_OK)
                return errorFor(db, rc);
        }
        st = store.keyQuery;
    } else {
        adHoc.prepare(kSql);
        if (!adHoc)
            return errorFor(db, adHoc.rc);
        st = adHoc.stmt;
    }
    struct Reset {
        sqlite3_stmt *st;
        ~Reset()
        {
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
        }
    } reset{st};
    sqlite3_bind_text(st, 1, path.c_str(), static_cast<int>(path.size()), SQLITE_STATIC);
    std::map<std::string, CachedValue, NoCaseLess> values;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const auto *name = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        const auto *blob = static_cast<const BYTE *>(sqlite3_column_blob(st, 2));
        const auto size = static_cast<size_t>(sqlite3_column_bytes(st, 2));
        values[name ? name : ""] = CachedValue{static_cast<DWORD>(sqlite3_column_int64(st, 1)),
            blob ? std::vector<BYTE>(blob, blob + size) : std::vector<BYTE>()};
    }
    if (rc != SQLITE_DONE)
        return errorFor(db, rc);
    if (const LONG c = tx.commit(); c != ERROR_SUCCESS)
        return c;
    store.cache.version = version;
    store.cache.keys.insert_or_assign(path, std::move(values));
    return ERROR_SUCCESS;
}

} // namespace

LONG cachedValue(Store &store, const std::string &path, std::string_view name, const CachedValue *&out)
{
    out = nullptr;
    return readStore(store, [&](sqlite3 *db) -> LONG {
        int64_t version = 0;
        if (const LONG rc = dataVersion(store, db, version); rc != ERROR_SUCCESS)
            return rc;
        auto key = store.cache.keys.end();
        if (store.cache.db == db && store.cache.version == version)
            key = store.cache.keys.find(path);
        if (key == store.cache.keys.end()) {
            if (const LONG rc = loadKey(store, db, path); rc != ERROR_SUCCESS) {
                store.cache.clear();
                return rc;
            }
            key = store.cache.keys.find(path);
            if (key == store.cache.keys.end())
                return ERROR_FILE_NOT_FOUND;
        }
        const auto value = key->second.find(name);
        if (value == key->second.end())
            return ERROR_FILE_NOT_FOUND;
        out = &value->second;
        return ERROR_SUCCESS;
    });
}

LONG errorFor(sqlite3 *db, int rc)
{
    // With the extended code: a reader that cannot make the write-ahead log's shared-memory index
    // (a read-only folder or mount, a full disk) may still read the file as it stands.
    const int e = db ? sqlite3_system_errno(db) : 0;
    switch (rc) {
    case SQLITE_IOERR_SHMOPEN:
    case SQLITE_IOERR_SHMSIZE:
    case SQLITE_IOERR_SHMMAP:
    case SQLITE_READONLY_CANTINIT:
    case SQLITE_READONLY_CANTLOCK:
    case SQLITE_READONLY_RECOVERY:
    case SQLITE_READONLY_DIRECTORY:
        walIndexRefused() = true;
        if (e == ENOSPC || e == EDQUOT)
            return ERROR_DISK_FULL;
        return ERROR_ACCESS_DENIED;
    default:
        break;
    }
    if ((rc & 0xff) == SQLITE_CANTOPEN || (rc & 0xff) == SQLITE_FULL)
        walIndexRefused() = true;
    if ((rc & 0xff) == SQLITE_IOERR && (e == ENOSPC || e == EDQUOT))
        return ERROR_DISK_FULL;
    if ((rc & 0xff) == SQLITE_IOERR && e == EROFS)
        return ERROR_ACCESS_DENIED;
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
    case SQLITE_CANTOPEN:
        if (e == ENOSPC || e == EDQUOT)
            return ERROR_DISK_FULL;
        return e == EACCES || e == EPERM || e == EROFS ? ERROR_ACCESS_DENIED : ERROR_REGISTRY_IO_FAILED;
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

namespace {

// A store opened for reading only because its file, folder or mount refused writes is opened
// anew once they are allowed again, so that a write then goes in.
void reopenIfWritableNow(Store &store)
{
    if (access(store.file.c_str(), W_OK) != 0)
        return;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(store.file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK ||
        sqlite3_db_readonly(db, "main") != 0) {
        sqlite3_close(db);
        return;
    }
    sqlite3_extended_result_codes(db, 1);
    if (store.cache.db == store.db)
        store.cache.clear();
    sqlite3_finalize(store.versionQuery);
    sqlite3_finalize(store.keyQuery);
    store.versionQuery = store.keyQuery = nullptr;
    sqlite3_close(store.db);
    store.db = db;
    store.busyMs = -1;
    store.readOnly = false;
    store.writeReady = false;
}

} // namespace

LONG prepareWrite(Store &store)
{
    if (store.readOnly)
        reopenIfWritableNow(store);
    if (store.readOnly)
        return ERROR_ACCESS_DENIED;
    forWriting(store);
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

LONG keyStatus(sqlite3 *db, const std::string &path)
{
    Statement st(db, "SELECT 1 FROM reg_keys WHERE path = ?1");
    if (!st)
        return errorFor(db, st.rc);
    st.text(1, path);
    const int rc = sqlite3_step(st.stmt);
    if (rc == SQLITE_ROW)
        return ERROR_SUCCESS;
    return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : errorFor(db, rc);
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
        if (auto store = weak.lock()) {
            std::lock_guard storeLock(store->mutex);
            store->busyMs = -1; // set anew before the next statement
        }
}

} // namespace v92::registry::detail
