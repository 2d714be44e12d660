// liblorvex and the service over a real socket. The service runs in this process on a
// manual clock (or, where it must die, as a lorvexd process); sockets and registry files
// live in a temporary folder.
#include "service_fixture.h"

#include "processes.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace v92::lorvex::servicetest {
namespace {

// No service is started here, so each library call must fail at once: zero for the modem count,
// handles, controls and traps, and the helper's -999 marker for a failed query.
TEST_F(ServiceTest, NoServiceMeansNoModem)
{
    EXPECT_EQ(ModemEnum(), 0u);
    EXPECT_EQ(ModemOpen(1, recordEvent), 0u);
    EXPECT_EQ(ModemPrivilegeOpen(1, 0, "Wren53"), 0u);
    EXPECT_EQ(monitorInt(1, 41), -999);
    EXPECT_EQ(ModemControl(1, 7, nullptr, 0, nullptr, 0, nullptr), 0);
    MODEM_TRAP_RECORD r{};
    EXPECT_EQ(ModemSetTrap(1, 109, 1, &r), 0);
    // Closing a handle that was never opened must return quietly; the test passes as long as it
    // neither crashes nor hangs.
    ModemClose(1); // harmless
}

// Arms only trap 109 on one handle and drives the line through open, dial and close. Exactly two
// events must arrive, on a thread other than the test's, each carrying the handle as its context.
TEST_F(ServiceTest, EventsArriveOnALibraryThreadForArmedTrapsOnly)
{
    startService();
    const MODEM_HANDLE h = openArmed({109});
    line(LineCmd::PortOpen);
    line(LineCmd::Dial); // 41 is not armed: nothing of it may arrive
    // Moves the manual clock 30 s so the timed steps the dial started fall due before the close;
    // events they produce under unarmed codes must still stay out of the log.
    advance(30000);
    line(LineCmd::PortClose);
    // waitFor only blocks until at least two entries exist; the exact comparison after it also
    // rules out any extra event recorded by then.
    ASSERT_TRUE(log_.waitFor(2));
    EXPECT_EQ(log_.snapshot(), (std::vector<Event>{{109, 0}, {109, 1}}));
    // The callback runs on a thread the library owns, so its id differs from the test thread's.
    EXPECT_NE(log_.threads[0], std::this_thread::get_id());
    // The callback's context is the handle the trap was armed on.
    EXPECT_EQ(log_.contexts[0], h);

    // Disarmed: a second handle armed after it proves the first one's event would be in.
    ASSERT_EQ(ModemSetTrap(h, 109, 0, &records_.front()), 1);
    // After h's trap is disarmed, the third event must come through h2, and the total must stay at
    // three, so nothing came from h's disarmed trap.
    const MODEM_HANDLE h2 = openArmed({109});
    line(LineCmd::PortOpen);
    ASSERT_TRUE(log_.waitFor(3));
    EXPECT_EQ(log_.snapshot().size(), 3u);
    EXPECT_EQ(log_.contexts[2], h2);
    ModemClose(h);
    ModemClose(h2);
}

// A callback that waits for the test thread's query must not stall that query. The library has to
// answer queries while its event thread sits inside the callback; otherwise both sides would wait
// until kGuard.
TEST_F(ServiceTest, CallbackBlockedUntilAQueryReturnsDoesNotDeadlock)
{
    startService();
    std::mutex m;
    std::condition_variable cv;
    bool inCallback = false, queryDone = false, callbackTimedOut = false, callbackDone = false;
    // The lambda handed to ModemOpen captures nothing, so it can reach the test's state only
    // through this static.
    static std::function<void()> body;
    body = [&] {
        std::unique_lock lock(m);
        inCallback = true;
        cv.notify_all();
        // Like vek's SendMessage: the callback waits for the window thread, which queries.
        callbackTimedOut = !cv.wait_for(lock, kGuard, [&] { return queryDone; });
        callbackDone = true;
        cv.notify_all();
    };
    const MODEM_HANDLE h = ModemOpen(ModemEnum(), [](uint32_t, uint32_t, const MODEM_EVENT_RECORD *) { body(); });
    MODEM_TRAP_RECORD record{};
    ASSERT_EQ(ModemSetTrap(h, 109, 1, &record), 1);
    line(LineCmd::PortOpen);
    {
        std::unique_lock lock(m);
        // Waits until the event thread is inside the callback, so the query below really runs
        // while the callback blocks.
        ASSERT_TRUE(cv.wait_for(lock, kGuard, [&] { return inCallback; }));
    }
    // Any answer here shows the query did not need the event thread, which is held by the
    // callback.
    EXPECT_EQ(monitorInt(h, 41), 1) << "the query goes through while the callback blocks";
    {
        std::lock_guard lock(m);
        queryDone = true;
    }
    cv.notify_all();
    ModemSetTrap(h, 109, 0, &record);
    ModemClose(h);
    // The callback's thread still uses this test's locals until it has left the callback.
    std::unique_lock lock(m);
    // callbackTimedOut is read only after callbackDone is set under m, so the test sees the
    // callback's final value.
    ASSERT_TRUE(cv.wait_for(lock, kGuard, [&] { return callbackDone; }));
    EXPECT_FALSE(callbackTimedOut);
}

// Ordinary handles are refused the privileged codes 3001 and 3006. ModemPrivilegeOpen admits only
// modem 1 with the exact code, and refuses a case change, a prefix, an extra character, an empty
// string, null and a 200-character string.
TEST_F(ServiceTest, PrivilegedCodesNeedAPrivilegedHandleAndTheRightCode)
{
    startService();
    line(LineCmd::PortOpen);
    const MODEM_HANDLE ordinary = ModemOpen(ModemEnum(), nullptr);
    ASSERT_NE(ordinary, 0u);
    // Out-size 4 leaves room for one int32_t, so the -999 comes from the missing privilege, not
    // from the buffer.
    EXPECT_EQ(monitorInt(ordinary, 3001, 4), -999);
    EXPECT_EQ(ModemControl(ordinary, 3006, nullptr, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(ModemPrivilegeOpen(1, 0, "wren53"), 0u);
    EXPECT_EQ(ModemPrivilegeOpen(1, 0, "Wren5"), 0u);
    EXPECT_EQ(ModemPrivilegeOpen(1, 0, "Wren533"), 0u);
    EXPECT_EQ(ModemPrivilegeOpen(1, 0, ""), 0u);
    EXPECT_EQ(ModemPrivilegeOpen(1, 0, nullptr), 0u);
    // The temporary string lives until the end of the full expression, so its c_str stays valid
    // for the whole call.
    EXPECT_EQ(ModemPrivilegeOpen(1, 0, std::string(200, 'W').c_str()), 0u);
    EXPECT_EQ(ModemPrivilegeOpen(2, 0, "Wren53"), 0u) << "there is only modem 1";
    const MODEM_HANDLE privileged = ModemPrivilegeOpen(1, 0, "Wren53");
    ASSERT_NE(privileged, 0u);
    // A line that is open but has not dialed reports code::kIdle.
    EXPECT_EQ(monitorInt(privileged, 3001, 4), code::kIdle) << "out-size 4 still takes one value";
    // Starts at 99 so the check below shows that ModemControl really wrote 0.
    uint32_t outLength = 99;
    EXPECT_EQ(ModemControl(privileged, 3006, nullptr, 0, nullptr, 0, &outLength), 1);
    EXPECT_EQ(outLength, 0u);
    ModemClose(privileged);
    // Once the handle is closed, its number is refused even for a code it could use before.
    EXPECT_EQ(monitorInt(privileged, 3001, 4), -999) << "a closed handle is gone";
    ModemClose(ordinary);
}

// An exact match passes. A different last character and a shorter prefix fail, and an empty
// candidate fails even against an empty field.
TEST_F(ServiceTest, AccessCodeComparison)
{
    char field[64] = "Wren53";
    EXPECT_TRUE(Server::accessCodeMatches("Wren53", field, sizeof field));
    EXPECT_FALSE(Server::accessCodeMatches("Wren54", field, sizeof field));
    EXPECT_FALSE(Server::accessCodeMatches("Wren5", field, sizeof field));
    EXPECT_FALSE(Server::accessCodeMatches("", "", 1));
}

// The road of one waiting call through the library, as vek walks it.
TEST_F(ServiceTest, WaitingCallRoadThroughTheLibrary)
{
    // Walks one waiting call with traps 41, 103, 105 and 109 armed: dial and connect, a waiting
    // call with caller text, queries, accept, resume. The exact event order is checked at each
    // stage.
    startService();
    const MODEM_HANDLE h = openArmed({41, 103, 105, 109});
    const Timing t;
    line(LineCmd::Dial);
    // The sum of the Timing phases lands the clock exactly where training ends, so the connect
    // event is due.
    advance(t.originate + t.v8bis + t.trainingFull);
    ASSERT_TRUE(log_.waitFor(2)); // 109/0, 41/11
    EXPECT_EQ(log_.snapshot(), (std::vector<Event>{{109, 0}, {41, 11}}));

    // The third argument becomes the request's text, and the line helper flags it as present.
    line(LineCmd::CallWaiting, 0, "Ann Smith 555-0100");
    advance(t.waitingTone + t.callerId + t.remoteReply);
    // Seven events: the two already checked plus five from the waiting call.
    ASSERT_TRUE(log_.waitFor(7));
    auto seen = log_.snapshot();
    // begin() + 2 skips the two connect-stage events checked above.
    EXPECT_EQ(std::vector<Event>(seen.begin() + 2, seen.end()),
        (std::vector<Event>{{105, 1}, {105, 2}, {41, 19}, {105, 3}, {103, 500}}));

    // Filling the buffer with '#' shows exactly where the library stopped writing.
    char caller[260];
    std::memset(caller, '#', sizeof caller);
    MODEM_OUT_DESC out{caller};
    uint32_t length = 0;
    // 259 bytes leave room for the text and its terminator; length is 18, the text without the
    // terminator.
    ASSERT_EQ(ModemMonitor(h, 104, nullptr, 0, &out, 259, &length), 1);
    EXPECT_STREQ(caller, "Ann Smith 555-0100");
    EXPECT_EQ(length, 18u);
    std::memset(caller, '#', sizeof caller);
    // With out-size 8 only 4 bytes of text are written, so byte 4 keeps its '#'. As in the sample
    // test below, the reported length runs 4 below the out-size.
    ASSERT_EQ(ModemMonitor(h, 104, nullptr, 0, &out, 8, &length), 1);
    EXPECT_EQ(std::string(caller, 5), "Ann #") << "4 bytes of text, no room for a terminator";
    EXPECT_EQ(monitorInt(h, 102), 60);
    EXPECT_EQ(monitorInt(h, 108), 20);

    // resume and bogus share the value 4; bogus is only sent with in-size 3, so its refusal comes
    // from the size alone.
    const int32_t accept = 1, resume = 4, bogus = 4;
    EXPECT_EQ(ModemControl(h, 2, &accept, 4, nullptr, 0, nullptr), 1);
    EXPECT_EQ(ModemControl(h, 2, &accept, 4, nullptr, 0, nullptr), 0) << "already accepted";
    EXPECT_EQ(ModemControl(h, 2, nullptr, 4, nullptr, 0, nullptr), 0) << "in-size without a buffer";
    EXPECT_EQ(ModemControl(h, 2, &bogus, 3, nullptr, 0, nullptr), 0) << "in-size must be 4";
    // With the call accepted, the step due after modulationStop produces three more events.
    advance(t.modulationStop);
    ASSERT_TRUE(log_.waitFor(10));
    seen = log_.snapshot();
    // begin() + 7 skips the seven events checked earlier.
    EXPECT_EQ(std::vector<Event>(seen.begin() + 7, seen.end()), (std::vector<Event>{{105, 7}, {105, 4}, {41, 21}}));
    // Control 2 with value 4 is accepted at this stage, after the three events above.
    EXPECT_EQ(ModemControl(h, 2, &resume, 4, nullptr, 0, nullptr), 1);
    advance(t.localReconnect + t.resumeRetrain);
    // Fourteen events: ten so far plus four from the resume and retrain. The last is 41/11, the
    // same event the first connect produced.
    ASSERT_TRUE(log_.waitFor(14));
    EXPECT_EQ(log_.snapshot().back(), (Event{41, 11}));
    EXPECT_EQ(status().holdState, code::kNoWaitingCalls);
    ModemClose(h);
}

// A privileged handle reads samples with monitor code 28 and source 2. The library writes no more
// than the out-size allows and reports the bytes written.
TEST_F(ServiceTest, LiveSamplesThroughTheLibrary)
{
    startService();
    const MODEM_HANDLE p = ModemPrivilegeOpen(1, 0, "Wren53");
    const Timing t;
    line(LineCmd::Dial);
    advance(t.originate + t.v8bis + t.trainingFull);
    // The status round trip goes through the same service loop as the wake from advance, which
    // orders it after the connect.
    status(); // the service has connected once it answers
    int32_t samples[201];
    // A canary word just past the 200 samples the 804-byte call is expected to fill.
    samples[200] = 0x5A5A5A5A;
    MODEM_OUT_DESC out{samples};
    uint32_t length = 0;
    const int32_t source = 2;
    ASSERT_EQ(ModemMonitor(p, 28, &source, 4, &out, 804, &length), 1);
    // The reported length is 4 below the out-size: 804 gives 800 bytes, 200 samples.
    EXPECT_EQ(length, 800u);
    EXPECT_EQ(samples[200], 0x5A5A5A5A) << "nothing beyond the capacity";
    // Out-size 16 gives 12 bytes, three samples, by the same rule.
    ASSERT_EQ(ModemMonitor(p, 28, &source, 4, &out, 4 + 12, &length), 1);
    EXPECT_EQ(length, 12u);
    ModemClose(p);
}

// A malformed frame gets an error and closes its own connection; the others go on.
TEST_F(ServiceTest, BadPeerLosesOnlyItsConnection)
{
    // Each case opens a raw connection and sends a bad Hello, or a good Hello followed by junk.
    // The service must answer with the matching Error code and close that connection, while the
    // library's handle keeps answering.
    startService();
    const MODEM_HANDLE h = ModemOpen(ModemEnum(), nullptr);
    struct Case {
        proto::Hello hello;
        bool sendGarbage;
        proto::ErrorCode expected;
    };
    // The cases: a version one above kVersion; channel values 2 and 5 naming session 12345, which
    // this service never handed out; and a valid Hello followed by an empty Enum frame and raw
    // bytes.
    const Case cases[] = {
        {{proto::kVersion + 1, 1, 0}, false, proto::ErrorCode::BadVersion},
        {{proto::kVersion, 2, 12345}, false, proto::ErrorCode::BadSession},
        {{proto::kVersion, 5, 12345}, false, proto::ErrorCode::BadSession},
        {{proto::kVersion, 1, 0}, true, proto::ErrorCode::BadFrame},
    };
    for (const Case &c : cases) {
        const int fd = connectTo(socket_);
        ASSERT_GE(fd, 0);
        std::vector<uint8_t> out;
        proto::appendFrame(out, proto::Msg::Hello, c.hello);
        if (c.sendGarbage) {
            // Eight raw bytes written after the well-formed Enum frame, outside any frame the test
            // builds.
            const uint32_t junk[2] = {9999, 0};
            proto::appendFrame(out, proto::Msg::Enum, nullptr, 0);
            const auto *p = reinterpret_cast<const uint8_t *>(junk);
            out.insert(out.end(), p, p + sizeof junk);
        }
        ASSERT_TRUE(writeAll(fd, out, 2000));
        FrameReader reader;
        proto::Frame f;
        // Replies to the valid frames are skipped until the Error arrives; a timeout or close
        // before it fails the test.
        do {
            ASSERT_EQ(reader.next(fd, 5000, f), ReadStatus::Ok);
        } while (f.type != proto::Msg::Error);
        EXPECT_EQ(f.as<proto::Error>().code, static_cast<int32_t>(c.expected));
        // After the Error the service closes this connection, so the next read sees Closed.
        EXPECT_EQ(reader.next(fd, 5000, f), ReadStatus::Closed);
        close(fd);
    }
    EXPECT_EQ(monitorInt(h, 41), 1) << "the library's connection is untouched";
    ModemClose(h);
}

// A raw connection of the given channel: its Hello answered, the session it names or was given.
struct RawConnection {
    int fd = -1;
    FrameReader reader;
    // Stays 0 unless a HelloReply came back, so 0 covers a failed connect, a refusal and a timeout
    // alike.
    uint64_t session = 0;

    // Sends one Hello with the given channel and joining number. Only a HelloReply sets session;
    // any other answer leaves it at 0.
    RawConnection(const std::string &socket, proto::Channel channel, uint64_t joining = 0) : fd(connectTo(socket))
    {
        std::vector<uint8_t> out;
        proto::appendFrame(
            out, proto::Msg::Hello, proto::Hello{proto::kVersion, static_cast<uint32_t>(channel), joining});
        proto::Frame f;
        if (fd >= 0 && roundTrip(fd, reader, out, 2000, f) == ReadStatus::Ok && f.type == proto::Msg::HelloReply)
            session = f.as<proto::HelloReply>().session;
    }
    ~RawConnection() { close(fd); }
    // A failed round trip returns a value-initialised type, which matches no frame type the
    // callers check for.
    proto::Frame ask(proto::Msg type, const void *msg, uint32_t size)
    {
        std::vector<uint8_t> out;
        proto::appendFrame(out, type, msg, size);
        proto::Frame f{};
        if (roundTrip(fd, reader, out, 2000, f) != ReadStatus::Ok)
            f.type = proto::Msg{};
        return f;
    }
    // Asks for kMonHoldEvent with out-size 4. Any answer other than a MonitorReply, including an
    // Error frame, becomes -1.
    int32_t monitor(uint32_t handle)
    {
        const proto::Monitor m{handle, code::kMonHoldEvent, 0, 0, 4};
        const proto::Frame f = ask(proto::Msg::Monitor, &m, sizeof m);
        return f.type == proto::Msg::MonitorReply ? f.as<proto::MonitorReply>().result : -1;
    }
};

// A queries connection joins a session: it reads that session's handles and no other, takes
// nothing but queries, and closes with its session.
TEST_F(ServiceTest, AQueriesConnectionReadsItsSessionsHandlesOnly)
{
    startService();
    // Two requests connections get two sessions, and each opens its own handle.
    RawConnection mine(socket_, proto::Channel::Requests), other(socket_, proto::Channel::Requests);
    ASSERT_NE(mine.session, 0u);
    // Modem 1, second field 0 and an empty access code, as the library's ordinary opens send.
    const proto::Open open{1, 0, {}};
    // as<OpenReply>() reads the frame without checking its type; the check below catches a zero
    // handle.
    const uint32_t myHandle = mine.ask(proto::Msg::Open, &open, sizeof open).as<proto::OpenReply>().handle;
    const uint32_t otherHandle = other.ask(proto::Msg::Open, &open, sizeof open).as<proto::OpenReply>().handle;
    ASSERT_NE(myHandle, 0u);

    // Joins mine's session on the queries channel by naming its number.
    RawConnection queries(socket_, proto::Channel::Queries, mine.session);
    EXPECT_EQ(queries.session, mine.session) << "admitted to the session";
    EXPECT_EQ(queries.monitor(myHandle), 1);
    // 0, not -1: the service still answers with a MonitorReply, and its result of 0 is the
    // refusal.
    EXPECT_EQ(queries.monitor(otherHandle), 0) << "another session's handle is not its to read";
    // A control sent on a queries connection gets an Error frame instead of a reply.
    const proto::Control control{myHandle, code::kCtlOutgoingCall, 0, 0};
    EXPECT_EQ(queries.ask(proto::Msg::Control, &control, sizeof control).type, proto::Msg::Error)
        << "nothing but queries";

    RawConnection second(socket_, proto::Channel::Queries, mine.session);
    ASSERT_EQ(second.monitor(myHandle), 1);
    // Closing the requests connection ends its session; fd is set to -1 so the destructor does not
    // close the same number again.
    close(mine.fd);
    mine.fd = -1;
    proto::Frame f;
    EXPECT_EQ(second.reader.next(second.fd, 5000, f), ReadStatus::Closed) << "it closes with its session";
}

// Another user's program cannot join a session, however it learnt the session's number: it would
// read what the session's privileged handles may read.
TEST_F(ServiceTest, AnotherUserCannotJoinASession)
{
    if (!proc::privileged())
        GTEST_SKIP() << "needs root to play another user";
    startService();
    RawConnection mine(socket_, proto::Channel::Requests);
    ASSERT_NE(mine.session, 0u);
    // Opening the folder and socket to everyone makes the child's attempt reach the service's own
    // check, rather than fail on file permissions.
    chmod(dir_.c_str(), 0755);
    chmod(socket_.c_str(), 0777);
    const pid_t child = fork();
    if (child == 0) {
        // setgid comes first, because once the user id is no longer root the group change would be
        // refused.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        RawConnection stranger(socket_, proto::Channel::Queries, mine.session);
        // _exit skips the exit handlers and test teardown this forked copy of the process would
        // otherwise run. The exit codes are 0 refused, 1 admitted, 3 no connection.
        _exit(stranger.fd < 0 ? 3 : stranger.session != 0 ? 1 : 0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: admitted; 2: could not become another user; 3: could not connect";
}

// A client that stops reading its events is dropped; the service and others go on.
TEST_F(ServiceTest, StuckClientIsDroppedAndOthersGoOn)
{
    // 4096 is passed as the first argument, far below the 256 KiB the other tests use.
    startService(4096);
    const int req = connectTo(socket_);
    FrameReader reqReader;
    proto::Frame f;
    std::vector<uint8_t> out;
    proto::appendFrame(out, proto::Msg::Hello, proto::Hello{proto::kVersion, 1, 0});
    ASSERT_EQ(roundTrip(req, reqReader, out, 2000, f), ReadStatus::Ok);
    // Kept so that a second connection can join this session as its event channel.
    const uint64_t session = f.as<proto::HelloReply>().session;
    out.clear();
    proto::appendFrame(out, proto::Msg::Open, proto::Open{1, 0, {}});
    ASSERT_EQ(roundTrip(req, reqReader, out, 2000, f), ReadStatus::Ok);
    const uint32_t stuckHandle = f.as<proto::OpenReply>().handle;
    out.clear();
    // Arms trap 109 on the raw handle, so its events go to the event connection, which never reads
    // them.
    proto::appendFrame(out, proto::Msg::SetTrap, proto::SetTrap{stuckHandle, 109, 1});
    ASSERT_EQ(roundTrip(req, reqReader, out, 2000, f), ReadStatus::Ok);
    const int ev = connectTo(socket_);
    out.clear();
    proto::appendFrame(out, proto::Msg::Hello, proto::Hello{proto::kVersion, 2, session});
    FrameReader evReader;
    ASSERT_EQ(roundTrip(ev, evReader, out, 2000, f), ReadStatus::Ok);
    // ...and from here on it reads nothing.

    const MODEM_HANDLE h = openArmed({109});
    constexpr int kToggles = 3000; // far more than the socket buffer and the queue hold
    // Each round yields two events for every armed handle. Every 50 rounds the test waits for 2 *
    // i events on the library's handle, so that client keeps up.
    for (int i = 1; i <= kToggles; ++i) {
        line(LineCmd::PortOpen);
        line(LineCmd::PortClose);
        // The well-behaved client keeps up, as a live program does; only the stuck one lags.
        if (i % 50 == 0) {
            ASSERT_TRUE(log_.waitFor(2 * static_cast<size_t>(i))) << "the well-behaved client got every event";
        }
    }
    // The stuck client's event stream ends: what was queued, then the close.
    ReadStatus st;
    // Drains and discards what the service queued before dropping it; the loop ends on Closed, a
    // timeout or an error.
    while ((st = evReader.next(ev, 5000, f)) == ReadStatus::Ok) {}
    EXPECT_EQ(st, ReadStatus::Closed);
    close(ev);
    close(req);
    ModemClose(h);
}

// A second Server on the live socket refuses and names the running service. One pointed at an
// ordinary file refuses and leaves the file in place.
TEST_F(ServiceTest, RefusesToStartOverALiveServiceAndKeepsForeignFiles)
{
    startService();
    ServerOptions o;
    o.socketPath = socket_;
    Server second(o, store_);
    std::string error;
    EXPECT_FALSE(second.start(error));
    EXPECT_NE(error.find("running"), std::string::npos) << error;
    EXPECT_NE(ModemEnum(), 0u) << "the first service is untouched";

    const std::string file = dir_ + "/not-a-socket";
    // The temporary ofstream writes and closes at the end of the statement, so the file holds its
    // text before third starts.
    std::ofstream(file) << "keep me";
    o.socketPath = file;
    Server third(o, store_);
    EXPECT_FALSE(third.start(error));
    EXPECT_TRUE(std::filesystem::exists(file));
}

// ---- the shipped scenarios, played as lorvexctl plays them, on the service's clock -----

struct ScenarioRun {
    const char *file;
    // Expected port state after the scenario; connState is compared only when this is nonzero.
    uint32_t portOpen;
    int32_t connState;
    int32_t holdState;
    std::vector<const char *> shown; // texts the steps must have printed
};

// Each parameter runs in a fresh fixture with its own service.
class ShippedScenario : public ServiceTest, public ::testing::WithParamInterface<ScenarioRun> {};

TEST_P(ShippedScenario, PlaysThroughWithoutARefusal)
{
    const ScenarioRun &run = GetParam();
    startService();
    std::string error;
    // LORVEX_SCENARIOS names the folder of the shipped scenario files.
    const auto scenario = loadScenario(std::string(LORVEX_SCENARIOS) + "/" + run.file, error);
    ASSERT_TRUE(scenario) << error;
    LineClient client;
    ASSERT_TRUE(client.connect(socket_, error)) << error;
    std::string printed;
    PlayHooks hooks;
    // Turns the absolute time a step wants into a relative advance: a step at 12.5 s with now_ at
    // 5000 advances 7500 ms.
    hooks.waitUntil = [&](double seconds) { advance(static_cast<Millis>(seconds * 1000) - now_.load()); };
    hooks.print = [&](const std::string &text) { printed += text + "\n"; };
    // A result of 0 means every step went through; the printed text is shown if it did not.
    EXPECT_EQ(playScenario(client, *scenario, hooks), 0) << printed;
    const auto s = client.status(error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->portOpen, run.portOpen);
    if (run.portOpen) {
        EXPECT_EQ(s->connState, run.connState);
    }
    EXPECT_EQ(s->holdState, run.holdState);
    // Each expected text only has to appear somewhere in the output.
    for (const char *text : run.shown)
        EXPECT_NE(printed.find(text), std::string::npos) << text << " missing from:\n" << printed;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ShippedScenario,
    ::testing::Values(ScenarioRun{"waiting-call-accepted.scn", 0, 0, 0,
                          {"Waiting for user decision (3)", "caller:      Ann Smith 555-0100",
                              "Waiting for Call Resume (4)", "-> accepted", "-> resumed"}},
        ScenarioRun{"waiting-call-for-vek.scn", 1, code::kConnected, 0, {"Waiting for user decision (3)"}},
        ScenarioRun{"remote-refuses.scn", 1, code::kIdle, 0, {"hold reply: 501", "-> rejected"}},
        ScenarioRun{"hold-time-runs-out.scn", 1, code::kIdle, 0, {"hold time:   7 s left", "connection:  Idle (1)"}},
        ScenarioRun{"outgoing-call.scn", 1, code::kIdle, 0, {"Waiting for Call Resume (4)", "-> resumed"}},
        ScenarioRun{"quick-connect-profile.scn", 0, 0, 0,
            {"profile stored: 7 values", "quick connect", "no quick-connect profile stored"}},
        ScenarioRun{"remote-hold.scn", 1, code::kConnected, 0, {"Waiting for Remote Resume (11)"}},
        ScenarioRun{"decision-time-runs-out.scn", 1, code::kConnected, 0, {"decision:    20 s left"}},
        ScenarioRun{"no-modem-on-hold.scn", 1, code::kIdle, 0, {"Waiting Call Not Supported (8)", "-> disconnected"}}),
    [](const auto &info) {
        // Cuts the file name at its first '.' and drops every '-', so "waiting-call-accepted.scn"
        // becomes "waitingcallaccepted"; test names take only letters, digits and underscores.
        std::string name = info.param.file;
        name = name.substr(0, name.find('.'));
        std::erase(name, '-');
        return name;
    });

// lorvexd --scenario: the service plays the steps itself, each at its time.
TEST_F(ServiceTest, ServicePlaysAScenarioOnItsOwnClock)
{
    // Four steps, at 0, 5, 5 and 6 seconds.
    std::istringstream text("at 0 port open\nat 5 remote grant unlimited\nat 5 dial\nat 6 status\n");
    std::string error;
    auto scenario = parseScenario(text, "inline", error);
    ASSERT_TRUE(scenario) << error;
    // Here the service plays the scenario itself, not a client.
    startService(256 * 1024, std::move(scenario));
    line(LineCmd::ProfileShow); // connects the line client
    // Wakes the service without moving its clock, so the step at 0 s is carried out.
    advance(0);
    EXPECT_EQ(status().portOpen, 1u);
    EXPECT_EQ(status().connState, code::kIdle);
    // The clock is now at 4999 ms, one short of the two steps at 5 s.
    advance(4999);
    EXPECT_EQ(status().connState, code::kIdle);
    // The 5000th millisecond makes both 5 s steps due: the grant, then the dial.
    advance(1);
    EXPECT_EQ(status().connState, code::kOriginate);
    // "grant unlimited" shows up as -1 seconds.
    EXPECT_EQ(status().remoteGrantSeconds, -1);
}

} // namespace
} // namespace v92::lorvex::servicetest
