// Inside the registry: the SQLite connection to a store file, shared per file within the
// process, and the open key handles. Not part of the registry's interface.
#pragma once

#include "registry.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace v92::registry::detail {

// Orders names as the store compares them: without regard to ASCII case. Transparent, so a
// name is looked up without being copied.
struct NoCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

struct CachedValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// The values of the keys read last, with the store's data version they were read at. While
// the store reports the same version, nothing was committed since by any other connection,
// and our own writes empty the cache, so an answer from here is what the file holds.
struct ValueCache {
    sqlite3 *db = nullptr; // the connection the version belongs to
    int64_t version = -1;  // -1: nothing cached
    std::map<std::string, std::map<std::string, CachedValue, NoCaseLess>, NoCaseLess> keys;
    void clear()
    {
        version = -1;
        keys.clear();
    }
};

struct Store {
    std::string file;
    sqlite3 *db = nullptr;
    std::mutex mutex;        // one statement (or transaction) at a time on the shared connection
    bool readOnly = false;   // the file is not ours to write: every write is refused
    bool writeReady = false; // the tables and the write-ahead log are set up for writing
    int busyMs = -1;         // the busy time set on `db` now
    // The file read as it stands, when its folder or disk refuses the shared-memory index a reader
    // of a write-ahead log needs; only while nothing can have changed it (see openFrozen).
    sqlite3 *frozen = nullptr;
    struct stat frozenStat {};
    // Prepared once per connection: a console reads seven values twenty times a second.
    sqlite3_stmt *versionQuery = nullptr;
    sqlite3_stmt *keyQuery = nullptr;
    ValueCache cache;
    ~Store();
};

struct OpenKey {
    std::string path;
    std::shared_ptr<Store> store;
};

// Resolves a (handle, sub-key) pair to its full path and a store connection. Reads never
// create or change the store; a write creates the file, its folder and its tables when
// they are missing. The result is ERROR_SUCCESS or the reason (a missing store file reads
// as ERROR_FILE_NOT_FOUND).
LONG resolve(HKEY hKey, LPCSTR subKey, bool forWrite, OpenKey &out);

// The key an open handle stands for, found without copying it; the returned lock keeps it (and its
// store) in place until the lock goes. Null for a predefined handle or one that is not open.
const OpenKey *findOpenKey(HKEY h, std::unique_lock<std::mutex> &lock);

// A new handle for an open key, and its end.
HKEY addHandle(OpenKey key);
LONG closeHandle(HKEY h);

void setBusyTimeout(int ms);

// Sets how long the next statements on the store's connection wait for a lock: a read gives up
// at once (a window thread reads the store and must never wait), a write waits the busy time.
void forReading(Store &store);
void forWriting(Store &store);

// After a successful write of our own: what was cached may be out of date, and the file may now
// differ from the frozen view of it.
void wrote(Store &store);

// Runs `read` (LONG(sqlite3 *)) on the store's connection; when that cannot read because the
// store's folder or disk refuses the files a reader needs, on a connection that takes the file as
// it stands, if that is safe. store.mutex must be held.
bool frozenStillTrue(Store &store);
bool openFrozen(Store &store);
void closeFrozen(Store &store);
bool &walIndexRefused(); // set by errorFor: the last failure was one the frozen view can help

template <class Read> LONG readStore(Store &store, Read read)
{
    if (store.frozen && !frozenStillTrue(store))
        closeFrozen(store);
    if (!store.frozen) {
        forReading(store);
        walIndexRefused() = false;
        const LONG rc = read(store.db);
        if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND || !walIndexRefused() || !openFrozen(store))
            return rc;
    }
    const LONG rc = read(store.frozen);
    // Read without a lock: what changed meanwhile may have been read half, and is not answered.
    if (!frozenStillTrue(store)) {
        closeFrozen(store);
        return ERROR_BUSY;
    }
    return rc;
}

// Reads one value of a key through the cache: ERROR_SUCCESS with `out` pointing into the cache
// (valid while store.mutex is held), ERROR_FILE_NOT_FOUND, or why the store cannot be read.
LONG cachedValue(Store &store, const std::string &path, std::string_view name, const CachedValue *&out);

// Makes the store ready for a write (tables, write-ahead log); store.mutex must be held.
LONG prepareWrite(Store &store);

// Whether the key exists: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND or why it cannot be told.
LONG keyStatus(sqlite3 *db, const std::string &path);

// The Windows error for a failed SQLite call on `db`.
LONG errorFor(sqlite3 *db, int rc);

// Runs SQL without results; ERROR_SUCCESS or the mapped error.
LONG exec(sqlite3 *db, const char *sql);

struct Statement {
    sqlite3_stmt *stmt = nullptr;
    int rc = SQLITE_OK;
    Statement(sqlite3 *db, const char *sql) : db_(db)
    {
        if (sql)
            prepare(sql);
    }
    void prepare(const char *sql) { rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr); }
    ~Statement() { sqlite3_finalize(stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    explicit operator bool() const { return stmt != nullptr; }
    void text(int i, const std::string &v) { sqlite3_bind_text(stmt, i, v.c_str(), -1, SQLITE_TRANSIENT); }

private:
    sqlite3 *db_;
};

// A transaction that rolls back unless committed.
class Transaction {
public:
    Transaction(sqlite3 *db, bool write) : db_(db) { rc_ = exec(db, write ? "BEGIN IMMEDIATE" : "BEGIN"); }
    ~Transaction()
    {
        if (rc_ == ERROR_SUCCESS && !done_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    LONG begun() const { return rc_; }
    LONG commit()
    {
        done_ = true;
        const LONG rc = exec(db_, "COMMIT");
        if (rc != ERROR_SUCCESS)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return rc;
    }

private:
    sqlite3 *db_;
    LONG rc_;
    bool done_ = false;
};

} // namespace v92::registry::detail
