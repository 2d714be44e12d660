// The data path's state machine and the dialer's escape on a manual clock: a real data port
// (a pseudo-terminal) with the test as the dialer, and a peer that records what reaches it.
#include "data_path.h"
#include "data_port.h"

#include "lorvex_codes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

namespace v92::lorvex {
namespace {

struct RecordingPeer : DataPeer {
    DataPath *path = nullptr;
    std::string line;
    std::vector<std::string> commands;
    bool left = false;
    void command(const std::string &body) override
    {
        commands.push_back(body);
        path->result("OK", 0);
    }
    size_t toLine(const char *bytes, size_t n) override
    {
        line.append(bytes, n);
        return n;
    }
    void dialerLeft() override { left = true; }
};

class DataPathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/lorvex-path-XXXXXX";
        dir_ = mkdtemp(tmpl);
        port_ = std::make_unique<DataPort>(dir_ + "/modem", nullptr);
        std::string error;
        ASSERT_TRUE(port_->open(error)) << error;
        path_ = std::make_unique<DataPath>(
            *port_, nullptr, [this] { return now_; }, 1000);
        peer_.path = path_.get();
        path_->setPeer(&peer_);
        dialer_ = ::open((dir_ + "/modem").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(dialer_, 0);
        pollfd p{port_->notifyFd(), POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 5000), 1);
        path_->notifyReadable();
        ASSERT_TRUE(port_->attached());
    }
    void TearDown() override
    {
        if (dialer_ >= 0)
            close(dialer_);
        path_.reset();
        port_.reset();
        std::filesystem::remove_all(dir_);
    }
    // The data call is up, its carrier too.
    void online()
    {
        path_->lineEvent(code::kTrapHoldState, code::kNoWaitingCalls);
        path_->lineEvent(code::kTrapHoldEvent, code::kEventDataCall);
        ASSERT_EQ(path_->mode(), DataPath::Mode::Relay);
    }
    // The dialer writes `bytes` at `at` ms; the path reads them then.
    void dialerWrites(const std::string &bytes, Millis at)
    {
        now_ = at;
        ASSERT_EQ(write(dialer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        pollfd p{port_->masterFd(), POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 5000), 1);
        path_->dialerReadable(now_);
    }
    void advance(Millis at)
    {
        now_ = at;
        path_->advance(now_);
    }
    // What the dialer has been sent so far.
    std::string dialerGot()
    {
        std::string got;
        char buffer[256];
        for (ssize_t n; (n = read(dialer_, buffer, sizeof buffer)) > 0;)
            got.append(buffer, static_cast<size_t>(n));
        return got;
    }

    std::string dir_;
    Millis now_ = 100000;
    std::unique_ptr<DataPort> port_;
    std::unique_ptr<DataPath> path_;
    RecordingPeer peer_;
    int dialer_ = -1;
};

// "+++" is an escape only between two guard times (1 s) of silence; otherwise data. Either
// way its bytes reach the line.
TEST_F(DataPathTest, DialersEscapeNeedsSilenceAroundIt)
{
    struct Row {
        const char *name;
        Millis before;     // silence before "+++"
        const char *after; // what follows (empty: nothing)
        Millis afterAt;    // ...and when, after "+++"
        bool escapes;
    };
    const Row rows[] = {
        {"silence shorter than the guard time before", 300, "", 0, false},
        {"a byte within the guard time after", 1500, "x", 300, false},
        {"a guard time of silence on both sides", 1500, "", 0, true},
        {"inside the data", 0, "", 0, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        TearDown();
        SetUp();
        online();
        dialerWrites("data", now_);
        dialerWrites(r.before ? "+++" : "ab+++cd", now_ + r.before);
        if (*r.after)
            dialerWrites(r.after, now_ + r.afterAt);
        advance(now_ + 2500);
        EXPECT_EQ(path_->mode(), r.escapes ? DataPath::Mode::PassThrough : DataPath::Mode::Relay);
        EXPECT_EQ(dialerGot(), r.escapes ? "\r\nOK\r\n" : "");
        EXPECT_NE(peer_.line.find("+++"), std::string::npos) << "the escape's bytes are data too";
    }
}

// The mode follows the modem's events: paused from the waiting call's detection to the
// data call's return; a call that ends hangs the dialer's line up after NO CARRIER.
TEST_F(DataPathTest, ModeFollowsTheModemsEvents)
{
    using M = DataPath::Mode;
    online();
    struct Step {
        uint32_t trap;
        int32_t data;
        M mode;
    };
    const Step steps[] = {
        {code::kTrapHoldState, code::kWaitingCallDetected, M::Paused},
        {code::kTrapHoldEvent, code::kEventCallWaiting, M::Paused},
        {code::kTrapHoldState, code::kWaitingForUserDecision, M::Paused},
        {code::kTrapHoldState, code::kWaitingForModulationDisconnect, M::Paused},
        {code::kTrapHoldState, code::kWaitingForCallResume, M::Paused},
        {code::kTrapHoldEvent, code::kEventAwaitResume, M::Paused},
        {code::kTrapHoldState, code::kWaitingForLocalReconnect, M::Paused},
        {code::kTrapHoldState, code::kNoWaitingCalls, M::Paused}, // the carrier is not back yet
        {code::kTrapHoldEvent, code::kEventDataCall, M::Relay},
        {code::kTrapHoldState, code::kOutgoingCallRequested, M::Paused},
        {code::kTrapHoldState, code::kNoWaitingCalls, M::Relay},
        {code::kTrapHoldEvent, code::kEventLineIdle, M::PassThrough},
    };
    for (const Step &s : steps) {
        path_->lineEvent(s.trap, s.data);
        EXPECT_EQ(path_->mode(), s.mode) << s.trap << "/" << s.data;
    }
    // NO CARRIER first; the line drops a moment later (on the manual clock).
    EXPECT_EQ(dialerGot(), "\r\nNO CARRIER\r\n");
    const std::string before = port_->slavePath();
    advance(now_ + 199);
    EXPECT_EQ(port_->slavePath(), before);
    advance(now_ + 1);
    char byte;
    errno = 0; // a line that ended reads as its end (0), or fails otherwise than "try again"
    EXPECT_LE(read(dialer_, &byte, 1), 0) << "the dialer's line did not end";
    EXPECT_NE(errno, EAGAIN);
    EXPECT_FALSE(peer_.left) << "a call that ended by itself is not hung up again";
}

// While paused, what the dialer writes is not read: it waits in its terminal, and crosses
// once the data call is back.
TEST_F(DataPathTest, DialersDataWaitsThroughAPause)
{
    online();
    path_->lineEvent(code::kTrapHoldState, code::kWaitingCallDetected);
    ASSERT_EQ(write(dialer_, "during", 6), 6);
    EXPECT_EQ(path_->masterEvents() & 1u /* EPOLLIN */, 0u);
    path_->lineEvent(code::kTrapHoldState, code::kNoWaitingCalls);
    path_->lineEvent(code::kTrapHoldEvent, code::kEventDataCall);
    pollfd p{port_->masterFd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    path_->dialerReadable(now_);
    EXPECT_EQ(peer_.line, "during");
}

// A dialer that types commands and never reads its echo and answers is held off as a modem
// holds off a computer that does not read: what waits for it stays bounded, and its own
// writes block. Once it reads, everything comes, in order, and nothing typed was lost.
TEST_F(DataPathTest, DialerThatNeverReadsIsHeldOff)
{
    // The service's loop: the master as it is watched now, until nothing moves.
    size_t mostWaiting = 0;
    auto serve = [&] {
        bool moved = false;
        for (int round = 0; round < 64; ++round) {
            const uint32_t wanted = path_->masterEvents();
            pollfd p{port_->masterFd(),
                static_cast<short>(((wanted & EPOLLIN) ? POLLIN : 0) | ((wanted & EPOLLOUT) ? POLLOUT : 0)), 0};
            if (poll(&p, 1, 0) != 1)
                break;
            if (p.revents & POLLOUT)
                path_->dialerWritable();
            if (p.revents & POLLIN)
                path_->dialerReadable(now_);
            moved = true;
            mostWaiting = std::max(mostWaiting, path_->dialerBacklog());
        }
        return moved;
    };
    // Bytes cross a pseudo-terminal a moment after they are written (the kernel moves them on
    // a worker of its own), so "nothing moved" counts only once nothing becomes ready for a while.
    // `dialerSide` is what the dialer is waiting to do: write, or read.
    auto settled = [&](short dialerSide) {
        const uint32_t wanted = path_->masterEvents();
        pollfd p[2] = {{dialer_, dialerSide, 0},
            {port_->masterFd(),
                static_cast<short>(((wanted & EPOLLIN) ? POLLIN : 0) | ((wanted & EPOLLOUT) ? POLLOUT : 0)), 0}};
        return poll(p, 2, 200) == 0;
    };
    std::string chunk;
    while (chunk.size() < 4096)
        chunk += "AT\r"; // echoed, and answered OK
    std::string typed;
    for (bool moved = true; moved && typed.size() < (4u << 20);) {
        const ssize_t n = write(dialer_, chunk.data(), chunk.size());
        if (n > 0)
            typed.append(chunk, 0, static_cast<size_t>(n));
        moved = serve() || n > 0 || !settled(POLLOUT);
    }
    EXPECT_LT(typed.size(), 1u << 20) << "the dialer was never held off";
    EXPECT_EQ(path_->masterEvents() & EPOLLIN, 0u) << "still reading a dialer that does not read";
    EXPECT_LE(mostWaiting, 16u << 10) << "what waits for the dialer grew";
    errno = 0;
    EXPECT_EQ(write(dialer_, "A", 1), -1) << "the dialer's writes are taken";
    EXPECT_EQ(errno, EAGAIN);

    // The dialer reads at last: its echo and answers come, and its typing is read again.
    std::string got;
    for (int round = 0; round < 100000; ++round) {
        const size_t had = got.size();
        got += dialerGot();
        if (!serve() && got.size() == had && settled(POLLIN))
            break;
    }
    std::string expected;
    for (char c : typed)
        expected += c == '\r' ? std::string("\r\r\nOK\r\n") : std::string(1, c);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the echo and answers differ from what was typed";
    EXPECT_EQ(peer_.commands.size(), static_cast<size_t>(std::count(typed.begin(), typed.end(), '\r')));
}

// Descriptors taken until none is free, as a service with many clients may find itself;
// given back at the end.
class NoFreeDescriptors {
public:
    NoFreeDescriptors()
    {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lower = saved_;
        lower.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 256); // few to take
        setrlimit(RLIMIT_NOFILE, &lower);
        takeAll();
    }
    ~NoFreeDescriptors()
    {
        giveBack();
        setrlimit(RLIMIT_NOFILE, &saved_);
    }
    void takeAll()
    {
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            taken_.push_back(fd);
    }
    void giveBack()
    {
        for (int fd : taken_)
            close(fd);
        taken_.clear();
    }

private:
    rlimit saved_{};
    std::vector<int> taken_;
};

// The dialer leaves when no descriptor is free for its successor's terminal: the link does not
// stay on the closed terminal (whose number another session may get), and a new terminal is
// tried again, later each time, on the service's clock, until one can be made.
TEST_F(DataPathTest, FreshTerminalIsTriedAgainWhenNoDescriptorIsFree)
{
    const std::string link = port_->link(), before = port_->slavePath();
    {
        NoFreeDescriptors none;
        close(std::exchange(dialer_, -1));
        none.takeAll(); // the one the dialer gave back
        pollfd p{port_->masterFd(), POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 5000), 1);
        path_->dialerReadable(now_);
        none.takeAll(); // the old terminal's
        const Millis left = now_;
        EXPECT_EQ(port_->masterFd(), -1);
        struct stat st {};
        EXPECT_NE(lstat(link.c_str(), &st), 0) << "the link still leads to the closed terminal";
        const auto first = path_->nextDeadline();
        ASSERT_TRUE(first) << "no new try at a terminal";
        EXPECT_GT(*first, now_) << "a try at once would spin";
        advance(*first - 1);
        EXPECT_EQ(port_->masterFd(), -1);
        advance(*first);
        EXPECT_EQ(port_->masterFd(), -1) << "a terminal without a descriptor";
        const auto second = path_->nextDeadline();
        ASSERT_TRUE(second);
        EXPECT_GT(*second - *first, *first - left) << "the pause did not grow";
        none.giveBack();
        advance(*second);
    }
    ASSERT_GE(port_->masterFd(), 0) << "no terminal once descriptors were free";
    EXPECT_FALSE(path_->nextDeadline().has_value()) << "still trying";
    char target[256] = {};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), port_->slavePath());

    // The next dialer is served.
    dialer_ = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(dialer_, 0);
    pollfd p{port_->notifyFd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    path_->notifyReadable();
    dialerWrites("AT\r", now_);
    EXPECT_EQ(dialerGot(), "AT\r\r\nOK\r\n");
}

} // namespace
} // namespace v92::lorvex
