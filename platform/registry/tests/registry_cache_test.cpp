// What the registry answers when the store changes under it, is locked, or lies on a folder or
// disk that refuses writes.
#include "registry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char *kKey = "System\\CurrentControlSet\\Services\\Class\\Modem\\0000\\V92";

std::vector<BYTE> bytes(size_t n, BYTE fill) { return std::vector<BYTE>(n, fill); }

class StoreFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        char tmpl[] = "/tmp/v92regcache-XXXXXX";
        dir_ = mkdtemp(tmpl);
        file_ = dir_ + "/registry.sqlite";
        setenv("V92_REGISTRY", file_.c_str(), 1);
    }
    void TearDown() override
    {
        if (key_)
            RegCloseKey(key_);
        if (raw_)
            sqlite3_close(raw_);
        if (mounted_)
            umount2(mount_.c_str(), MNT_DETACH);
        unsetenv("V92_REGISTRY");
        std::filesystem::remove_all(dir_);
    }
    HKEY createKey()
    {
        HKEY key = 0;
        EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        return key;
    }
    void set(HKEY key, const char *name, const std::vector<BYTE> &data)
    {
        ASSERT_EQ(
            RegSetValueExA(key, name, 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
    }
    // The value as the registry answers now, or the error as a one-byte marker.
    LONG read(HKEY key, const char *name, std::vector<BYTE> &out)
    {
        out.assign(1024, 0);
        DWORD size = 1024;
        const LONG rc = RegQueryValueExA(key, name, nullptr, nullptr, out.data(), &size);
        out.resize(rc == ERROR_SUCCESS ? size : 0);
        return rc;
    }
    // Another connection to the same file, as another program would have.
    sqlite3 *raw()
    {
        if (!raw_) {
            EXPECT_EQ(sqlite3_open(file_.c_str(), &raw_), SQLITE_OK);
            sqlite3_busy_timeout(raw_, 5000);
        }
        return raw_;
    }
    // Takes the store out of write-ahead-log mode, as another tool can (it needs every other
    // connection closed), and opens the key again.
    void toRollbackJournal()
    {
        RegCloseKey(key_);
        rawExec("PRAGMA journal_mode=DELETE");
        ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, kKey, &key_), ERROR_SUCCESS);
    }
    void rawExec(const std::string &sql)
    {
        char *error = nullptr;
        EXPECT_EQ(sqlite3_exec(raw(), sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
    }

    std::string dir_, file_, mount_;
    bool mounted_ = false;
    HKEY key_ = 0;
    sqlite3 *raw_ = nullptr;
};

// ---------------------------------------------------------------------------------------
// The cache never answers with a value the store no longer holds.

struct Change {
    const char *name;
    std::function<void(StoreFixture &, HKEY)> make; // with the key the test reads
    bool rollbackJournal;                           // the store is in a rollback journal, not a log
    LONG rc;                                        // what a read of "V" answers afterwards
    std::vector<BYTE> value;                        // ...and its bytes
};

class CacheTest : public StoreFixture, public ::testing::WithParamInterface<Change> {};

void PrintTo(const Change &c, std::ostream *os) { *os << c.name; }

TEST_P(CacheTest, ReadsWhatTheStoreHoldsNow)
{
    key_ = createKey();
    set(key_, "V", bytes(512, 1));
    set(key_, "W", bytes(62, 2));
    if (GetParam().rollbackJournal)
        toRollbackJournal();
    std::vector<BYTE> got;
    for (int i = 0; i < 3; ++i) { // read again and again: from the cache from the second on
        ASSERT_EQ(read(key_, "V", got), ERROR_SUCCESS);
        EXPECT_EQ(got, bytes(512, 1));
    }
    GetParam().make(*this, key_);
    EXPECT_EQ(read(key_, "V", got), GetParam().rc);
    EXPECT_EQ(got, GetParam().value);
    ASSERT_EQ(read(key_, "W", got), ERROR_SUCCESS) << "the other value of the key is still there";
    EXPECT_EQ(got, bytes(62, 2));
}

INSTANTIATE_TEST_SUITE_P(Changes, CacheTest,
    ::testing::Values(
        Change{"ReplacedByAnotherConnection",
            [](StoreFixture &f, HKEY) { f.rawExec("UPDATE reg_values SET data = zeroblob(512) WHERE name = 'V'"); },
            false, ERROR_SUCCESS, bytes(512, 0)},
        Change{"DeletedByAnotherConnection",
            [](StoreFixture &f, HKEY) { f.rawExec("DELETE FROM reg_values WHERE name = 'V'"); }, false,
            ERROR_FILE_NOT_FOUND, {}},
        Change{"WrittenAnewByAnotherConnection",
            [](StoreFixture &f, HKEY) {
                auto &t = f;
                t.rawExec("DELETE FROM reg_values WHERE name = 'V'");
                t.rawExec("INSERT INTO reg_values(key, name, type, data) SELECT key, 'v', 3, x'0707' FROM reg_values "
                          "WHERE name = 'W'");
            },
            false, ERROR_SUCCESS, {7, 7}},
        Change{"ReplacedInARollbackJournal",
            [](StoreFixture &f, HKEY) { f.rawExec("UPDATE reg_values SET data = x'09' WHERE name = 'V'"); }, true,
            ERROR_SUCCESS, {9}},
        Change{"ReplacedByThisProcess", [](StoreFixture &f, HKEY key) { f.set(key, "V", bytes(3, 4)); }, false,
            ERROR_SUCCESS, bytes(3, 4)},
        Change{"DeletedByThisProcess", [](StoreFixture &, HKEY key) { EXPECT_EQ(RegDeleteValueA(key, "V"), 0); }, false,
            ERROR_FILE_NOT_FOUND, {}},
        Change{"ReplacedByAnotherProcess",
            [](StoreFixture &, HKEY) {
                const pid_t child = fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    HKEY key = 0;
                    const BYTE data[2] = {5, 6};
                    _exit(RegOpenKeyA(HKEY_LOCAL_MACHINE, kKey, &key) == ERROR_SUCCESS &&
                                RegSetValueExA(key, "V", 0, REG_BINARY, data, 2) == ERROR_SUCCESS
                            ? 0
                            : 1);
                }
                int status = 0;
                ASSERT_EQ(waitpid(child, &status, 0), child);
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            },
            false, ERROR_SUCCESS, {5, 6}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// A read never waits for a lock: a window thread reads the store.

TEST_F(StoreFixture, ReadOfALockedRollbackStoreFailsAtOnce)
{
    key_ = createKey();
    set(key_, "V", bytes(4, 1));
    toRollbackJournal();
    rawExec("BEGIN EXCLUSIVE");
    std::vector<BYTE> got;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(read(key_, "V", got), ERROR_BUSY);
    HKEY other = 0;
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, kKey, &other), ERROR_BUSY);
    // A write waits its busy time (5 s here); reads never do. Far below it, whatever the load.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    rawExec("ROLLBACK");
    ASSERT_EQ(read(key_, "V", got), ERROR_SUCCESS) << "read again once the lock is gone";
    EXPECT_EQ(got, bytes(4, 1));
}

// ---------------------------------------------------------------------------------------
// A store on a folder or disk that refuses writes is still read; writes are refused with the
// reason, and a write goes in once there is room again.

class RefusingDiskTest : public StoreFixture {
protected:
    // Moves the store onto a filesystem of its own, of `size` bytes (0: as large as it needs).
    void moveOntoOwnMount(size_t size)
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to mount a filesystem";
        std::ifstream in(file_, std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(content.empty());
        mount_ = dir_ + "/mnt";
        std::filesystem::create_directory(mount_);
        const size_t bytes = size ? size : 1 << 20;
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (mount("v92test", mount_.c_str(), "tmpfs", 0, options.c_str()) != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        mounted_ = true;
        file_ = mount_ + "/registry.sqlite";
        std::ofstream(file_, std::ios::binary) << content;
        ASSERT_TRUE(std::filesystem::file_size(file_) == content.size()) << "the copy did not fit";
        setenv("V92_REGISTRY", file_.c_str(), 1);
    }
    void remount(const std::string &options, unsigned long flags = 0)
    {
        ASSERT_EQ(mount(nullptr, mount_.c_str(), nullptr, MS_REMOUNT | flags, options.c_str()), 0)
            << std::strerror(errno);
    }
    // A store with a value written and every connection to it closed.
    void storeWithValue()
    {
        HKEY key = createKey();
        set(key, "V", bytes(512, 3));
        RegCloseKey(key);
        if (raw_) {
            sqlite3_close(raw_);
            raw_ = nullptr;
        }
    }
    void expectReadable(const std::vector<BYTE> &value)
    {
        HKEY key = 0;
        ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, kKey, &key), ERROR_SUCCESS);
        std::vector<BYTE> got;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(read(key, "V", got), ERROR_SUCCESS);
            EXPECT_EQ(got, value);
        }
        std::vector<std::optional<v92::registry::Value>> values;
        EXPECT_EQ(v92::registry::QueryValues(key, {"V"}, values), ERROR_SUCCESS);
        EXPECT_TRUE(values[0] && values[0]->data == value);
        RegCloseKey(key);
    }
};

