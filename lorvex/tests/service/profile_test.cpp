// The quick-connect profile in the registry store, laid out as the console reads it.
#include "line_model.h"
#include "profile_store.h"

#include <registry.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace v92::lorvex {
namespace {

// Key the default store writes to; kKey1 differs only in the 0001 instance part, which
// InstanceChoosesTheKey relies on to tell the two apart.
constexpr const char *kKey0 = "System\\CurrentControlSet\\Services\\Class\\Modem\\0000\\V92";
constexpr const char *kKey1 = "System\\CurrentControlSet\\Services\\Class\\Modem\\0001\\V92";

class ProfileRegistry : public ::testing::Test {
protected:
    // Each test gets a fresh temporary folder, and V92_REGISTRY points the store at a database
    // file inside it, so tests never see each other's profiles; TearDown unsets it and removes the
    // folder.
    void SetUp() override
    {
        char tmpl[] = "/tmp/lorvex-reg-XXXXXX";
        dir_ = mkdtemp(tmpl);
        setenv("V92_REGISTRY", (dir_ + "/registry.sqlite").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("V92_REGISTRY");
        std::filesystem::remove_all(dir_);
    }
    // Reads the block the way the console does: seven values in turn, each asked for with
    // at most 512 bytes of room; any failure or short value means no profile.
    std::optional<std::vector<uint8_t>> readLikeTheConsole(const char *keyPath)
    {
        HKEY key = 0;
        if (RegOpenKeyA(HKEY_LOCAL_MACHINE, keyPath, &key) != ERROR_SUCCESS)
            return std::nullopt;
        // 3134 bytes is six full values of 512 (3072) plus a last one of 62.
        std::vector<uint8_t> block(3134);
        size_t at = 0, remaining = 3134;
        for (int k = 0; k < 7; ++k) {
            std::string name = "FAST_CONN_PARAMSX";
            // Turns the trailing X into the digit k, giving FAST_CONN_PARAMS0 to
            // FAST_CONN_PARAMS6.
            name.back() = static_cast<char>('0' + k);
            // For values 0 to 5, remaining is at least 512, so 512 is asked for. For value 6,
            // remaining is 3134 - 3072 = 62, so exactly 62 is asked for.
            const DWORD request = static_cast<DWORD>(std::min<size_t>(remaining, 512));
            DWORD size = request;
            // A value that fills less than the room asked for is treated like a failed query: the
            // block would have a gap, so no profile is returned.
            if (RegQueryValueExA(key, name.c_str(), nullptr, nullptr, block.data() + at, &size) != ERROR_SUCCESS ||
                size < request) {
                RegCloseKey(key);
                return std::nullopt;
            }
            at += size;
            remaining -= size;
        }
        RegCloseKey(key);
        return block;
    }
    std::string dir_;
};

TEST_F(ProfileRegistry, SevenValuesOfExactSizes)
{
    RegistryProfileStore store;
    LineModel line(5);
    const auto block = line.profileBlock();
    ASSERT_TRUE(store.save(block).ok);
    HKEY key = 0;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, kKey0, &key), ERROR_SUCCESS);
    for (int k = 0; k < 7; ++k) {
        DWORD type = 0, size = 0;
        const std::string name = "FAST_CONN_PARAMS" + std::to_string(k);
        ASSERT_EQ(RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size), ERROR_SUCCESS) << name;
        // Only the last value is 62 bytes; the sizes must match exactly what readLikeTheConsole
        // asks for, or the console sees no profile.
        EXPECT_EQ(size, k == 6 ? 62u : 512u) << name;
        EXPECT_EQ(type, REG_BINARY);
    }
    DWORD size = 0;
    // There is no eighth value: the block ends with value 6.
    EXPECT_EQ(RegQueryValueExA(key, "FAST_CONN_PARAMS7", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);

    // The 128 samples: bytes 51..511 of value 3 and 0..50 of value 4, little-endian.
    std::vector<uint8_t> v3(512), v4(512), samples;
    DWORD n3 = 512, n4 = 512;
    ASSERT_EQ(RegQueryValueExA(key, "FAST_CONN_PARAMS3", nullptr, nullptr, v3.data(), &n3), ERROR_SUCCESS);
    ASSERT_EQ(RegQueryValueExA(key, "FAST_CONN_PARAMS4", nullptr, nullptr, v4.data(), &n4), ERROR_SUCCESS);
    // Value 3 starts at block offset 3 * 512 = 1536, so its byte 51 is block byte 1587. The 461
    // bytes from here plus 51 from value 4 make 512 bytes, or 128 four-byte samples.
    samples.insert(samples.end(), v3.begin() + 51, v3.end());
    samples.insert(samples.end(), v4.begin(), v4.begin() + 51);
    ASSERT_EQ(samples.size(), 512u);
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), block.begin() + 1587));
    // Builds a signed 32-bit sample from four bytes, lowest byte first, whatever the host's byte
    // order.
    const auto le32 = [&](size_t i) {
        const uint8_t *p = samples.data() + 4 * i;
        return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    };
    int nonZero = 0;
    for (size_t i = 0; i < 128; ++i)
        nonZero += le32(i) != 0;
    // Checks that more than 120 of the 128 samples are non-zero, so the range really holds sample
    // data rather than padding.
    EXPECT_GT(nonZero, 120) << "a line probe, not an empty stretch";
    RegCloseKey(key);

    // The same block must come back both through the console's way of reading and through the
    // store's own load.
    const auto read = readLikeTheConsole(kKey0);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, block);
    const ProfileRead loaded = store.load();
    EXPECT_EQ(loaded.outcome, ProfileRead::Outcome::Stored) << loaded.why;
    EXPECT_EQ(loaded.block, block);
}

