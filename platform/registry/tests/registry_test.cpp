/*
 * Tests the registry calls against a store file whose path is taken from the V92_REGISTRY
 * environment variable. The fixture points that variable at a fresh temporary folder before each
 * test and removes the folder afterwards, so no two tests share a store. The cases cover lookups
 * that fail without creating the store, creation of parent keys, case-insensitive names, the
 * Windows buffer rules of RegQueryValueExA, replacing and deleting values, refusal of bad handles
 * and names, and a writer process racing a reader.
 */
#include "registry.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr const char *kV92Key = "System\\CurrentControlSet\\Services\\Class\\Modem\\0000\\V92";

// Every test gets a store file of its own in a fresh folder that does not exist yet, so
// the tests also cover the creation of the folder.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array rather
        // than a string literal.
        char tmpl[] = "/tmp/v92reg-XXXXXX";
        dir_ = mkdtemp(tmpl);
        // The "nested" folder is never made here, so the first write must create it.
        file_ = dir_ + "/nested/registry.sqlite";
        // The last argument 1 overrides any V92_REGISTRY already set in the environment.
        setenv("V92_REGISTRY", file_.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("V92_REGISTRY");
        std::filesystem::remove_all(dir_);
    }
    // Uses EXPECT rather than ASSERT because gtest's fatal assertions only compile in functions
    // returning void.
    HKEY create(const char *path = kV92Key)
    {
        HKEY key = 0;
        EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                      nullptr, &key, nullptr),
            ERROR_SUCCESS);
        return key;
    }
    std::string dir_, file_;
};

TEST_F(RegistryTest, MissingStoreOrKeyIsNotFoundAndCreatesNothing)
{
    // Starts from a nonzero value so the check below shows that a failed open resets the
    // out-handle to 0.
    HKEY key = 123;
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, kV92Key, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, 0u);
    EXPECT_FALSE(std::filesystem::exists(file_)) << "a read must not create the store";

    // Creating an unrelated key brings the store into existence, so the second open checks a
    // missing key in an existing store.
    RegCloseKey(create("Other"));
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, kV92Key, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, CreateMakesParentsAndReportsDisposition)
{
    HKEY key = 0;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kV92Key, 0, nullptr, 0, KEY_WRITE, nullptr, &key, &disposition),
        ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kV92Key, 0, nullptr, 0, KEY_WRITE, nullptr, &key, &disposition),
        ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(key);

    // Opening the parent in lower case and then the rest relative to it checks two things: the
    // earlier create made every intermediate key, and name lookup ignores case.
    HKEY parent = 0, child = 0;
    ASSERT_EQ(
        RegOpenKeyA(HKEY_LOCAL_MACHINE, "system\\currentcontrolset\\services\\class\\modem", &parent), ERROR_SUCCESS)
        << "parents exist and names ignore case";
    EXPECT_EQ(RegOpenKeyA(parent, "0000\\V92", &child), ERROR_SUCCESS) << "open relative to a key";
    RegCloseKey(child);
    RegCloseKey(parent);
}

