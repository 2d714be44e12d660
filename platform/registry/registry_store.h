// Inside the registry: the SQLite connection to a store file, shared per file within the
// process, and the open key handles. Not part of the registry's interface.
#pragma once

#include "registry.h"

#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace v92::registry::detail {

struct Store {
    sqlite3 *db = nullptr;
    std::mutex mutex;        // one statement (or transaction) at a time on the shared connection
    bool readOnly = false;   // the file is not ours to write: every write is refused
    bool writeReady = false; // the tables and the write-ahead log are set up for writing
    // The query of one value, prepared once: a console reads seven values twenty times a second.
    sqlite3_stmt *valueQuery = nullptr;
    ~Store()
    {
        sqlite3_finalize(valueQuery);
        sqlite3_close(db);
    }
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

// Makes the store ready for a write (tables, write-ahead log); store.mutex must be held.
LONG prepareWrite(Store &store);

// Whether the key exists: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND or why it cannot be told.
LONG keyStatus(Store &store, const std::string &path);

// The Windows error for a failed SQLite call on `db`.
LONG errorFor(sqlite3 *db, int rc);

// Runs SQL without results; ERROR_SUCCESS or the mapped error.
LONG exec(sqlite3 *db, const char *sql);

struct Statement {
    sqlite3_stmt *stmt = nullptr;
    int rc = SQLITE_OK;
    Statement(sqlite3 *db, const char *sql) { rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
    ~Statement() { sqlite3_finalize(stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    explicit operator bool() const { return stmt != nullptr; }
    void text(int i, const std::string &v) { sqlite3_bind_text(stmt, i, v.c_str(), -1, SQLITE_TRANSIENT); }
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