// What the store holds that is not a profile the modem made is refused, with the reason,
// and never taken for "no profile".
struct Spoiled {
    const char *name;
    std::function<void(HKEY key, const std::vector<uint8_t> &other)> spoil;
    const char *why; // part of the reason given
};

class SpoiledProfile : public ProfileRegistry, public ::testing::WithParamInterface<Spoiled> {};

TEST_P(SpoiledProfile, IsRefusedNotUsed)
{
    RegistryProfileStore store;
    LineModel line(5);
    ASSERT_TRUE(store.save(line.profileBlock()).ok);
    HKEY key = 0;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, kKey0, &key), ERROR_SUCCESS);
    // The spoiler also gets a block from a different line model, so a case can splice in part of
    // another real profile.
    GetParam().spoil(key, LineModel(6).profileBlock());
    RegCloseKey(key);
    const ProfileRead r = store.load();
    EXPECT_EQ(r.outcome, ProfileRead::Outcome::Damaged);
    EXPECT_NE(r.why.find(GetParam().why), std::string::npos) << r.why;
    // A refused profile carries no data, so a caller cannot use part of it by mistake.
    EXPECT_TRUE(r.block.empty());
}

void setValue(HKEY key, const char *name, const std::vector<uint8_t> &data)
{
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Store, SpoiledProfile,
    ::testing::Values(Spoiled{"ValueOfWrongSize",
                          [](HKEY key, const std::vector<uint8_t> &) {
                              setValue(key, "FAST_CONN_PARAMS6", std::vector<uint8_t>(63, 1));
                          },
                          "FAST_CONN_PARAMS6 is not 62 bytes"},
        Spoiled{"ValueMissing",
            [](HKEY key, const std::vector<uint8_t> &) { RegDeleteValueA(key, "FAST_CONN_PARAMS2"); },
            "only 6 of the 7"},
        Spoiled{"TornBetweenTwoProfiles",
            [](HKEY key, const std::vector<uint8_t> &other) {
                // Bytes 2560 to 3071 are exactly value 5 of the other profile. The size is right,
                // so only the checksum over the whole block can catch the mix.
                setValue(key, "FAST_CONN_PARAMS5", std::vector<uint8_t>(other.begin() + 2560, other.begin() + 3072));
            },
            "checksum"},
        Spoiled{"ForeignValues",
            [](HKEY key, const std::vector<uint8_t> &) {
                // A value of the right size but foreign content must be recognised as not being a
                // profile at all.
                setValue(key, "FAST_CONN_PARAMS0", std::vector<uint8_t>(512, 7));
            },
            "not a quick-connect profile"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ProfileRegistry, PrepareMakesAnEmptyKeyTheConsoleCanOpen)
{
    RegistryProfileStore store;
    HKEY key = 0;
    // Before prepare the key does not exist; prepare must create it without writing any values.
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, kKey0, &key), ERROR_FILE_NOT_FOUND);
    ASSERT_TRUE(store.prepare().ok);
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, kKey0, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(store.load().outcome, ProfileRead::Outcome::None) << "a key without values holds no profile";
}

TEST_F(ProfileRegistry, InstanceChoosesTheKey)
{
    RegistryProfileStore store("0001");
    LineModel line(5);
    ASSERT_TRUE(store.save(line.profileBlock()).ok);
    EXPECT_TRUE(readLikeTheConsole(kKey1));
    EXPECT_FALSE(readLikeTheConsole(kKey0));
    EXPECT_TRUE(RegistryProfileStore::validInstance("0001"));
    // Instance names shorter than four characters, or containing a backslash, are refused.
    EXPECT_FALSE(RegistryProfileStore::validInstance("1"));
    EXPECT_FALSE(RegistryProfileStore::validInstance("00\\1"));
}

// A delete says what it did; the key itself stays.
TEST_F(ProfileRegistry, EraseTellsWhatItDeleted)
{
    RegistryProfileStore store;
    ProfileErase e = store.erase();
    EXPECT_TRUE(e.ok);
    EXPECT_EQ(e.deleted, 0) << "no store yet: nothing deleted";
    // Erasing when no store exists must not create the database file as a side effect.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/registry.sqlite")) << "deleting nothing creates nothing";
    ASSERT_TRUE(store.save(LineModel(5).profileBlock()).ok);
    e = store.erase();
    EXPECT_TRUE(e.ok);
    // Counts all seven FAST_CONN_PARAMS values as deleted.
    EXPECT_EQ(e.deleted, 7);
    EXPECT_FALSE(readLikeTheConsole(kKey0));
    EXPECT_EQ(store.load().outcome, ProfileRead::Outcome::None);
    // A second erase finds nothing to delete but still succeeds.
    e = store.erase();
    EXPECT_TRUE(e.ok);
    EXPECT_EQ(e.deleted, 0);
    HKEY key = 0;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, kKey0, &key), ERROR_SUCCESS) << "the key itself stays";
    RegCloseKey(key);
}

} // namespace
} // namespace v92::lorvex