TEST_F(RegistryTest, QueryFollowsWindowsBufferRules)
{
    HKEY key = create();
    const std::vector<BYTE> data(512, 0x5A);
    ASSERT_EQ(RegSetValueExA(key, "FAST_CONN_PARAMS0", 0, REG_BINARY, data.data(), 512), ERROR_SUCCESS);

    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "FAST_CONN_PARAMS0", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 512u) << "null data asks for the size";
    EXPECT_EQ(type, REG_BINARY);

    std::vector<BYTE> buf(600, 0);
    // One byte short of the 512-byte value, so the call must refuse the copy and report 512.
    size = 511;
    EXPECT_EQ(RegQueryValueExA(key, "FAST_CONN_PARAMS0", nullptr, nullptr, buf.data(), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 512u) << "too small a buffer reports the needed size";

    size = 600;
    EXPECT_EQ(RegQueryValueExA(key, "fast_conn_params0", nullptr, nullptr, buf.data(), &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 512u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buf.begin()));
    // The buffer was zero-filled and is 600 bytes long, so a zero at index 512 shows that only the
    // value's 512 bytes were written.
    EXPECT_EQ(buf[512], 0) << "nothing written past the value";

    EXPECT_EQ(RegQueryValueExA(key, "FAST_CONN_PARAMS1", nullptr, nullptr, buf.data(), &size), ERROR_FILE_NOT_FOUND);
    DWORD reserved = 0;
    // A non-null reserved pointer is refused even though the value exists.
    EXPECT_EQ(
        RegQueryValueExA(key, "FAST_CONN_PARAMS0", &reserved, nullptr, buf.data(), &size), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(
        RegQueryValueExA(key, "FAST_CONN_PARAMS0", nullptr, nullptr, buf.data(), nullptr), ERROR_INVALID_PARAMETER);
    RegCloseKey(key);
}

TEST_F(RegistryTest, ReplaceAndDeleteValues)
{
    HKEY key = create();
    const BYTE one[3] = {1, 2, 3};
    const BYTE two[1] = {9};
    ASSERT_EQ(RegSetValueExA(key, "V", 0, REG_BINARY, one, 3), ERROR_SUCCESS);
    // Replacing three bytes with one must leave a size of 1, which shows the old value is
    // replaced, not merged.
    ASSERT_EQ(RegSetValueExA(key, "V", 0, REG_BINARY, two, 1), ERROR_SUCCESS);
    DWORD size = 0;
    ASSERT_EQ(RegQueryValueExA(key, "V", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(RegDeleteValueA(key, "V"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "V"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(RegistryTest, BadHandlesAndNamesAreRefused)
{
    HKEY key = 0;
    DWORD size = 0;
    // 0x4242 is a handle no call returned.
    EXPECT_EQ(RegQueryValueExA(0x4242, "V", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyA(0x4242, "x", &key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(0x4242), ERROR_INVALID_HANDLE);
    // The doubled separator makes an empty key name between two levels.
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "a\\\\b", &key), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "x", nullptr), ERROR_INVALID_PARAMETER);
    HKEY k = create();
    EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE) << "a closed handle is gone";
}

// A writer in another process and a reader here share the file; neither may see an error
// other than a value that is momentarily missing.
TEST_F(RegistryTest, TwoProcessesShareTheStore)
{
    RegCloseKey(create());
    // The child writes 200 times and deletes the value after writes 0, 3, 6 and so on. It ends
    // with _exit so it skips the exit handlers and destructors it inherited from the test process.
    // Its exit codes 3, 1 and 2 tell which step failed.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HKEY key = 0;
        if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kV92Key, &key) != ERROR_SUCCESS)
            _exit(3);
        std::vector<BYTE> data(512);
        for (int i = 0; i < 200; ++i) {
            data[0] = static_cast<BYTE>(i);
            if (RegSetValueExA(key, "FAST_CONN_PARAMS3", 0, REG_BINARY, data.data(), 512) != ERROR_SUCCESS)
                _exit(1);
            if (i % 3 == 0 && RegDeleteValueA(key, "FAST_CONN_PARAMS3") != ERROR_SUCCESS)
                _exit(2);
        }
        _exit(0);
    }
    HKEY key = 0;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, kV92Key, &key), ERROR_SUCCESS);
    std::vector<BYTE> buf(512);
    int bad = 0;
    for (int i = 0; i < 200; ++i) {
        // Reset every pass because each query overwrites size.
        DWORD size = 512;
        const LONG rc = RegQueryValueExA(key, "FAST_CONN_PARAMS3", nullptr, nullptr, buf.data(), &size);
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
            ++bad;
        // A value seen half-written would show a size other than 512.
        if (rc == ERROR_SUCCESS && size != 512)
            ++bad;
    }
    int status = 0;
    // Waiting first means the child's exit status is final before it is checked.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(bad, 0);
    RegCloseKey(key);
}

} // namespace
