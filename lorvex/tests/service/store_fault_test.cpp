// lorvexd with a registry store that is locked, read-only, damaged or on a full disk: each
// use of the profile says what happened, nothing is reported done that was not, and the
// stored profile is still there when the fault is gone.
#include "processes.h"

#include "line_client.h"
#include "line_model.h"
#include "lorvex_codes.h"
#include "profile_store.h"

#include <registry.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace v92::lorvex {
namespace {

using namespace proc;
using proto::LineCmd;
using proto::LineStatus;

constexpr uid_t kNobody = 65534;

// What each use of the profile must answer while the fault lasts.
struct Expect {
    LineStatus status;
    const char *text; // part of the answer
};

struct StoreFault {
    const char *name;
    Expect show, clear, store;
    bool quickConnect;   // the stored profile still shortens the training
    const char *logged;  // part of what the service logs about it, or null
    bool needsPrivilege; // only root can set this fault up (another user, a mount)
};

class StoreFaultTest : public ::testing::TestWithParam<StoreFault> {
protected:
    void SetUp() override
    {
        if (GetParam().needsPrivilege && !privileged())
            GTEST_SKIP() << "needs root to set this fault up";
        char tmpl[] = "/tmp/lorvex-storefault-XXXXXX";
        dir_ = mkdtemp(tmpl);
        chmod(dir_.c_str(), 0755);
        for (const char *sub : {"/sock", "/store"}) {
            mkdir((dir_ + sub).c_str(), 0700);
            if (privileged())
                chown((dir_ + sub).c_str(), kNobody, kNobody);
        }
        store_ = dir_ + "/store/registry.sqlite";
        socket_ = dir_ + "/sock/modem.sock";
        log_ = dir_ + "/lorvexd.log";
        setenv("V92_REGISTRY", store_.c_str(), 1);
        profile_ = LineModel(3).profileBlock();
        ASSERT_TRUE(RegistryProfileStore().save(profile_).ok);
    }
    void TearDown() override
    {
        if (db_)
            sqlite3_close(db_);
        stopProcess(daemon_, SIGTERM);
        unsetenv("V92_REGISTRY");
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }
    void startService(const std::vector<std::string> &helperOptions)
    {
        std::vector<std::string> args{LORVEX_TEST_HELPER_PATH, "run"};
        args.insert(args.end(), helperOptions.begin(), helperOptions.end());
        args.insert(args.end(), {"--", LORVEXD_PATH, "--socket", socket_, "--time-scale", "0.01", "--seed", "5"});
        daemon_ = spawn(args, log_);
        ASSERT_GT(daemon_, 0);
        std::string error;
        ASSERT_TRUE(waitUntil([&] { return client_.connect(socket_, error); })) << error << readFile(log_);
    }
    LineResult line(LineCmd cmd)
    {
        proto::Line req{};
        req.command = static_cast<uint32_t>(cmd);
        std::string error;
        const auto r = client_.send(req, error);
        EXPECT_TRUE(r) << error;
        return r.value_or(LineResult{LineStatus::BadRequest, error});
    }
    proto::StatusReply status()
    {
        std::string error;
        return client_.status(error).value_or(proto::StatusReply{});
    }