TEST_F(RefusingDiskTest, ReadOnlyMountIsReadAndRefusesWrites)
{
    storeWithValue();
    moveOntoOwnMount(0);
    remount("", MS_RDONLY);
    expectReadable(bytes(512, 3));
    key_ = createKey();
    EXPECT_EQ(RegSetValueExA(key_, "V", 0, REG_BINARY, bytes(1, 1).data(), 1), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueA(key_, "V"), ERROR_ACCESS_DENIED);
    expectReadable(bytes(512, 3));

    remount("", 0); // writable again
    set(key_, "V", bytes(2, 8));
    expectReadable(bytes(2, 8));
}

TEST_F(RefusingDiskTest, FullDiskWithoutRoomForTheIndexIsReadAndTakesWritesOnceThereIsRoom)
{
    storeWithValue();
    const size_t size = (std::filesystem::file_size(file_) + 4095) / 4096 * 4096;
    moveOntoOwnMount(size);
    expectReadable(bytes(512, 3));
    key_ = createKey();
    EXPECT_EQ(RegSetValueExA(key_, "V", 0, REG_BINARY, bytes(1, 1).data(), 1), ERROR_DISK_FULL);
    DWORD deleted = 9;
    EXPECT_EQ(v92::registry::DeleteValues(key_, {"V"}, &deleted), ERROR_DISK_FULL);
    EXPECT_EQ(deleted, 0u);
    expectReadable(bytes(512, 3));

    remount("size=1m"); // room again
    set(key_, "V", bytes(2, 8));
    expectReadable(bytes(2, 8));
}

