// PPP with a peer that is not ours: Debian's slirp speaking PPP on its standard input and
// output (-P; slirp-fullbolt, the build of the package that runs on 64-bit glibc) at the far
// end of a call, on the simulated modem and on lorvexd --device with our AT modem emulator.
// slirp runs in a network namespace of its own where one can be made, and nothing is sent to
// any address: LCP and IPCP only. The dialer is the tests' small PPP speaker: the link opens,
// echoes carrying the modem's words are answered intact before, during and after a held call,
// every frame's checksum is good, Terminate is answered, and closing the port hangs up.
#include "data_fixtures.h"
#include "ppp_speaker.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <functional>
#include <thread>

namespace v92::lorvex::datatest {
namespace {

using namespace std::chrono_literals;

constexpr const char *kSlirp = "/usr/bin/slirp-fullbolt";

// slirp in a network namespace of its own, where this machine lets one be made; its home
// (where it would look for a .slirprc) is the test's folder.
std::vector<std::string> slirpCommand(const std::string &home)
{
    std::vector<std::string> args = {"env", "HOME=" + home};
    if (proc::runToEnd({"unshare", "-n", "true"}) == 0)
        args.insert(args.end(), {"unshare", "-n"});
    args.insert(args.end(), {kSlirp, "-P"});
    return args;
}

// The whole session on a dialer that has its call: `waitingCall` brings a waiting call,
// `afterClose` checks the hang-up on the modem.
void pppSession(Online &o, const std::function<void()> &waitingCall)
{
    ppp::Speaker s(o.dialer);
    ASSERT_TRUE(s.open(30000)) << s.story() << o.rig.serviceLog();
    for (const std::string &words : resultWordPayloads()) {
        const auto reply = s.awaitEchoReply(s.sendEcho(words), 10000);
        ASSERT_TRUE(reply) << s.story();
        EXPECT_EQ(*reply, words);
    }

    waitingCall();
    ASSERT_TRUE(o.rig.waitStatus(holdState(code::kWaitingForUserDecision))) << o.rig.serviceLog();
    ASSERT_EQ(o.rig.line("user accept"), "accepted");
    ASSERT_TRUE(o.rig.waitStatus(holdState(code::kWaitingForCallResume))) << o.rig.serviceLog();
    // On hold nothing crosses: the echo waits for the resume.
    const uint8_t during = s.sendEcho("during the hold\r\nNO CARRIER\r\n");
    EXPECT_FALSE(s.awaitEchoReply(during, 300)) << "an echo crossed a held call";
    ASSERT_EQ(o.rig.line("user resume"), "resumed");
    const auto late = s.awaitEchoReply(during, 30000);
    ASSERT_TRUE(late) << s.story() << o.rig.serviceLog();
    EXPECT_EQ(*late, "during the hold\r\nNO CARRIER\r\n");
    const auto after = s.awaitEchoReply(s.sendEcho("after the hold\r\nOK\r\n"), 10000);
    EXPECT_EQ(after.value_or("(none)"), "after the hold\r\nOK\r\n") << s.story();

    EXPECT_TRUE(s.terminate(10000)) << s.story();
    EXPECT_EQ(s.badFrames(), 0u) << s.story();
    EXPECT_GT(s.goodFrames(), resultWordPayloads().size());
    const auto status = o.rig.status();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->connState, code::kConnected) << "the call ended during the PPP session\n" << o.rig.serviceLog();
    close(std::exchange(o.dialer, -1));
    EXPECT_TRUE(o.rig.waitStatus(idle)) << "closing the port did not hang up\n" << o.rig.serviceLog();
}

TEST(PppWithSlirp, OnTheSimulatedModem)
{
    if (access(kSlirp, X_OK) != 0)
        GTEST_SKIP() << "PPP with slirp not run: " << kSlirp << " is not installed (Debian package slirp)";
    Online o;
    ASSERT_GE(o.dialer, 0);
    ASSERT_EQ(o.rig.line("remote grant unlimited"), "the remote grants unlimited hold");
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ASSERT_GT(o.rig.spawn(slirpCommand(o.rig.dir()), pair[0], pair[0]), 0);
    ASSERT_GT(o.rig.spawn({LORVEXCTL_PATH, "--socket", o.rig.socket(), "remote-data"}, pair[1], pair[1]), 0);
    close(pair[0]);
    close(pair[1]);
    ASSERT_TRUE(o.dial()) << o.got;
    pppSession(o, [&] { ASSERT_EQ(o.rig.line("call-waiting"), "call waiting"); });
}

TEST(PppWithSlirp, OnTheAtModem)
{
    if (access(kSlirp, X_OK) != 0)
        GTEST_SKIP() << "PPP with slirp not run: " << kSlirp << " is not installed (Debian package slirp)";
    OnTheAtModem at({"remote grant unlimited"});
    ASSERT_TRUE(at.ready());
    Online &o = *at.online;
    ASSERT_TRUE(o.dial()) << o.got << o.rig.serviceLog();
    const int far = o.rig.remoteLine(at.far());
    ASSERT_GE(far, 0);
    ASSERT_GT(o.rig.spawn(slirpCommand(o.rig.dir()), far, far), 0);
    close(far);
    const size_t before = at.transcript().size();
    pppSession(o, [&] { at.emu("call-waiting --caller \"Ann Smith 555-0100\""); });
    ASSERT_TRUE(o.rig.logSays("modem: on hook")) << o.rig.serviceLog();
    EXPECT_NE(at.transcript().substr(before).find("] ATH"), std::string::npos) << at.transcript();
}

} // namespace
} // namespace v92::lorvex::datatest
