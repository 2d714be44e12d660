// What programs of one user on one display share: named mutexes (names held without a file) and
// broadcast messages (sockets in a private folder of the session). The other program is played here
// by a thread, or a process, on a socket.
#include "modal_driver.h"
#include "test_dialog.h"
#include "user_session.h"
#include "winbase.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

using namespace v92::platform::testing;
namespace fs = std::filesystem;

namespace {

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/v92-session-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        runtime = tmpl;
        if (const char *was = std::getenv("XDG_RUNTIME_DIR"))
            previous = was;
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    void TearDown() override
    {
        setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
        fs::remove_all(runtime);
    }
    fs::path folder() const { return runtime / "v92desk"; }
    // The session's folder as a program makes it, for the broadcasts.
    void MakeFolder() const { ASSERT_EQ(::mkdir(folder().c_str(), 0700), 0); }
    // Where a program with this process id listens for the name (tests run offscreen).
    std::string socketOf(const std::string &name, long pid) const
    {
        return (folder() / ("msg-" + name + "@offscreen." + std::to_string(pid))).string();
    }

    fs::path runtime;
    std::string previous;
};

sockaddr_un addressOf(const std::string &path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    return addr;
}

int listeningSocket(const std::string &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un addr = addressOf(path);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct Frame {
    char magic[8];
    uint64_t wParam;
    int64_t lParam;
};

Frame frameOf(uint64_t wParam, int64_t lParam)
{
    Frame f{};
    std::memcpy(f.magic, "V92BCST1", 8);
    f.wParam = wParam;
    f.lParam = lParam;
    return f;
}

TEST_F(SessionTest, ANamedMutexTellsWhetherItsNameIsHeld)
{
    const HANDLE first = ::CreateMutexA(nullptr, FALSE, "tool");
    ASSERT_NE(first, 0u);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    const HANDLE second = ::CreateMutexA(nullptr, FALSE, "tool");
    ASSERT_NE(second, 0u);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    const HANDLE other = ::CreateMutexA(nullptr, FALSE, "other tool");
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "names are held one by one";

    EXPECT_TRUE(::CloseHandle(second));
    EXPECT_EQ(::CloseHandle(::CreateMutexA(nullptr, FALSE, "tool")), TRUE);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "still held by the first handle";
    EXPECT_TRUE(::CloseHandle(first));
    const HANDLE again = ::CreateMutexA(nullptr, FALSE, "tool");
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "free once its holder closed it";
    EXPECT_TRUE(::CloseHandle(again));
    EXPECT_FALSE(::CloseHandle(again));
    EXPECT_TRUE(::CloseHandle(other));
    EXPECT_TRUE(fs::is_empty(runtime)) << "a name leaves no file behind, held or let go";
}

struct SquatterCase {
    const char *name;
    bool otherUser; // the name is held by a program of another user, else by a socket that never answers
};

class SquattedNameTest : public SessionTest, public ::testing::WithParamInterface<SquatterCase> {};

// Anyone may bind any name in the abstract namespace: a name held by a socket that does not answer
// as this user's is nobody's instance, and cannot be had here. The program then runs as where no
// name can be held at all, never taking the squatter for itself.
TEST_P(SquattedNameTest, ANameHeldByAStrangerIsNotTakenForThisUsers)
{
    if (GetParam().otherUser && ::geteuid() != 0)
        GTEST_SKIP() << "needs root to play another user";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t squatter = ::fork();
    if (squatter == 0) {
        if (GetParam().otherUser && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(1);
        const int fd = v92::platform::holdSessionName("mutex-tool", GetParam().otherUser);
        const char said = fd >= 0 ? 'y' : 'n';
        [[maybe_unused]] auto n = ::write(ready[1], &said, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char said = 0;
    ASSERT_EQ(::read(ready[0], &said, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(said, 'y') << "the squatter holds the name";
    EXPECT_EQ(::CreateMutexA(nullptr, FALSE, "tool"), 0u);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ::kill(squatter, SIGKILL);
    ::waitpid(squatter, nullptr, 0);
    const HANDLE mine = ::CreateMutexA(nullptr, FALSE, "tool");
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "free once the squatter is gone";
    ::CloseHandle(mine);
}

INSTANTIATE_TEST_SUITE_P(Squatters, SquattedNameTest,
    ::testing::Values(SquatterCase{"AnotherUsersProgram", true}, SquatterCase{"ASocketThatNeverAnswers", false}),
    [](const auto &info) { return std::string(info.param.name); });

struct UnsafeCase {
    const char *name;
    std::function<bool(const fs::path &folder)> spoil; // false: cannot be made here
};

class UnsafeFolderTest : public SessionTest, public ::testing::WithParamInterface<UnsafeCase> {};

// A folder others could write to, or one that is not ours, may hold anything: no program listens
// there and no broadcast goes there.
TEST_P(UnsafeFolderTest, IsNotUsed)
{
    if (std::string(std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "") != "offscreen")
        GTEST_SKIP() << "names the socket for the offscreen display";
    if (!GetParam().spoil(folder()))
        GTEST_SKIP() << "cannot be set up by this user";
    const std::string name = std::string("unsafe-") + GetParam().name;
    // A listener planted there as another program's, where the folder can hold one.
    const int planted = listeningSocket(socketOf(name, 999997));
    const UINT msg = ::RegisterWindowMessageA(name.c_str());
    processPending(); // the turn of the loop after which a program listens
    EXPECT_FALSE(fs::exists(socketOf(name, ::getpid()))) << "this program does not listen there";
    ::PostMessage(HWND_BROADCAST, msg, 1, 2);
    if (planted >= 0) {
        ::fcntl(planted, F_SETFL, O_NONBLOCK);
        EXPECT_LT(::accept(planted, nullptr, nullptr), 0) << "the broadcast went there";
        ::close(planted);
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, UnsafeFolderTest,
    ::testing::Values(
        UnsafeCase{"OpenToOthers",
            [](const fs::path &f) { return ::mkdir(f.c_str(), 0755) == 0 && ::chmod(f.c_str(), 0755) == 0; }},
        UnsafeCase{"SymbolicLink",
            [](const fs::path &f) {
                const fs::path real = f.parent_path() / "elsewhere";
                return ::mkdir(real.c_str(), 0700) == 0 && ::symlink(real.c_str(), f.c_str()) == 0;
            }},
        UnsafeCase{"AFile", [](const fs::path &f) { return ::close(::creat(f.c_str(), 0600)) == 0; }},
        UnsafeCase{"AnotherUsers",
            [](const fs::path &f) { return ::mkdir(f.c_str(), 0700) == 0 && ::chown(f.c_str(), 65534, 65534) == 0; }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RegisteredMessageTest, OneNumberPerNameWhateverItsCase)
{
    const UINT a = ::RegisterWindowMessageA("Numbered One");
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_EQ(::RegisterWindowMessageA("numbered one"), a);
    const UINT b = ::RegisterWindowMessageA("Numbered Two");
    EXPECT_NE(b, a);
    EXPECT_GE(b, 0xC000u);
    EXPECT_EQ(::RegisterWindowMessageA(""), 0u);
    EXPECT_EQ(::RegisterWindowMessageA(nullptr), 0u);
}

TEST_F(SessionTest, ABroadcastReachesThisProgramsWindows)
{
    const UINT msg = ::RegisterWindowMessageA("local-news");
    RecordingDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST));
    EXPECT_TRUE(::PostMessage(HWND_BROADCAST, msg, 5, 6));
    processPending();
    EXPECT_EQ(std::count(dlg.seen.begin(), dlg.seen.end(), std::make_pair(msg, WPARAM{5})), 1);
}

TEST_F(SessionTest, ABroadcastReachesAnotherProgramListeningForTheName)
{
    if (std::string(std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "") != "offscreen")
        GTEST_SKIP() << "names the socket for the offscreen display";
    const UINT msg = ::RegisterWindowMessageA("remote-news");
    MakeFolder();
    const int listener = listeningSocket(socketOf("remote-news", 999999));
    ASSERT_GE(listener, 0);
    Frame got{};
    std::thread other([&] {
        const int peer = ::accept(listener, nullptr, nullptr);
        [[maybe_unused]] auto n = ::recv(peer, &got, sizeof got, MSG_WAITALL);
        const unsigned char took = 1;
        n = ::send(peer, &took, 1, 0);
        ::close(peer);
    });
    EXPECT_TRUE(::PostMessage(HWND_BROADCAST, msg, 7, -8)) << "the other program's window took it";
    other.join();
    ::close(listener);
    EXPECT_EQ(std::string(got.magic, 8), "V92BCST1");
    EXPECT_EQ(got.wParam, 7u);
    EXPECT_EQ(got.lParam, -8);
}

TEST_F(SessionTest, TheSocketOfAProgramThatIsGoneIsCleanedAway)
{
    if (std::string(std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "") != "offscreen")
        GTEST_SKIP() << "names the socket for the offscreen display";
    const UINT msg = ::RegisterWindowMessageA("old-news");
    MakeFolder();
    const std::string stale = socketOf("old-news", 999998);
    ::close(listeningSocket(stale)); // its program died without removing it
    ASSERT_TRUE(fs::exists(stale));
    ::PostMessage(HWND_BROADCAST, msg, 0, 0);
    EXPECT_FALSE(fs::exists(stale));
}

struct IncomingCase {
    const char *name;
    Frame frame;
    bool taken;
};

class IncomingTest : public SessionTest, public ::testing::WithParamInterface<IncomingCase> {};

// Another program's broadcast reaches this program's windows once its message loop runs; a frame
// that is not one is dropped without a message.
TEST_P(IncomingTest, AnotherProgramsBroadcastReachesThisProgramsWindows)
{
    if (std::string(std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "") != "offscreen")
        GTEST_SKIP() << "names the socket for the offscreen display";
    RecordingDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST));
    const std::string name = std::string("incoming-") + GetParam().name;
    const UINT msg = ::RegisterWindowMessageA(name.c_str());
    processPending(); // the first turn of the loop: it listens from now on
    const std::string path = socketOf(name, ::getpid());
    ASSERT_TRUE(fs::exists(path));

    std::atomic<bool> done{false};
    int answer = -1;
    std::thread other([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un addr = addressOf(path);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0) {
            const Frame frame = GetParam().frame;
            unsigned char took = 0;
            if (::send(fd, &frame, sizeof frame, 0) == sizeof frame && ::recv(fd, &took, 1, 0) == 1)
                answer = took;
        }
        ::close(fd);
        done = true;
    });
    const bool finished = pumpUntil([&] { return done.load(); });
    other.join();
    ASSERT_TRUE(finished);
    processPending();
    const bool seen = std::count(dlg.seen.begin(), dlg.seen.end(), std::make_pair(msg, WPARAM{9})) == 1;
    EXPECT_EQ(seen, GetParam().taken);
    EXPECT_EQ(answer, GetParam().taken ? 1 : -1) << "how many windows took it, or no answer";
}

INSTANTIATE_TEST_SUITE_P(Frames, IncomingTest,
    ::testing::Values(IncomingCase{"Broadcast", frameOf(9, 10), true},
        IncomingCase{"NotAFrame", Frame{{'G', 'A', 'R', 'B', 'A', 'G', 'E', '!'}, 9, 10}, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