    std::string dir_, store_, socket_, log_;
    std::vector<uint8_t> profile_;
    sqlite3 *db_ = nullptr;
    pid_t daemon_ = -1;
    LineClient client_;
};

TEST_P(StoreFaultTest, SaysWhatHappenedAndLosesNothing)
{
    const StoreFault &fault = GetParam();
    const std::string name = fault.name;
    const std::string before = readFile(store_);
    std::vector<std::string> helper;
    if (name == "Locked") {
        // Another program holds the store's write lock for as long as the test runs.
        ASSERT_EQ(sqlite3_open(store_.c_str(), &db_), SQLITE_OK);
        sqlite3_busy_timeout(db_, 5000);
        ASSERT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    } else if (name == "ReadOnly") {
        chmod(store_.c_str(), 0444);
        if (privileged())
            helper.push_back("--as-nobody"); // root writes whatever the mode says
    } else if (name == "Damaged") {
        std::fstream f(store_, std::ios::in | std::ios::out | std::ios::binary);
        f.write(std::string(100, 'X').data(), 100);
    } else if (name == "DiskFull") {
        helper = {"--full-store", dir_ + "/store"};
    }
    // Not for the locked store: closing any descriptor of the file would drop our lock on it.
    const std::string faulty = db_ ? std::string() : readFile(store_);
    startService(helper);

    for (const auto &[cmd, expect] : {std::pair{LineCmd::ProfileShow, fault.show},
             std::pair{LineCmd::ProfileClear, fault.clear}, std::pair{LineCmd::ProfileStore, fault.store}}) {
        const LineResult r = line(cmd);
        EXPECT_EQ(r.status, expect.status) << r.message;
        EXPECT_NE(r.message.find(expect.text), std::string::npos) << r.message;
    }
    ASSERT_EQ(line(LineCmd::Dial).status, LineStatus::Done);
    ASSERT_TRUE(waitUntil([&] { return status().connState == code::kConnected; }));
    EXPECT_EQ(status().lastConnectQuick, fault.quickConnect ? 1u : 0u);
    if (name == "DiskFull") {
        // The service still reads the profile it was given, untouched by the failed writes.
        const LineResult shown = line(LineCmd::ProfileShow);
        EXPECT_NE(shown.message.find("profile stored: 7 values"), std::string::npos) << shown.message;
    }
    ASSERT_EQ(stopProcess(daemon_, SIGTERM), 0);
    daemon_ = -1;
    if (fault.logged) {
        EXPECT_NE(readFile(log_).find(fault.logged), std::string::npos) << readFile(log_);
    }

    // The fault is gone: the profile is the one stored before it.
    if (db_) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }
    if (name == "Damaged") {
        EXPECT_EQ(readFile(store_), faulty) << "a damaged store is left as it was, for its owner to rescue";
        std::ofstream(store_, std::ios::binary) << before;
    }
    chmod(store_.c_str(), 0644);
    const ProfileRead after = RegistryProfileStore().load();
    EXPECT_EQ(after.outcome, ProfileRead::Outcome::Stored) << after.why;
    EXPECT_EQ(after.block, profile_);
}

