// Where clients and the service look for the socket, and the checks on its folder.
#include "paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace v92::lorvex {
namespace {

// Each test gets a fresh folder under /tmp as XDG_RUNTIME_DIR and no LORVEX_SOCKET, so socketPath
// takes its second choice unless a test changes the environment.
class SocketPathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/lorvex-path-XXXXXX";
        // mkdtemp rewrites the XXXXXX inside tmpl itself; the result is copied into dir_ before
        // tmpl goes out of scope.
        dir_ = mkdtemp(tmpl);
        unsetenv("LORVEX_SOCKET");
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("XDG_RUNTIME_DIR");
        // remove_all also takes the lorvex folder and anything a test made inside it.
        std::filesystem::remove_all(dir_);
    }
    std::string dir_;
};

TEST_F(SocketPathTest, ExplicitPathWins)
{
    setenv("LORVEX_SOCKET", "/somewhere/else.sock", 1);
    EXPECT_EQ(socketPath(false).path, "/somewhere/else.sock");
    // 200 bytes is more than sun_path holds, so even a path taken as given is refused.
    setenv("LORVEX_SOCKET", std::string(200, 'x').c_str(), 1);
    EXPECT_TRUE(socketPath(false).path.empty()) << "longer than a socket address holds";
    unsetenv("LORVEX_SOCKET");
}

TEST_F(SocketPathTest, ServiceCreatesAPrivateFolderAndClientsOnlyCheckIt)
{
    // Before any service has run, dir_/lorvex is missing, so the client gets an error and the
    // folder stays absent.
    EXPECT_TRUE(socketPath(false).path.empty()) << "a client creates nothing";
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/lorvex"));
    const SocketPath p = socketPath(true);
    EXPECT_EQ(p.path, dir_ + "/lorvex/modem.sock") << p.error;
    struct stat st {};
    ASSERT_EQ(stat((dir_ + "/lorvex").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Once the service has made it 0700, the same folder passes the client's check and yields the
    // same path.
    EXPECT_EQ(socketPath(false).path, p.path);
}

struct UnsafeFolder {
    const char *name;
    mode_t mode;
    bool otherOwner;
};

class UnsafeFolderTest : public SocketPathTest, public ::testing::WithParamInterface<UnsafeFolder> {};

TEST_P(UnsafeFolderTest, IsRefusedByServiceAndClient)
{
    const std::string folder = dir_ + "/lorvex";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder.c_str(), GetParam().mode), 0);
    // Giving the folder to another uid needs privileges, so an unprivileged run skips that case
    // rather than failing.
    if (GetParam().otherOwner && chown(folder.c_str(), geteuid() + 1, static_cast<gid_t>(-1)) != 0)
        GTEST_SKIP() << "cannot give the folder away without privileges";
    // Both roles run the same folder checks, so each must refuse.
    for (bool service : {true, false}) {
        const SocketPath p = socketPath(service);
        EXPECT_TRUE(p.path.empty()) << (service ? "service" : "client");
        EXPECT_NE(p.error.find("refusing"), std::string::npos) << p.error;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, UnsafeFolderTest,
    ::testing::Values(UnsafeFolder{"GroupReadable", 0750, false}, UnsafeFolder{"WorldWritable", 0777, false},
        UnsafeFolder{"SomeoneElses", 0700, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SocketPathTest, WithoutARuntimeFolderTmpIsUsed)
{
    unsetenv("XDG_RUNTIME_DIR");
    const SocketPath p = socketPath(false);
    const std::string expected = "/tmp/lorvex-" + std::to_string(geteuid()) + "/modem.sock";
    // /tmp/lorvex-<uid> is shared by the whole machine and may be absent or unfit; either way the
    // path or the message must name it.
    if (p.path.empty())
        EXPECT_NE(p.error.find("/tmp/lorvex-" + std::to_string(geteuid())), std::string::npos) << p.error;
    else
        EXPECT_EQ(p.path, expected);
}

} // namespace
} // namespace v92::lorvex