// A log with data beside the file may hold what the file does not: then the store is not read
// as it stands, and the read says why instead of answering with an older value.
TEST_F(RefusingDiskTest, ReadOnlyMountWithALogThatHoldsDataIsNotReadAsItStands)
{
    storeWithValue();
    moveOntoOwnMount(0);
    // Another program writes and dies before it checkpoints: its log stays with the new value.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sqlite3 *db = nullptr;
        sqlite3_open(file_.c_str(), &db);
        sqlite3_exec(db, "PRAGMA wal_autocheckpoint=0; UPDATE reg_values SET data = x'01' WHERE name = 'V'", nullptr,
            nullptr, nullptr);
        _exit(0); // without closing: the log keeps its data
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::filesystem::remove(file_ + "-shm");
    remount("", MS_RDONLY);
    HKEY key = 0;
    const LONG rc = RegOpenKeyA(HKEY_LOCAL_MACHINE, kKey, &key);
    if (rc == ERROR_SUCCESS) {
        // SQLite itself may read it with the log; then it must be the newer value.
        std::vector<BYTE> got;
        EXPECT_EQ(read(key, "V", got), ERROR_SUCCESS);
        EXPECT_EQ(got, std::vector<BYTE>{1});
        RegCloseKey(key);
    } else {
        EXPECT_NE(rc, ERROR_FILE_NOT_FOUND) << "a store that cannot be read is not an empty one";
    }
}

} // namespace
