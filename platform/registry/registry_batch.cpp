// Several values of one key read, written or deleted in one transaction, and the words
// for the store's errors.
#include "registry.h"

#include "registry_store.h"

namespace v92::registry {

using namespace detail;

// The key itself is refused. The store's mutex is held for the whole write. An early return skips
// tx.commit(), so a failure part-way leaves none of the values committed.
LONG SetValues(HKEY hKey, const std::vector<Value> &values)
{
    if (hKey == HKEY_LOCAL_MACHINE)
        return ERROR_ACCESS_DENIED;
    OpenKey key;
    if (LONG rc = resolve(hKey, nullptr, true, key); rc != ERROR_SUCCESS)
        return rc;
    std::lock_guard lock(key.store->mutex);
    if (const LONG rc = prepareWrite(*key.store); rc != ERROR_SUCCESS)
        return rc;
    wrote(*key.store);
    Transaction tx(key.store->db, true);
    if (tx.begun() != ERROR_SUCCESS)
        return tx.begun();
    // Checked inside the write transaction, so a key that another connection deleted after this
    // handle was opened is caught before any value is written.
    if (const LONG rc = keyStatus(key.store->db, key.path); rc != ERROR_SUCCESS)
        return rc; // deleted by someone else since it was opened
    for (const Value &v : values) {
        // INSERT OR REPLACE makes a repeated name in values end with the last one given.
        Statement st(key.store->db, "INSERT OR REPLACE INTO reg_values(key, name, type, data) VALUES(?1, ?2, ?3, ?4)");
        if (!st)
            return errorFor(key.store->db, st.rc);
        st.text(1, key.path);
        st.text(2, v.name);
        sqlite3_bind_int64(st.stmt, 3, v.type);
        // An empty value binds a non-null pointer with length 0, so a zero-length blob is stored
        // rather than SQL NULL; SQLITE_TRANSIENT makes SQLite copy the bytes.
        static const BYTE empty = 0;
        sqlite3_bind_blob(
            st.stmt, 4, v.data.empty() ? &empty : v.data.data(), static_cast<int>(v.data.size()), SQLITE_TRANSIENT);
        if (const int rc = sqlite3_step(st.stmt); rc != SQLITE_DONE)
            return errorFor(key.store->db, rc);
    }
    return tx.commit();
}

LONG QueryValues(HKEY hKey, const std::vector<std::string> &names, std::vector<std::optional<Value>> &out)
{
    // Sized at once, so every failure path leaves one empty slot per name.
    out.assign(names.size(), std::nullopt);
    OpenKey key;
    if (LONG rc = resolve(hKey, nullptr, false, key); rc != ERROR_SUCCESS)
        return rc;
    std::lock_guard lock(key.store->mutex);
    return readStore(*key.store, [&](sqlite3 *db) -> LONG {
        // Reset inside the read too, so every run of the lambda starts from empty slots.
        out.assign(names.size(), std::nullopt);
        // One read transaction gives every name the same snapshot.
        Transaction tx(db, false);
        if (tx.begun() != ERROR_SUCCESS)
            return tx.begun();
        if (const LONG rc = keyStatus(db, key.path); rc != ERROR_SUCCESS)
            return rc;
        for (size_t i = 0; i < names.size(); ++i) {
            Statement st(db, "SELECT type, data FROM reg_values WHERE key = ?1 AND name = ?2");
            if (!st)
                return errorFor(db, st.rc);
            st.text(1, key.path);
            st.text(2, names[i]);
            const int rc = sqlite3_step(st.stmt);
            if (rc == SQLITE_DONE)
                continue;
            if (rc != SQLITE_ROW)
                return errorFor(db, rc);
            // SQLite returns a null pointer for a zero-length blob; that becomes an empty vector.
            const auto *blob = static_cast<const BYTE *>(sqlite3_column_blob(st.stmt, 1));
            const auto size = static_cast<size_t>(sqlite3_column_bytes(st.stmt, 1));
            out[i] = Value{names[i], static_cast<DWORD>(sqlite3_column_int64(st.stmt, 0)),
                blob ? std::vector<BYTE>(blob, blob + size) : std::vector<BYTE>()};
        }
        return tx.commit();
    });
}

// Unlike SetValues, the bare HKEY_LOCAL_MACHINE handle is not refused here.
LONG DeleteValues(HKEY hKey, const std::vector<std::string> &names, DWORD *deleted)
{
    if (deleted)
        *deleted = 0;
    OpenKey key;
    if (LONG rc = resolve(hKey, nullptr, false, key); rc != ERROR_SUCCESS)
        return rc;
    std::lock_guard lock(key.store->mutex);
    if (const LONG rc = prepareWrite(*key.store); rc != ERROR_SUCCESS)
        return rc;
    wrote(*key.store);
    Transaction tx(key.store->db, true);
    if (tx.begun() != ERROR_SUCCESS)
        return tx.begun();
    DWORD count = 0;
    for (const std::string &name : names) {
        Statement st(key.store->db, "DELETE FROM reg_values WHERE key = ?1 AND name = ?2");
        if (!st)
            return errorFor(key.store->db, st.rc);
        st.text(1, key.path);
        st.text(2, name);
        if (const int rc = sqlite3_step(st.stmt); rc != SQLITE_DONE)
            return errorFor(key.store->db, rc);
        // sqlite3_changes counts the rows of the last statement: with names {"a", "b", "a"} and
        // only "a" stored, the count is 1 + 0 + 0 = 1.
        count += static_cast<DWORD>(sqlite3_changes(key.store->db));
    }
    if (const LONG rc = tx.commit(); rc != ERROR_SUCCESS)
        return rc;
    // Set only after the commit succeeds, so a failed delete reports 0.
    if (deleted)
        *deleted = count;
    return ERROR_SUCCESS;
}

void SetBusyTimeout(int milliseconds) { setBusyTimeout(milliseconds); }

const char *ErrorText(LONG error)
{
    switch (error) {
    case ERROR_SUCCESS:
        return "done";
    case ERROR_FILE_NOT_FOUND:
        return "not found";
    case ERROR_ACCESS_DENIED:
        return "the registry store is read-only for this user";
    case ERROR_BUSY:
        return "the registry store is locked by another program";
    case ERROR_DISK_FULL:
        return "the disk of the registry store is full";
    case ERROR_BADDB:
        return "the registry store is damaged (not a registry database)";
    case ERROR_REGISTRY_IO_FAILED:
        return "the registry store cannot be read or written (input/output error)";
    case ERROR_INVALID_HANDLE:
        return "invalid key handle";
    case ERROR_INVALID_PARAMETER:
        return "invalid parameter";
    case ERROR_MORE_DATA:
        return "the buffer is too small";
    // Any code not listed gets this generic text.
    default:
        return "registry error";
    }
}

} // namespace v92::registry