INSTANTIATE_TEST_SUITE_P(Registry, StoreFaultTest,
    ::testing::Values(
        StoreFault{"Locked", {LineStatus::Done, "profile stored: 7 values"},
            {LineStatus::Refused, "locked by another program; nothing was deleted"},
            {LineStatus::Refused, "locked by another program; the store keeps what it had"}, true, nullptr, false},
        StoreFault{"ReadOnly", {LineStatus::Done, "profile stored: 7 values"},
            {LineStatus::Refused, "read-only for this user; nothing was deleted"},
            {LineStatus::Refused, "read-only for this user; the store keeps what it had"}, true, nullptr, false},
        StoreFault{"Damaged", {LineStatus::Refused, "cannot read the registry store: the registry store is damaged"},
            {LineStatus::Refused, "damaged (not a registry database); nothing was deleted"},
            {LineStatus::Refused, "damaged (not a registry database); the store keeps what it had"}, false,
            "the new quick-connect profile is not written, because the registry store could not be read", false},
        StoreFault{"DiskFull", {LineStatus::Done, "profile stored: 7 values"},
            {LineStatus::Refused, "disk of the registry store is full; nothing was deleted"},
            {LineStatus::Refused, "disk of the registry store is full; the store keeps what it had"}, true, nullptr,
            true}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// The store on a disk with no room left at all (not even for the index a reader of the
// write-ahead log makes) or in a read-only folder: the profile is still read and used, writes
// are refused with the reason, in the reply and the log, and once the disk takes writes again a
// new profile goes in.

class RefusingDiskTest : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        if (!privileged())
            GTEST_SKIP() << "needs root to mount a filesystem for the store";
        char tmpl[] = "/tmp/lorvex-refusing-XXXXXX";
        dir_ = mkdtemp(tmpl);
        const std::string staging = dir_ + "/staging.sqlite";
        setenv("V92_REGISTRY", staging.c_str(), 1);
        profile_ = LineModel(3).profileBlock();
        ASSERT_TRUE(RegistryProfileStore().save(profile_).ok);
        const std::string content = readFile(staging);
        mount_ = dir_ + "/store";
        mkdir(mount_.c_str(), 0700);
        const bool full = std::string(GetParam()) == "NoRoomLeft";
        const size_t size = full ? (content.size() + 4095) / 4096 * 4096 : 1 << 20;
        if (mount("v92store", mount_.c_str(), "tmpfs", 0, ("size=" + std::to_string(size) + ",mode=0700").c_str()) != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        mounted_ = true;
        store_ = mount_ + "/registry.sqlite";
        std::ofstream(store_, std::ios::binary) << content;
        ASSERT_EQ(readFile(store_), content) << "the store did not fit";
        if (!full)
            remount(MS_RDONLY, "");
        setenv("V92_REGISTRY", store_.c_str(), 1);
        socket_ = dir_ + "/modem.sock";
        log_ = dir_ + "/lorvexd.log";
    }
    void TearDown() override
    {
        stopProcess(daemon_, SIGTERM);
        if (mounted_)
            umount2(mount_.c_str(), MNT_DETACH);
        unsetenv("V92_REGISTRY");
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }
    void remount(unsigned long flags, const std::string &options)
    {
        ASSERT_EQ(mount(nullptr, mount_.c_str(), nullptr, MS_REMOUNT | flags, options.c_str()), 0)
            << std::strerror(errno);
    }
    LineResult line(LineCmd cmd)
    {
        proto::Line req{};
        req.command = static_cast<uint32_t>(cmd);
        std::string error;
        const auto r = client_.send(req, error);
        EXPECT_TRUE(r) << error;
        return r.value_or(LineResult{LineStatus::BadRequest, error});
    }
    proto::StatusReply status()
    {
        std::string error;
        return client_.status(error).value_or(proto::StatusReply{});
    }

    std::string dir_, mount_, store_, socket_, log_;
    bool mounted_ = false;
    std::vector<uint8_t> profile_;
    pid_t daemon_ = -1;
    LineClient client_;
};

TEST_P(RefusingDiskTest, ProfileIsReadAndWritesWaitForRoom)
{
    const bool full = std::string(GetParam()) == "NoRoomLeft";
    daemon_ = spawn({LORVEXD_PATH, "--socket", socket_, "--time-scale", "0.01", "--seed", "5"}, log_);
    ASSERT_GT(daemon_, 0);
    std::string error;
    ASSERT_TRUE(waitUntil([&] { return client_.connect(socket_, error); })) << error << readFile(log_);

    const char *why = full ? "the disk of the registry store is full" : "read-only";
    const LineResult shown = line(LineCmd::ProfileShow);
    EXPECT_EQ(shown.status, LineStatus::Done) << shown.message;
    EXPECT_NE(shown.message.find("profile stored: 7 values"), std::string::npos) << shown.message;
    for (const LineCmd cmd : {LineCmd::ProfileClear, LineCmd::ProfileStore}) {
        const LineResult r = line(cmd);
        EXPECT_EQ(r.status, LineStatus::Refused) << r.message;
        EXPECT_NE(r.message.find(why), std::string::npos) << r.message;
    }
    ASSERT_EQ(line(LineCmd::Dial).status, LineStatus::Done);
    ASSERT_TRUE(waitUntil([&] { return status().connState == code::kConnected; }));
    EXPECT_EQ(status().lastConnectQuick, 1u) << "the stored profile made the connection quick";
    EXPECT_EQ(status().profileStored, static_cast<uint32_t>(proto::ProfileKnown::Stored));
    const std::string log = readFile(log_);
    EXPECT_NE(log.find("profile clear refused: "), std::string::npos) << log;
    EXPECT_NE(log.find("profile store refused: "), std::string::npos) << log;

    // Room again (or the folder writable again): a new profile goes in and is what is read.
    remount(0, full ? "size=4m" : "");
    const LineResult stored = line(LineCmd::ProfileStore);
    EXPECT_EQ(stored.status, LineStatus::Done) << stored.message;
    const LineResult after = line(LineCmd::ProfileShow);
    EXPECT_EQ(after.status, LineStatus::Done) << after.message;
    ASSERT_EQ(stopProcess(daemon_, SIGTERM), 0);
    daemon_ = -1;
    const ProfileRead read = RegistryProfileStore().load();
    ASSERT_EQ(read.outcome, ProfileRead::Outcome::Stored) << read.why;
    EXPECT_NE(read.block, profile_) << "the new profile took the old one's place";
}

INSTANTIATE_TEST_SUITE_P(Registry, RefusingDiskTest, ::testing::Values("NoRoomLeft", "ReadOnlyFolder"),
    [](const auto &info) { return std::string(info.param); });

// ---------------------------------------------------------------------------------------
// A profile learnt by a full training while another program holds the store waits for it: status
// says so, and when the service stops it gets one last try, bounded, and is logged if given up.

struct PendingCase {
    const char *name;
    bool freeAtStop; // the other program lets go of the store just before the service stops
};

class PendingProfileTest : public ::testing::TestWithParam<PendingCase> {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/lorvex-pending-XXXXXX";
        dir_ = mkdtemp(tmpl);
        store_ = dir_ + "/registry.sqlite";
        socket_ = dir_ + "/modem.sock";
        log_ = dir_ + "/lorvexd.log";
        setenv("V92_REGISTRY", store_.c_str(), 1);
        ASSERT_TRUE(RegistryProfileStore().prepare().ok); // the key, and no profile
    }
    void TearDown() override
    {
        if (db_)
            sqlite3_close(db_);
        stopProcess(daemon_, SIGTERM);
        unsetenv("V92_REGISTRY");
        std::filesystem::remove_all(dir_);
    }
    proto::StatusReply status()
    {
        std::string error;
        return client_.status(error).value_or(proto::StatusReply{});
    }

    std::string dir_, store_, socket_, log_;
    sqlite3 *db_ = nullptr;
    pid_t daemon_ = -1;
    LineClient client_;
};

