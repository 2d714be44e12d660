// The far end of the simulated call (lorvexctl remote-data) leaving, whatever the line is
// doing: the service lets it go and goes back to sleep. The service runs in this process on
// manual clocks, so nothing but a descriptor can wake its loop, and its wake-ups are counted.
#include "service_fixture.h"

#include "codec.h"
#include "io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>

namespace v92::lorvex::servicetest {
namespace {

class FarEndTest : public ServiceTest {
protected:
    void startWithDataPort()
    {
        startService(256 * 1024, std::nullopt, [this](ServerOptions &o) {
            o.dataPortPath = dir_ + "/run/modem";
            o.realClock = [this] { return realNow_.load(); };
        });
    }
    // A far end as lorvexctl remote-data makes one: a connection that said Hello on the far
    // end's channel and got its answer.
    int attachFarEnd()
    {
        const Connected c = connectSocket(socket_, 2000);
        EXPECT_GE(c.fd, 0) << c.message;
        std::vector<uint8_t> out;
        proto::appendFrame(out, proto::Msg::Hello, proto::Hello{proto::kVersion, uint32_t(proto::Channel::FarEnd), 0});
        EXPECT_TRUE(writeAll(c.fd, out, 2000));
        proto::Header h{};
        EXPECT_EQ(recv(c.fd, &h, sizeof h, MSG_WAITALL), static_cast<ssize_t>(sizeof h));
        std::vector<uint8_t> payload(h.length);
        EXPECT_EQ(recv(c.fd, payload.data(), payload.size(), MSG_WAITALL), static_cast<ssize_t>(payload.size()));
        EXPECT_EQ(h.type, static_cast<uint32_t>(proto::Msg::HelloReply));
        EXPECT_TRUE(logged("far end of the line is attached", 1));
        return c.fd;
    }
    bool logged(const std::string &part, size_t times)
    {
        return proc::waitUntil([&] { return serviceLogLines(part).size() >= times; });
    }
    // The loop's wake-ups while a moment of real time passes with nothing for it to do (a
    // loop woken by a hang-up it does not act on wakes thousands of times meanwhile).
    uint64_t wakeUpsOverAMoment()
    {
        const uint64_t before = server_->wakeUps();
        std::this_thread::sleep_for(300ms);
        return server_->wakeUps() - before;
    }
    // A dialer on the data port with a data call it dialled.
    int dialerOnline()
    {
        const int dialer = ::open((dir_ + "/run/modem").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(dialer, 0);
        termios tio{};
        tcgetattr(dialer, &tio);
        cfmakeraw(&tio);
        tcsetattr(dialer, TCSANOW, &tio);
        EXPECT_TRUE(logged("a dialer opened", 1));
        EXPECT_EQ(write(dialer, "ATE0D1\r", 7), 7);
        EXPECT_TRUE(logged("the dialer dials", 1));
        const Timing t;
        advance(t.originate + t.v8bis + t.trainingFull);
        EXPECT_TRUE(proc::waitUntil([&] { return status().connState == code::kConnected; }));
        return dialer;
    }
    // What the dialer reads until `text` has come.
    std::string readUntil(int fd, const std::string &text)
    {
        std::string got;
        while (got.find(text) == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0)
                break;
            char buffer[256];
            const ssize_t k = read(fd, buffer, sizeof buffer);
            if (k <= 0)
                break;
            got.append(buffer, static_cast<size_t>(k));
        }
        return got;
    }
};

TEST_F(FarEndTest, AFarEndThatLeavesAnIdleLineIsLetGo)
{
    startWithDataPort();
    const int far = attachFarEnd();
    ASSERT_EQ(send(far, "unsent", 6, MSG_NOSIGNAL), 6);
    close(far);
    ASSERT_TRUE(logged("far end of the line left", 1));
    EXPECT_EQ(serviceLogLines("6 bytes it sent were never carried").size(), 1u);
    EXPECT_LE(wakeUpsOverAMoment(), 2u) << "the service does not sleep after the far end left";
    // Its place is free for the next one.
    const int next = attachFarEnd();
    close(next);
}

TEST_F(FarEndTest, AFarEndThatLeavesAHeldCallIsHeardOutAfterTheResume)
{
    startWithDataPort();
    const int dialer = dialerOnline();
    const int far = attachFarEnd();
    const Timing t;
    line(LineCmd::CallWaiting, 0, "Ann Smith 555-0100");
    advance(t.waitingTone + t.callerId + t.remoteReply);
    ASSERT_EQ(line(LineCmd::UserResponse, code::kAccept).status, proto::LineStatus::Done);
    advance(t.modulationStop);
    ASSERT_TRUE(proc::waitUntil([&] { return status().holdState == code::kWaitingForCallResume; }));

    // On hold, its last words wait for the line, and it leaves.
    ASSERT_EQ(send(far, "last words", 10, MSG_NOSIGNAL), 10);
    close(far);
    ASSERT_TRUE(logged("far end of the line ended its stream", 1));
    EXPECT_LE(wakeUpsOverAMoment(), 2u) << "the service does not sleep while its far end's end waits";
    EXPECT_TRUE(serviceLogLines("far end of the line left").empty()) << "let go before its last words crossed";

    ASSERT_EQ(line(LineCmd::UserResponse, code::kResume).status, proto::LineStatus::Done);
    advance(t.localReconnect + t.resumeRetrain);
    EXPECT_NE(readUntil(dialer, "last words").find("last words"), std::string::npos);
    EXPECT_TRUE(logged("far end of the line left", 1));
    EXPECT_LE(wakeUpsOverAMoment(), 2u);
    close(dialer);
}

} // namespace
} // namespace v92::lorvex::servicetest
