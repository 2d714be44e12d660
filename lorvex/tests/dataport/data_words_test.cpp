// The modem's words on both sides of the data port, on the simulated modem and on lorvexd
// --device with our AT modem emulator: in data mode the remote's bytes are never read as the
// modem's words however they are split, a dialer's line is read command by command, and the
// registers the service relies on stay as they are.
#include "data_fixtures.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <termios.h>

#include <chrono>
#include <functional>

namespace v92::lorvex::datatest {
namespace {

// One side of the call each way: what `write` puts in reaches `read`.
struct Ends {
    int dialer = -1;
    int farIn = -1;  // written at the far end
    int farOut = -1; // read at the far end
};

// Each payload whole and split at every position, both ways; a split waits until its first
// part has arrived, so that it crosses in reads of its own. Says what went wrong, or nothing.
std::string payloadsCross(const Ends &e)
{
    auto send = [](int from, int to, const std::string &bytes, size_t split) -> std::string {
        std::string got;
        if (split > 0) {
            if (!DataRig::writeAll(from, bytes.substr(0, split)))
                return "write failed";
            got = DataRig::readExactly(to, split, 10000);
            if (got.size() < split)
                return got;
        }
        if (!DataRig::writeAll(from, bytes.substr(split)))
            return "write failed";
        return got + DataRig::readExactly(to, bytes.size() - split, 10000);
    };
    for (const std::string &p : resultWordPayloads())
        for (size_t split = 0; split < p.size(); ++split) {
            const std::string where = " (split at " + std::to_string(split) + ")";
            if (const std::string got = send(e.farIn, e.dialer, p, split); got != p)
                return "to the dialer: " + testing::PrintToString(p) + where + " came as " +
                    testing::PrintToString(got);
            // Toward the modem, framed so that no guard time of silence can ever surround "+++".
            const std::string framed = "<" + p + ">";
            if (const std::string got = send(e.dialer, e.farOut, framed, split + 1); got != framed)
                return "to the far end: " + testing::PrintToString(framed) + where + " came as " +
                    testing::PrintToString(got);
        }
    return {};
}

int openRaw(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios tio{};
    if (fd >= 0 && tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
    return fd;
}

void expectCallStaysUp(Online &o)
{
    const auto s = o.rig.status();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->connState, code::kConnected) << o.rig.serviceLog();
    const std::string log = o.rig.serviceLog();
    for (const char *never : {"call is gone", "call is over", "event 41 data 1 ", "escaped", "hung up"})
        EXPECT_EQ(log.find(never), std::string::npos) << never << "\n" << log;
}

TEST(DataWords, ResultWordsCrossWhereverTheySplitOnTheSimulatedModem)
{
    Online o;
    ASSERT_GE(o.dialer, 0);
    ASSERT_TRUE(o.dial()) << o.got;
    Ends e{o.dialer};
    ASSERT_TRUE(o.rig.startFarEnd({}, e.farIn, e.farOut)) << o.rig.serviceLog();
    EXPECT_EQ(payloadsCross(e), "");
    expectCallStaysUp(o);
    close(e.farIn);
    close(e.farOut);
}

TEST(DataWords, ResultWordsCrossWhereverTheySplitOnTheAtModem)
{
    OnTheAtModem at;
    ASSERT_TRUE(at.ready());
    Online &o = *at.online;
    ASSERT_TRUE(o.dial()) << o.got << o.rig.serviceLog();
    const int far = openRaw(at.far());
    ASSERT_GE(far, 0);
    EXPECT_EQ(payloadsCross({o.dialer, far, far}), "");
    expectCallStaysUp(o);
    EXPECT_EQ(at.transcript().find("escaped"), std::string::npos) << at.transcript();
    close(far);
}

// What the dialer got up to its final OK or ERROR; empty when none came.
std::string finalAnswer(int dialer)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string got;
    auto final = [&] { return got.find("OK\r\n") != std::string::npos || got.find("ERROR\r\n") != std::string::npos; };
    while (!final()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{dialer, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return {};
        char buffer[512];
        const ssize_t n = ::read(dialer, buffer, sizeof buffer);
        if (n > 0)
            got.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EAGAIN)
            return {};
    }
    return got;
}

// A dialer's lines, as a modem reads them: "&D" is no dial, wvdial's init line works, a "D"
// in a string is part of it, the registers the service relies on stay (a line that would
// change one is answered ERROR, and nothing of it reaches the modem), the others are the
// dialer's; then a dial, and a waiting call that still finds the escape and the line end as
// the service keeps them.
void dialerLinesAsAModemReadsThem(
    Online &o, const std::function<void()> &waitingCall, const std::function<std::string()> &transcript)
{
    struct Row {
        const char *line;
        const char *answer;       // nullptr: OK or ERROR, whichever the modem says
        const char *neverToModem; // for the AT modem: this line does not reach it
    };
    const Row rows[] = {
        {"ATE0\r", "ATE0\r\r\nOK\r\n", nullptr},
        {"AT&C1&D2\r", "\r\nOK\r\n", nullptr},
        {"ATQ0 V1 E1 S0=0 &C1 &D2 +FCLASS=0\r", "\r\nOK\r\n", nullptr},
        {"ATE0\r", "ATE0\r\r\nOK\r\n", nullptr},
        {"AT+CGDCONT=1,\"IP\",\"dial;D.example\"\r", nullptr, nullptr},
        {"ATS2=0\r", "\r\nERROR\r\n", "ATS2=0"},
        {"ATS3=0\r", "\r\nERROR\r\n", "ATS3=0"},
        {"ATS12=1\r", "\r\nERROR\r\n", "ATS12=1"},
        {"ATS0=1\r", "\r\nERROR\r\n", "ATS0=1"},
        {"ATE0S5=0\r", "\r\nERROR\r\n", "ATS5=0"},
        {"ATS0=0S7=60\r", "\r\nOK\r\n", nullptr},
        {"ATS2?\r", "\r\n043\r\n\r\nOK\r\n", nullptr},
        {"AT\r", "\r\nOK\r\n", nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.line);
        ASSERT_TRUE(DataRig::writeAll(o.dialer, r.line));
        const std::string got = finalAnswer(o.dialer);
        ASSERT_NE(got, "") << o.rig.serviceLog();
        if (r.answer) {
            EXPECT_EQ(got, r.answer);
        }
        const auto s = o.rig.status();
        ASSERT_TRUE(s);
        EXPECT_TRUE(s->connState != code::kOriginate && s->connState != code::kTraining && !connected(*s))
            << "a call from " << r.line;
        if (r.neverToModem && transcript) {
            EXPECT_EQ(transcript().find(std::string("] ") + r.neverToModem + "\n"), std::string::npos) << transcript();
        }
    }
    ASSERT_TRUE(DataRig::writeAll(o.dialer, "ATX3DT5550100\r"));
    ASSERT_TRUE(DataRig::expect(o.dialer, "CONNECT", 15000, o.got)) << o.got << o.rig.serviceLog();
    waitingCall();
    EXPECT_TRUE(o.rig.waitStatus(holdState(code::kWaitingForUserDecision))) << o.rig.serviceLog();
    if (transcript) {
        EXPECT_EQ(transcript().find("dialling 2"), std::string::npos) << transcript();
    }
}

TEST(DataWords, DialerLinesOnTheSimulatedModem)
{
    Online o;
    ASSERT_GE(o.dialer, 0);
    dialerLinesAsAModemReadsThem(
        o, [&] { ASSERT_EQ(o.rig.line("call-waiting"), "call waiting"); }, nullptr);
}

TEST(DataWords, DialerLinesOnTheAtModem)
{
    OnTheAtModem at;
    ASSERT_TRUE(at.ready());
    dialerLinesAsAModemReadsThem(
        *at.online, [&] { at.emu("call-waiting --caller \"Ann Smith 555-0100\""); }, [&] { return at.transcript(); });
    // The dialer's bare AT reached the modem; its E0 stayed its own.
    EXPECT_NE(at.transcript().find("] AT\n"), std::string::npos) << at.transcript();
}

} // namespace
} // namespace v92::lorvex::datatest