TEST_P(PendingProfileTest, IsShownPendingAndTriedOnceMoreAtStop)
{
    ASSERT_EQ(sqlite3_open(store_.c_str(), &db_), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    daemon_ = spawn({LORVEXD_PATH, "--socket", socket_, "--time-scale", "0.01", "--seed", "5"}, log_);
    ASSERT_GT(daemon_, 0);
    std::string error;
    ASSERT_TRUE(waitUntil([&] { return client_.connect(socket_, error); })) << error << readFile(log_);
    proto::Line dial{};
    dial.command = static_cast<uint32_t>(LineCmd::Dial);
    ASSERT_TRUE(client_.send(dial, error)) << error;
    EXPECT_TRUE(waitUntil([&] {
        return status().profileStored == static_cast<uint32_t>(proto::ProfileKnown::Pending);
    })) << "status: "
        << status().profileStored << "\n"
        << readFile(log_);
    EXPECT_EQ(status().lastConnectQuick, 0u) << "no profile was stored: a full training";

    if (GetParam().freeAtStop) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(stopProcess(daemon_, SIGTERM), 0);
    daemon_ = -1;
    // The last try waits the service's busy time (a second) at most, behind a try under way.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    const std::string log = readFile(log_);
    if (db_) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }
    const ProfileRead after = RegistryProfileStore().load();
    if (GetParam().freeAtStop) {
        EXPECT_NE(log.find("full training: new quick-connect profile stored"), std::string::npos) << log;
        EXPECT_EQ(after.outcome, ProfileRead::Outcome::Stored) << after.why;
    } else {
        EXPECT_NE(log.find("could not store the new quick-connect profile: the registry store is locked by another "
                           "program; given up as the service stopped"),
            std::string::npos)
            << log;
        EXPECT_EQ(after.outcome, ProfileRead::Outcome::None) << "the store keeps what it had";
    }
}

INSTANTIATE_TEST_SUITE_P(Registry, PendingProfileTest,
    ::testing::Values(PendingCase{"GivenUpAndLogged", false}, PendingCase{"StoredAtStop", true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace v92::lorvex
