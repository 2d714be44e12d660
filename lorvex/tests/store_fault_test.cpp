// lorvexd with a registry store that is locked, read-only, damaged or on a full disk: each
// use of the profile says what happened, nothing is reported done that was not, and the
// stored profile is still there when the fault is gone.
#include "processes.h"

#include "lorvex_codes.h"
#include "src/line_client.h"
#include "src/line_model.h"
#include "src/profile_store.h"

#include <registry.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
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

} // namespace
} // namespace v92::lorvex
