// The end of a call on lorvexd --device with our AT modem emulator, as a dialer lives it: the
// carrier line ends the call (and the dialer's line), and the dialer's line ending always
// leaves the modem on hook in command state, whatever the service believed of the call.
#include "data_fixtures.h"

#include <gtest/gtest.h>

#include <termios.h>

#include <chrono>
#include <cstdio>

namespace v92::lorvex::datatest {
namespace {

// The emulator's transcript from `from` on.
std::string since(const std::string &transcript, size_t from)
{
    return transcript.substr(std::min(from, transcript.size()));
}

// The next dialer finds the modem in command state: its AT is answered by the modem itself.
void nextDialerFindsTheModem(OnTheAtModem &at)
{
    Online &o = *at.online;
    int next = -1;
    ASSERT_TRUE(proc::waitUntil([&] { return (next = o.rig.openDialer()) >= 0; })) << std::strerror(errno);
    const size_t before = at.transcript().size();
    ASSERT_TRUE(DataRig::writeAll(next, "AT\r"));
    std::string got;
    EXPECT_TRUE(DataRig::expect(next, "\r\nOK\r\n", 15000, got)) << got << o.rig.serviceLog();
    EXPECT_NE(since(at.transcript(), before).find("] AT\n"), std::string::npos) << "the AT did not reach the modem\n"
                                                                                << at.transcript();
    close(next);
}

// The carrier dropping in data mode ends the call: 41/1 for the programs, NO CARRIER and the
// end of its line for the dialer. (How long it takes is printed: the goal is well within a
// second.)
TEST(DataCarrier, DroppedCarrierEndsTheCallAndTheDialersLine)
{
    OnTheAtModem at;
    ASSERT_TRUE(at.ready());
    Online &o = *at.online;
    ASSERT_TRUE(o.dial()) << o.got << o.rig.serviceLog();
    const auto start = std::chrono::steady_clock::now();
    at.emu("remote hangup");
    std::string got;
    ASSERT_TRUE(DataRig::hungUp(o.dialer, 10000, got)) << o.rig.serviceLog();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::printf("the dialer's line ended %lld ms after the carrier dropped\n", static_cast<long long>(ms));
    EXPECT_NE(got.find("NO CARRIER"), std::string::npos) << got;
    EXPECT_TRUE(o.rig.waitStatus(idle)) << o.rig.serviceLog();
    EXPECT_TRUE(o.rig.logSays("the carrier line dropped: the call is over")) << o.rig.serviceLog();
    EXPECT_TRUE(o.rig.logSays("event 41 data 1 (line idle)")) << o.rig.serviceLog();
    close(std::exchange(o.dialer, -1));
    nextDialerFindsTheModem(at);
}

// The dialer closes its port in the middle of a data call: the escape and ATH (DTR drops too,
// which a pseudo-terminal cannot show), and the next dialer finds the modem on hook.
TEST(DataCarrier, ClosingThePortHangsUp)
{
    OnTheAtModem at;
    ASSERT_TRUE(at.ready());
    Online &o = *at.online;
    ASSERT_TRUE(o.dial()) << o.got << o.rig.serviceLog();
    const size_t before = at.transcript().size();
    close(std::exchange(o.dialer, -1));
    ASSERT_TRUE(o.rig.waitStatus(idle)) << o.rig.serviceLog();
    ASSERT_TRUE(o.rig.logSays("modem: on hook")) << o.rig.serviceLog();
    const std::string after = since(at.transcript(), before);
    EXPECT_NE(after.find("escaped to online command mode"), std::string::npos) << after;
    EXPECT_NE(after.find("] ATH"), std::string::npos) << after;
    nextDialerFindsTheModem(at);
}

// The service believes the call is over while the modem is still on line (a modem without a
// carrier line, read in the data as the user asked, and data that says NO CARRIER): the
// dialer's line ends, and the modem is put on hook all the same. The next dialer's AT is
// answered by the modem, never carried to the far end as data.
TEST(DataCarrier, AModemStillOnLineIsHungUpWhateverTheServiceBelieves)
{
    OnTheAtModem at({"modem no-dcd"}, {"--no-carrier-line"});
    ASSERT_TRUE(at.ready());
    Online &o = *at.online;
    ASSERT_TRUE(o.dial()) << o.got << o.rig.serviceLog();
    const int far = ::open(at.far().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(far, 0);
    termios tio{};
    tcgetattr(far, &tio);
    cfmakeraw(&tio);
    tcsetattr(far, TCSANOW, &tio);
    const size_t before = at.transcript().size();
    ASSERT_TRUE(DataRig::writeAll(far, "\r\nNO CARRIER\r\n"));
    std::string got;
    ASSERT_TRUE(DataRig::hungUp(o.dialer, 10000, got)) << o.rig.serviceLog();
    close(std::exchange(o.dialer, -1));
    ASSERT_TRUE(o.rig.logSays("modem: on hook")) << o.rig.serviceLog();
    const std::string after = since(at.transcript(), before);
    EXPECT_NE(after.find("escaped to online command mode"), std::string::npos) << after;
    EXPECT_NE(after.find("] ATH"), std::string::npos) << after;
    nextDialerFindsTheModem(at);
    // Nothing of the next dialer's reached the far end (the escape's "+++" did, as on a line).
    char buffer[256];
    const ssize_t n = ::read(far, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0))).find("AT"), std::string::npos);
    close(far);
}

} // namespace
} // namespace v92::lorvex::datatest
