// lorvexd against clients that misbehave, one table: descriptors used up, a client that
// never reads, thousands of idle connections, and a service of another user waiting on the
// socket path for an access code. The service stays quick and cheap for everyone else, and
// the library never hands the code to a stranger.
#include "processes.h"
#include "test_service.h"

#include "codec.h"
#include "io.h"
#include "line_client.h"

#include <lorvex.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace v92::lorvex {
namespace {

using namespace proc;
using Clock = std::chrono::steady_clock;

constexpr uid_t kNobody = 65534;

class HostileClientTest : public ::testing::Test {
protected:
    void SetUp() override { chmod(dir_.c_str(), 0755); }
    void TearDown() override
    {
        for (int fd : idle_)
            close(fd);
        stopProcess(daemon_, SIGTERM);
    }
    void startService(const std::vector<std::string> &helperOptions = {}, const std::vector<std::string> &extra = {})
    {
        std::vector<std::string> args{LORVEX_TEST_HELPER_PATH, "run"};
        args.insert(args.end(), helperOptions.begin(), helperOptions.end());
        args.insert(args.end(), {"--", LORVEXD_PATH, "--socket", socket_});
        args.insert(args.end(), extra.begin(), extra.end());
        daemon_ = spawn(args, log_);
        ASSERT_GT(daemon_, 0);
        ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(socket_); })) << readFile(log_);
    }
    // A connection that said hello on the line channel and then nothing; -1 when refused.
    int idleConnection()
    {
        const Connected c = connectSocket(socket_, 2000);
        if (c.fd < 0)
            return -1;
        std::vector<uint8_t> out;
        proto::appendFrame(out, proto::Msg::Hello, proto::Hello{proto::kVersion, 3, 0});
        writeAll(c.fd, out, 1000);
        idle_.push_back(c.fd);
        return c.fd;
    }
    bool statusAnswers()
    {
        LineClient client;
        std::string error;
        return client.connect(socket_, error) && client.status(error).has_value();
    }
    TestService folder_{"lorvex-hostile"}; // the service runs under the test helper, started here
    const std::string &dir_ = folder_.dir();
    const std::string &socket_ = folder_.socket();
    const std::string log_ = folder_.file("lorvexd.log");
    pid_t daemon_ = -1;
    std::vector<int> idle_;
};

// With its descriptors used up, the service refuses what it cannot take, pauses accepting
// instead of spinning, and serves again once descriptors are free.
TEST_F(HostileClientTest, DescriptorExhaustionKeepsTheCpuLow)
{
    startService({"--nofile", "64"}, {"--max-clients", "1000"});
    for (int i = 0; i < 120; ++i)
        idleConnection();
    const double cpuBefore = cpuSeconds(daemon_);
    std::this_thread::sleep_for(1s); // the service sits with its backlog full and no descriptors
    const double used = cpuSeconds(daemon_) - cpuBefore;
    EXPECT_LT(used, 0.2) << "seconds of CPU in one second out of descriptors";
    // Some of the waiting ones were told why they are not served.
    bool toldWhy = false;
    for (int fd : idle_) {
        FrameReader reader;
        proto::Frame f;
        if (reader.next(fd, 0, f) == ReadStatus::Ok && f.type == proto::Msg::Error &&
            proto::getText(f.as<proto::Error>().text).find("no file descriptors") != std::string::npos)
            toldWhy = true;
    }
    EXPECT_TRUE(toldWhy);
    EXPECT_NE(readFile(log_).find("out of file descriptors"), std::string::npos) << readFile(log_);
    for (int fd : idle_)
        close(fd);
    idle_.clear();
    EXPECT_TRUE(waitUntil([&] { return statusAnswers(); })) << "serves again once descriptors are free";
}

// A client that sends requests and never reads the replies is dropped; the others go on.
TEST_F(HostileClientTest, NeverReadingClientIsDropped)
{
    startService();
    const int fd = connectSocket(socket_, 2000).fd;
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> hello;
    proto::appendFrame(hello, proto::Msg::Hello, proto::Hello{proto::kVersion, 3, 0});
    ASSERT_TRUE(writeAll(fd, hello, 2000));
    std::vector<uint8_t> burst;
    for (int i = 0; i < 1000; ++i)
        proto::appendFrame(burst, proto::Msg::Status, nullptr, 0);
    // Its replies pile up until the service gives up on it and closes the connection.
    int rounds = 0;
    while (rounds < 200 && writeAll(fd, burst, 1000))
        ++rounds;
    EXPECT_LT(rounds, 200) << "the service went on taking requests whose replies nobody reads";
    EXPECT_TRUE(statusAnswers()) << "others are served meanwhile";
    EXPECT_TRUE(waitUntil([&] { return readFile(log_).find("dropped: it stopped reading") != std::string::npos; }))
        << readFile(log_);
    close(fd);
}

// A service of another user on the socket path never learns the access code.
TEST_F(HostileClientTest, FakeServiceOfAnotherUserGetsNoAccessCode)
{
    if (!privileged())
        GTEST_SKIP() << "needs root to run the fake service as another user";
    chown(dir_.c_str(), kNobody, kNobody);
    chmod(dir_.c_str(), 0777);
    const std::string report = dir_ + "/report";
    daemon_ = spawn({LORVEX_TEST_HELPER_PATH, "run", "--as-nobody", "--", LORVEX_TEST_HELPER_PATH, "fake-service",
        socket_, report});
    // Its socket is there from its bind, before it listens: asked until it answers.
    ASSERT_TRUE(waitUntil([&] { return ModemEnum() == 1u; })) << "the fake answers like a service";
    EXPECT_EQ(ModemPrivilegeOpen(1, 0, "Wren53"), 0u);
    const MODEM_HANDLE ordinary = ModemOpen(1, nullptr);
    EXPECT_NE(ordinary, 0u) << "an ordinary open carries no secret and goes ahead";
    EXPECT_EQ(readFile(report), "") << "the fake service was sent an access code";
    ModemClose(ordinary);
}

// A guesser of access codes gains nothing from a fresh connection per guess, nor from guessing on
// many connections at once: the user's wrong codes are counted across connections, and their
// answers go out one doubling delay after another (100, 200, 400, then 800 ms each).
TEST_F(HostileClientTest, GuessesAreSlowedPerUserOverFreshAndParallelConnections)
{
    startService();
    // A request connection that sends one privileged open with a wrong code.
    auto guess = [&]() {
        const Connected c = connectSocket(socket_, 2000);
        EXPECT_GE(c.fd, 0) << c.message;
        std::vector<uint8_t> out;
        proto::appendFrame(out, proto::Msg::Hello, proto::Hello{proto::kVersion, 1, 0});
        proto::Open o{1, 1, {}};
        proto::setText(o.accessCode, "guess");
        proto::appendFrame(out, proto::Msg::Open, o);
        EXPECT_TRUE(writeAll(c.fd, out, 2000));
        return c.fd;
    };
    // Waits for the refusal; false when something else came.
    auto refused = [](int fd, FrameReader &reader) {
        proto::Frame f;
        if (reader.next(fd, 10000, f) != ReadStatus::Ok || f.type != proto::Msg::HelloReply)
            return false;
        return reader.next(fd, 10000, f) == ReadStatus::Ok && f.type == proto::Msg::OpenReply &&
            f.as<proto::OpenReply>().handle == 0;
    };
    // Fresh connections one after another: the same doubling as on one connection. Only lower
    // bounds are checked: the service may be late on a busy machine, never early.
    for (const auto delay : {100ms, 200ms, 400ms}) {
        const auto start = Clock::now();
        const int fd = guess();
        FrameReader reader;
        EXPECT_TRUE(refused(fd, reader));
        EXPECT_GE(Clock::now() - start, delay - 5ms);
        close(fd);
    }
    // Three at once: 800 ms after one another, whatever connection each came on.
    const auto start = Clock::now();
    std::vector<int> fds;
    for (int i = 0; i < 3; ++i)
        fds.push_back(guess());
    std::vector<Clock::duration> answered;
    std::vector<std::thread> readers;
    std::mutex mutex;
    for (int fd : fds)
        readers.emplace_back([&, fd] {
            FrameReader reader;
            const bool ok = refused(fd, reader);
            std::lock_guard lock(mutex);
            EXPECT_TRUE(ok);
            answered.push_back(Clock::now() - start);
        });
    for (auto &t : readers)
        t.join();
    for (int fd : fds)
        close(fd);
    std::sort(answered.begin(), answered.end());
    ASSERT_EQ(answered.size(), 3u);
    for (size_t k = 0; k < answered.size(); ++k)
        EXPECT_GE(answered[k], 800ms * static_cast<int>(k + 1) - 5ms) << "answer " << k + 1;
    const std::string log = readFile(log_);
    EXPECT_NE(log.find("wrong access code (1 from user"), std::string::npos) << log;
    EXPECT_NE(log.find("wrong access code (4 so far from user"), std::string::npos) << log;
}

} // namespace
} // namespace v92::lorvex
