// liblorvex and the service over a real socket. The service runs in this process on a
// manual clock (or, where it must die, as a lorvexd process); sockets and registry files
// live in a temporary folder.
#include "src/line_client.h"
#include "src/player.h"
#include "src/server.h"

#include "processes.h"

#include <lorvex.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <mutex>
#include <sstream>
#include <thread>

// Passed to posix_spawn so that spawned programs inherit this environment, including the socket
// and registry paths SetUp sets.
extern char **environ;

namespace v92::lorvex {
namespace {

using namespace std::chrono_literals;
using proto::LineCmd;
using Event = std::pair<uint32_t, int32_t>;

// A guard for waits on other threads: long enough never to matter on a loaded machine.
constexpr auto kGuard = 10s;

// Everything the callbacks saw, shared with the test thread.
struct EventLog {
    // Guards all three vectors; one lock keeps them the same length, with index i describing event
    // i.
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Event> events;
    std::vector<std::thread::id> threads;
    std::vector<uint32_t> contexts;

    // Runs on the library's event thread. All three vectors are appended under one lock, and then
    // every waiter is woken.
    void add(uint32_t context, uint32_t code, int32_t data)
    {
        std::lock_guard lock(mutex);
        events.emplace_back(code, data);
        threads.push_back(std::this_thread::get_id());
        contexts.push_back(context);
        cv.notify_all();
    }
    // False if kGuard passes before count entries exist; more entries than count still pass.
    bool waitFor(size_t count)
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, kGuard, [&] { return events.size() >= count; });
    }
    // Returns a copy so that comparisons run without holding the lock while callbacks go on.
    std::vector<Event> snapshot()
    {
        std::lock_guard lock(mutex);
        return events;
    }
};

// The callback is a plain function, so it reaches the current fixture's log through this pointer,
// set in SetUp.
EventLog *g_log = nullptr;
void recordEvent(uint32_t context, uint32_t code, const MODEM_EVENT_RECORD *record)
{
    // Takes the first int32_t that pData points to as the event's data.
    g_log->add(context, code, *record->pData);
}

int32_t monitorInt(MODEM_HANDLE h, uint32_t code, uint32_t outSize = 8)
{
    // Starts at -12345 so a success that wrote nothing would not pass as a real value.
    int32_t value = -12345;
    MODEM_OUT_DESC out{&value};
    uint32_t length = 0;
    // Any result but 1 counts as failure and gives -999, a value no test expects as a real answer.
    if (ModemMonitor(h, code, nullptr, 0, &out, outSize, &length) != 1)
        return -999;
    return value;
}

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/lorvex-svc-XXXXXX";
        // mkdtemp replaces the XXXXXX in tmpl and returns it; dir_ copies the path before tmpl
        // leaves scope.
        dir_ = mkdtemp(tmpl);
        socket_ = dir_ + "/modem.sock";
        // The library, and lorvexd when spawned, find the socket through this variable, so
        // everything stays in the temporary folder.
        setenv("LORVEX_SOCKET", socket_.c_str(), 1);
        setenv("V92_REGISTRY", (dir_ + "/registry.sqlite").c_str(), 1);
        // Each test gets its own log_, so the pointer is reset for every test.
        g_log = &log_;
    }
    void TearDown() override
    {
        // Stops the service before the folder goes, so the server no longer uses the socket inside
        // it.
        stopService();
        unsetenv("LORVEX_SOCKET");
        unsetenv("V92_REGISTRY");
        std::filesystem::remove_all(dir_);
    }
    void startService(size_t maxQueued = 256 * 1024, std::optional<Scenario> scenario = std::nullopt,
        std::function<void(ServerOptions &)> tune = {})
    {
        ServerOptions o;
        o.socketPath = socket_;
        o.scenario = std::move(scenario);
        // A fixed seed makes every run of the service make the same choices.
        o.seed = 1;
        o.maxQueuedBytes = maxQueued;
        // The service's time is now_, which only advance moves, so every timed step happens
        // exactly when a test says.
        o.clock = [this] { return now_.load(); };
        // The server thread writes log lines while serviceLogLines reads them, hence the mutex.
        o.log = [this](const std::string &text) {
            std::lock_guard lock(serviceLogMutex_);
            serviceLog_.push_back(text);
        };
        // Runs last so it can override anything set above, such as the real clock or the caps.
        if (tune)
            tune(o);
        server_ = std::make_unique<Server>(std::move(o), store_);
        std::string error;
        // A failing ASSERT here returns only from startService, so the test itself goes on without
        // a service.
        ASSERT_TRUE(server_->start(error)) << error;
        thread_ = std::thread([this] { server_->run(); });
    }
    void stopService()
    {
        if (!server_)
            return;
        // stop ends run, join waits for it, and only then is the server destroyed.
        server_->stop();
        thread_.join();
        server_.reset();
    }
    // Moves the service's clock; its next answer comes after the steps that fell due.
    void advance(Millis ms)
    {
        // The service reads now_ through its clock option; wake makes it look again.
        now_ += ms;
        server_->wake();
    }
    LineResult line(LineCmd cmd, int32_t value = 0, const char *caller = nullptr)
    {
        // One line client, made on first use, serves both line and status until a test resets it.
        if (!lineClient_) {
            lineClient_ = std::make_unique<LineClient>();
            std::string error;
            EXPECT_TRUE(lineClient_->connect(socket_, error)) << error;
        }
        proto::Line req{};
        req.command = static_cast<uint32_t>(cmd);
        req.value = value;
        if (caller) {
            req.flags = proto::kHasText;
            proto::setText(req.text, caller);
        }
        std::string error;
        auto r = lineClient_->send(req, error);
        EXPECT_TRUE(r) << error;
        // On failure, a non-fatal error is recorded and a Refused result carrying the error text
        // is returned.
        return r.value_or(LineResult{proto::LineStatus::Refused, error});
    }
    proto::StatusReply status()
    {
        std::string error;
        if (!lineClient_) {
            lineClient_ = std::make_unique<LineClient>();
            EXPECT_TRUE(lineClient_->connect(socket_, error)) << error;
        }
        auto s = lineClient_->status(error);
        EXPECT_TRUE(s) << error;
        return s.value_or(proto::StatusReply{});
    }
    MODEM_HANDLE openArmed(std::initializer_list<uint32_t> traps)
    {
        // ModemEnum is 1 when the service has its modem, so the open goes to modem 1.
        const MODEM_HANDLE h = ModemOpen(ModemEnum(), recordEvent);
        EXPECT_NE(h, 0u);
        for (uint32_t t : traps) {
            // records_ is a std::list, whose elements never move, so the address given to
            // ModemSetTrap stays valid as more traps are added.
            records_.emplace_back();
            EXPECT_EQ(ModemSetTrap(h, t, 1, &records_.back()), 1);
        }
        return h;
    }

    std::vector<std::string> serviceLogLines(const std::string &containing)
    {
        std::lock_guard lock(serviceLogMutex_);
        std::vector<std::string> found;
        for (const auto &l : serviceLog_)
            if (l.find(containing) != std::string::npos)
                found.push_back(l);
        return found;
    }

    std::string dir_, socket_;
    std::atomic<Millis> now_{0};
    // A second manual clock, seen only by tests that install it as the service's realClock.
    std::atomic<Millis> realNow_{0};
    std::mutex serviceLogMutex_;
    std::vector<std::string> serviceLog_;
    // In memory and shared by every Server a test builds.
    MemoryProfileStore store_;
    std::unique_ptr<Server> server_;
    std::thread thread_;
    std::unique_ptr<LineClient> lineClient_;
    EventLog log_;
    std::list<MODEM_TRAP_RECORD> records_;
};

// With no service started, every call fails at once instead of waiting.
TEST_F(ServiceTest, NoServiceMeansNoModem)
{
    EXPECT_EQ(ModemEnum(), 0u);
    EXPECT_EQ(ModemOpen(1, recordEvent), 0u);
    EXPECT_EQ(ModemPrivilegeOpen(1, 0, "Wren53"), 0u);
    EXPECT_EQ(monitorInt(1, 41), -999);
    EXPECT_EQ(ModemControl(1, 7, nullptr, 0, nullptr, 0, nullptr), 0);
    MODEM_TRAP_RECORD r{};
    EXPECT_EQ(ModemSetTrap(1, 109, 1, &r), 0);
    ModemClose(1); // harmless
}

TEST_F(ServiceTest, EventsArriveOnALibraryThreadForArmedTrapsOnly)
{
    startService();
    const MODEM_HANDLE h = openArmed({109});
    // The port commands make the two events on trap 109; the dial's events under 41 must not
    // arrive.
    line(LineCmd::PortOpen);
    line(LineCmd::Dial); // 41 is not armed: nothing of it may arrive
    advance(30000);
    line(LineCmd::PortClose);
    ASSERT_TRUE(log_.waitFor(2));
    EXPECT_EQ(log_.snapshot(), (std::vector<Event>{{109, 0}, {109, 1}}));
    EXPECT_NE(log_.threads[0], std::this_thread::get_id());
    EXPECT_EQ(log_.contexts[0], h);

    // Disarmed: a second handle armed after it proves the first one's event would be in.
    ASSERT_EQ(ModemSetTrap(h, 109, 0, &records_.front()), 1);
    const MODEM_HANDLE h2 = openArmed({109});
    line(LineCmd::PortOpen);
    ASSERT_TRUE(log_.waitFor(3));
    // Exactly three: h's disarmed trap added nothing.
    EXPECT_EQ(log_.snapshot().size(), 3u);
    EXPECT_EQ(log_.contexts[2], h2);
    ModemClose(h);
    ModemClose(h2);
}

TEST_F(ServiceTest, CallbackBlockedUntilAQueryReturnsDoesNotDeadlock)
{
    startService();
    std::mutex m;
    std::condition_variable cv;
    bool inCallback = false, queryDone = false, callbackTimedOut = false, callbackDone = false;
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
    // The captureless lambda reaches the test's waits only through the static body.
    const MODEM_HANDLE h = ModemOpen(ModemEnum(), [](uint32_t, uint32_t, const MODEM_EVENT_RECORD *) { body(); });
    MODEM_TRAP_RECORD record{};
    ASSERT_EQ(ModemSetTrap(h, 109, 1, &record), 1);
    line(LineCmd::PortOpen);
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, kGuard, [&] { return inCallback; }));
    }
    // It answers even though the event thread is held inside the callback.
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
    ASSERT_TRUE(cv.wait_for(lock, kGuard, [&] { return callbackDone; }));
    EXPECT_FALSE(callbackTimedOut);
}

TEST_F(ServiceTest, PrivilegedCodesNeedAPrivilegedHandleAndTheRightCode)
{
    startService();
    line(LineCmd::PortOpen);
    const MODEM_HANDLE ordinary = ModemOpen(ModemEnum(), nullptr);
    ASSERT_NE(ordinary, 0u);
    // Privileged code 3001 with room for one value still fails on an ordinary handle.
    EXPECT_EQ(monitorInt(ordinary, 3001, 4), -999);
    EXPECT_EQ(ModemControl(ordinary, 3006, nullptr, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(ModemPrivilegeOpen(1, 0, "wren53"), 0u);
    EXPECT_EQ(ModemPrivilegeOpen(1, 0, "Wren5"), 0u);
    EXPECT_EQ(ModemPrivilegeOpen(1, 0, "Wren533"), 0u);
    EXPECT_EQ(ModemPrivilegeOpen(1, 0, ""), 0u);
    EXPECT_EQ(ModemPrivilegeOpen(1, 0, nullptr), 0u);
    EXPECT_EQ(ModemPrivilegeOpen(1, 0, std::string(200, 'W').c_str()), 0u);
    // Modem 2 is refused even with the right code.
    EXPECT_EQ(ModemPrivilegeOpen(2, 0, "Wren53"), 0u) << "there is only modem 1";
    const MODEM_HANDLE privileged = ModemPrivilegeOpen(1, 0, "Wren53");
    ASSERT_NE(privileged, 0u);
    // One int32_t of room is enough for the privileged query.
    EXPECT_EQ(monitorInt(privileged, 3001, 4), code::kIdle) << "out-size 4 still takes one value";
    uint32_t outLength = 99;
    EXPECT_EQ(ModemControl(privileged, 3006, nullptr, 0, nullptr, 0, &outLength), 1);
    EXPECT_EQ(outLength, 0u);
    ModemClose(privileged);
    // The closed handle's number is refused afterwards.
    EXPECT_EQ(monitorInt(privileged, 3001, 4), -999) << "a closed handle is gone";
    ModemClose(ordinary);
}

// A raw request connection, as a guesser would use one.
struct RawRequests {
    int fd = -1;
    FrameReader reader;
    // Sends a channel 1 Hello with no session and expects an answer; if that fails, the failure is
    // recorded and the object is still built.
    explicit RawRequests(const std::string &socket)
    {
        fd = connectTo(socket);
        std::vector<uint8_t> out;
        proto::appendFrame(out, proto::Msg::Hello, proto::Hello{proto::kVersion, 1, 0});
        proto::Frame f;
        EXPECT_EQ(roundTrip(fd, reader, out, 2000, f), ReadStatus::Ok);
    }
    ~RawRequests() { close(fd); }
    // Only sends an Open for modem 1, second field 1, with the given code; the answer is read
    // separately.
    void sendOpen(const char *code)
    {
        proto::Open o{1, 1, {}};
        proto::setText(o.accessCode, code);
        std::vector<uint8_t> out;
        proto::appendFrame(out, proto::Msg::Open, o);
        EXPECT_TRUE(writeAll(fd, out, 2000));
    }
    // The handle of an answer that is there now, -1 while none is.
    int64_t answerNow()
    {
        proto::Frame f;
        // A timeout of 0 looks only at what is already readable, so -1 means no answer has come
        // yet.
        if (reader.next(fd, 0, f) != ReadStatus::Ok)
            return -1;
        // Reads the frame as an OpenReply without checking its type.
        return f.as<proto::OpenReply>().handle;
    }
    int64_t answer()
    {
        proto::Frame f;
        if (reader.next(fd, 5000, f) != ReadStatus::Ok)
            return -1;
        return f.as<proto::OpenReply>().handle;
    }
};

// Wrong access codes cost the connection more time each, right or wrong answers alike, and
// the log tells how many instead of a line each.
TEST_F(ServiceTest, WrongAccessCodesSlowTheConnectionDown)
{
    startService(
        256 * 1024, std::nullopt, [this](ServerOptions &o) { o.realClock = [this] { return realNow_.load(); }; });
    RawRequests guesser(socket_);
    // The wait doubles from 100 to 800 ms and then stays at 800 for every further wrong code.
    const Millis delays[] = {100, 200, 400, 800, 800, 800};
    // The service reads one round of ready connections at a time: once a second client's
    // second answer is back, it has read what the guesser sent before the first.
    auto serviceHasRead = [&] {
        status();
        status();
    };
    for (Millis delay : delays) {
        guesser.sendOpen("guess");
        serviceHasRead();
        EXPECT_EQ(guesser.answerNow(), -1) << "answered before its time";
        // One millisecond short of the delay, e.g. 99 of 100, no answer may be out; the last
        // millisecond releases it.
        realNow_ += delay - 1;
        server_->wake();
        status();
        EXPECT_EQ(guesser.answerNow(), -1) << "answered before its time";
        realNow_ += 1;
        server_->wake();
        // A handle of 0 is the refusal.
        EXPECT_EQ(guesser.answer(), 0) << "a refusal";
    }
    guesser.sendOpen("Wren53");
    serviceHasRead();
    EXPECT_EQ(guesser.answerNow(), -1) << "the right code waits too: not waiting must tell a guesser nothing";
    // After six wrong codes the right one also waits the full 800 ms.
    realNow_ += 800;
    server_->wake();
    EXPECT_GT(guesser.answer(), 0);

    RawRequests other(socket_);
    other.sendOpen("Wren53");
    // The delay belongs to one connection; a fresh one is answered at once.
    EXPECT_GT(other.answer(), 0) << "another connection is not held back";
    EXPECT_EQ(serviceLogLines("wrong access code").size(), 3u) << "the 1st, 2nd and 4th of six";
}

// Connections and handles are capped, with a refusal that says why.
TEST_F(ServiceTest, ConnectionsAndHandlesAreCapped)
{
    startService(256 * 1024, std::nullopt, [](ServerOptions &o) {
        // Three connections, and two handles on each.
        o.maxClients = 3;
        o.maxHandlesPerClient = 2;
    });
    // Both handles go over the library's one requests connection.
    const MODEM_HANDLE a = ModemOpen(ModemEnum(), nullptr), b = ModemOpen(1, nullptr);
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_EQ(ModemOpen(1, nullptr), 0u) << "a third handle on one connection";
    ModemClose(a);
    ModemClose(b);
    EXPECT_EQ(serviceLogLines("the most one client may").size(), 1u);
    line(LineCmd::PortOpen); // the library's two connections and the line client's make three
    const int fourth = connectTo(socket_);
    std::vector<uint8_t> out;
    // The fourth connection's Hello is answered with an Error instead of a HelloReply.
    proto::appendFrame(out, proto::Msg::Hello, proto::Hello{proto::kVersion, 3, 0});
    FrameReader reader;
    proto::Frame f;
    ASSERT_EQ(roundTrip(fourth, reader, out, 2000, f), ReadStatus::Ok);
    // Closed before the checks, so a failing ASSERT cannot leave the descriptor open.
    close(fourth);
    ASSERT_EQ(f.type, proto::Msg::Error);
    EXPECT_EQ(f.as<proto::Error>().code, static_cast<int32_t>(proto::ErrorCode::Overloaded));
    // The refusal's text says why.
    EXPECT_NE(proto::getText(f.as<proto::Error>().text).find("too many connections"), std::string::npos);
}

// A request sent together with the end of the stream still gets its answer.
TEST_F(ServiceTest, RequestWithTheEndOfTheStreamIsAnswered)
{
    startService();
    const int fd = connectTo(socket_);
    std::vector<uint8_t> out;
    proto::appendFrame(out, proto::Msg::Hello, proto::Hello{proto::kVersion, 3, 0});
    proto::appendFrame(out, proto::Msg::Status, nullptr, 0);
    ASSERT_TRUE(writeAll(fd, out, 2000));
    // Ends the writing side after both frames while the socket can still read the answers.
    shutdown(fd, SHUT_WR);
    FrameReader reader;
    proto::Frame f;
    ASSERT_EQ(reader.next(fd, 5000, f), ReadStatus::Ok);
    EXPECT_EQ(f.type, proto::Msg::HelloReply);
    ASSERT_EQ(reader.next(fd, 5000, f), ReadStatus::Ok);
    EXPECT_EQ(f.type, proto::Msg::StatusReply);
    // Having answered everything before the end of the stream, the service closes.
    EXPECT_EQ(reader.next(fd, 5000, f), ReadStatus::Closed) << "then the service closes its side";
    close(fd);
}

TEST_F(ServiceTest, AccessCodeComparison)
{
    char field[64] = "Wren53";
    // Only the exact code matches; a changed last character or a shorter prefix does not.
    EXPECT_TRUE(Server::accessCodeMatches("Wren53", field, sizeof field));
    EXPECT_FALSE(Server::accessCodeMatches("Wren54", field, sizeof field));
    EXPECT_FALSE(Server::accessCodeMatches("Wren5", field, sizeof field));
    // An empty code never matches, even an empty field.
    EXPECT_FALSE(Server::accessCodeMatches("", "", 1));
}

// The road of one waiting call through the library, as vek walks it.
TEST_F(ServiceTest, WaitingCallRoadThroughTheLibrary)
{
    startService();
    // The same waiting-call walk, with traps 41, 103, 105 and 109 armed.
    const MODEM_HANDLE h = openArmed({41, 103, 105, 109});
    const Timing t;
    line(LineCmd::Dial);
    advance(t.originate + t.v8bis + t.trainingFull);
    ASSERT_TRUE(log_.waitFor(2)); // 109/0, 41/11
    EXPECT_EQ(log_.snapshot(), (std::vector<Event>{{109, 0}, {41, 11}}));

    line(LineCmd::CallWaiting, 0, "Ann Smith 555-0100");
    advance(t.waitingTone + t.callerId + t.remoteReply);
    ASSERT_TRUE(log_.waitFor(7));
    auto seen = log_.snapshot();
    EXPECT_EQ(std::vector<Event>(seen.begin() + 2, seen.end()),
        (std::vector<Event>{{105, 1}, {105, 2}, {41, 19}, {105, 3}, {103, 500}}));

    char caller[260];
    std::memset(caller, '#', sizeof caller);
    MODEM_OUT_DESC out{caller};
    uint32_t length = 0;
    // Out-size 259 fits the text and its terminator; the length of 18 leaves the terminator out.
    ASSERT_EQ(ModemMonitor(h, 104, nullptr, 0, &out, 259, &length), 1);
    EXPECT_STREQ(caller, "Ann Smith 555-0100");
    EXPECT_EQ(length, 18u);
    std::memset(caller, '#', sizeof caller);
    // At out-size 8, four bytes of text come back, 4 below the out-size.
    ASSERT_EQ(ModemMonitor(h, 104, nullptr, 0, &out, 8, &length), 1);
    EXPECT_EQ(std::string(caller, 5), "Ann #") << "4 bytes of text, no room for a terminator";
    EXPECT_EQ(monitorInt(h, 102), 60);
    EXPECT_EQ(monitorInt(h, 108), 20);

    const int32_t accept = 1, resume = 4, bogus = 4;
    EXPECT_EQ(ModemControl(h, 2, &accept, 4, nullptr, 0, nullptr), 1);
    EXPECT_EQ(ModemControl(h, 2, &accept, 4, nullptr, 0, nullptr), 0) << "already accepted";
    // A null in-buffer is refused even with in-size 4.
    EXPECT_EQ(ModemControl(h, 2, nullptr, 4, nullptr, 0, nullptr), 0) << "in-size without a buffer";
    EXPECT_EQ(ModemControl(h, 2, &bogus, 3, nullptr, 0, nullptr), 0) << "in-size must be 4";
    advance(t.modulationStop);
    ASSERT_TRUE(log_.waitFor(10));
    seen = log_.snapshot();
    EXPECT_EQ(std::vector<Event>(seen.begin() + 7, seen.end()), (std::vector<Event>{{105, 7}, {105, 4}, {41, 21}}));
    EXPECT_EQ(ModemControl(h, 2, &resume, 4, nullptr, 0, nullptr), 1);
    // After the resume, reconnect and retrain bring back the connected event 41/11.
    advance(t.localReconnect + t.resumeRetrain);
    ASSERT_TRUE(log_.waitFor(14));
    EXPECT_EQ(log_.snapshot().back(), (Event{41, 11}));
    EXPECT_EQ(status().holdState, code::kNoWaitingCalls);
    ModemClose(h);
}

TEST_F(ServiceTest, LiveSamplesThroughTheLibrary)
{
    startService();
    const MODEM_HANDLE p = ModemPrivilegeOpen(1, 0, "Wren53");
    const Timing t;
    line(LineCmd::Dial);
    advance(t.originate + t.v8bis + t.trainingFull);
    status(); // the service has connected once it answers
    int32_t samples[201];
    samples[200] = 0x5A5A5A5A;
    MODEM_OUT_DESC out{samples};
    uint32_t length = 0;
    const int32_t source = 2;
    // 804 bytes of room give 800 bytes of samples; the canary after them stays.
    ASSERT_EQ(ModemMonitor(p, 28, &source, 4, &out, 804, &length), 1);
    EXPECT_EQ(length, 800u);
    EXPECT_EQ(samples[200], 0x5A5A5A5A) << "nothing beyond the capacity";
    // 16 bytes of room give 12, three samples.
    ASSERT_EQ(ModemMonitor(p, 28, &source, 4, &out, 4 + 12, &length), 1);
    EXPECT_EQ(length, 12u);
    ModemClose(p);
}

// A malformed frame gets an error and closes its own connection; the others go on.
TEST_F(ServiceTest, BadPeerLosesOnlyItsConnection)
{
    startService();
    const MODEM_HANDLE h = ModemOpen(ModemEnum(), nullptr);
    struct Case {
        proto::Hello hello;
        bool sendGarbage;
        proto::ErrorCode expected;
    };
    const Case cases[] = {
        {{proto::kVersion + 1, 1, 0}, false, proto::ErrorCode::BadVersion},
        {{proto::kVersion, 2, 12345}, false, proto::ErrorCode::BadSession},
        {{proto::kVersion, 1, 0}, true, proto::ErrorCode::BadFrame},
    };
    for (const Case &c : cases) {
        const int fd = connectTo(socket_);
        ASSERT_GE(fd, 0);
        std::vector<uint8_t> out;
        proto::appendFrame(out, proto::Msg::Hello, c.hello);
        if (c.sendGarbage) {
            const uint32_t junk[2] = {9999, 0};
            proto::appendFrame(out, proto::Msg::Enum, nullptr, 0);
            const auto *p = reinterpret_cast<const uint8_t *>(junk);
            out.insert(out.end(), p, p + sizeof junk);
        }
        ASSERT_TRUE(writeAll(fd, out, 2000));
        FrameReader reader;
        proto::Frame f;
        do {
            // Replies to the valid frames are skipped until the Error.
            ASSERT_EQ(reader.next(fd, 5000, f), ReadStatus::Ok);
        } while (f.type != proto::Msg::Error);
        EXPECT_EQ(f.as<proto::Error>().code, static_cast<int32_t>(c.expected));
        EXPECT_EQ(reader.next(fd, 5000, f), ReadStatus::Closed);
        close(fd);
    }
    EXPECT_EQ(monitorInt(h, 41), 1) << "the library's connection is untouched";
    ModemClose(h);
}

// A client that stops reading its events is dropped; the service and others go on.
TEST_F(ServiceTest, StuckClientIsDroppedAndOthersGoOn)
{
    // A 4096-byte queue cap, so the silent event connection overflows early.
    startService(4096);
    const int req = connectTo(socket_);
    FrameReader reqReader;
    proto::Frame f;
    std::vector<uint8_t> out;
    proto::appendFrame(out, proto::Msg::Hello, proto::Hello{proto::kVersion, 1, 0});
    ASSERT_EQ(roundTrip(req, reqReader, out, 2000, f), ReadStatus::Ok);
    const uint64_t session = f.as<proto::HelloReply>().session;
    out.clear();
    proto::appendFrame(out, proto::Msg::Open, proto::Open{1, 0, {}});
    ASSERT_EQ(roundTrip(req, reqReader, out, 2000, f), ReadStatus::Ok);
    const uint32_t stuckHandle = f.as<proto::OpenReply>().handle;
    out.clear();
    proto::appendFrame(out, proto::Msg::SetTrap, proto::SetTrap{stuckHandle, 109, 1});
    ASSERT_EQ(roundTrip(req, reqReader, out, 2000, f), ReadStatus::Ok);
    const int ev = connectTo(socket_);
    out.clear();
    // Joins the session on channel 2 as its event connection.
    proto::appendFrame(out, proto::Msg::Hello, proto::Hello{proto::kVersion, 2, session});
    FrameReader evReader;
    ASSERT_EQ(roundTrip(ev, evReader, out, 2000, f), ReadStatus::Ok);
    // ...and from here on it reads nothing.

    const MODEM_HANDLE h = openArmed({109});
    constexpr int kToggles = 3000; // far more than the socket buffer and the queue hold
    for (int i = 1; i <= kToggles; ++i) {
        line(LineCmd::PortOpen);
        line(LineCmd::PortClose);
        // The well-behaved client keeps up, as a live program does; only the stuck one lags.
        if (i % 50 == 0) {
            // Every 50 rounds the library's handle must have all 2 * i events.
            ASSERT_TRUE(log_.waitFor(2 * static_cast<size_t>(i))) << "the well-behaved client got every event";
        }
    }
    // The stuck client's event stream ends: what was queued, then the close.
    ReadStatus st;
    // Discards what was queued until the service closes the connection.
    while ((st = evReader.next(ev, 5000, f)) == ReadStatus::Ok) {}
    EXPECT_EQ(st, ReadStatus::Closed);
    close(ev);
    close(req);
    ModemClose(h);
}

TEST_F(ServiceTest, RefusesToStartOverALiveServiceAndKeepsForeignFiles)
{
    startService();
    ServerOptions o;
    o.socketPath = socket_;
    Server second(o, store_);
    std::string error;
    // The second Server refuses while the first holds the socket.
    EXPECT_FALSE(second.start(error));
    EXPECT_NE(error.find("running"), std::string::npos) << error;
    EXPECT_NE(ModemEnum(), 0u) << "the first service is untouched";

    const std::string file = dir_ + "/not-a-socket";
    std::ofstream(file) << "keep me";
    o.socketPath = file;
    Server third(o, store_);
    // The third Server refuses an ordinary file and leaves it in place.
    EXPECT_FALSE(third.start(error));
    EXPECT_TRUE(std::filesystem::exists(file));
}

// ---- the shipped scenarios, played as lorvexctl plays them, on the service's clock -----

struct ScenarioRun {
    const char *file;
    uint32_t portOpen;
    int32_t connState;
    int32_t holdState;
    std::vector<const char *> shown; // texts the steps must have printed
};

// Each scenario runs in its own fixture and service.
class ShippedScenario : public ServiceTest, public ::testing::WithParamInterface<ScenarioRun> {};

TEST_P(ShippedScenario, PlaysThroughWithoutARefusal)
{
    const ScenarioRun &run = GetParam();
    startService();
    std::string error;
    const auto scenario = loadScenario(std::string(LORVEX_SCENARIOS) + "/" + run.file, error);
    ASSERT_TRUE(scenario) << error;
    LineClient client;
    ASSERT_TRUE(client.connect(socket_, error)) << error;
    std::string printed;
    PlayHooks hooks;
    // Advances by the gap between the step's time and now_, e.g. 6 s at 5000 ms advances 1000.
    hooks.waitUntil = [&](double seconds) { advance(static_cast<Millis>(seconds * 1000) - now_.load()); };
    hooks.print = [&](const std::string &text) { printed += text + "\n"; };
    EXPECT_EQ(playScenario(client, *scenario, hooks), 0) << printed;
    const auto s = client.status(error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->portOpen, run.portOpen);
    // connState is checked only when the port is expected open.
    if (run.portOpen) {
        EXPECT_EQ(s->connState, run.connState);
    }
    EXPECT_EQ(s->holdState, run.holdState);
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
        // The file name without its extension and dashes becomes the test's name.
        std::string name = info.param.file;
        name = name.substr(0, name.find('.'));
        std::erase(name, '-');
        return name;
    });

// lorvexd --scenario: the service plays the steps itself, each at its time.
TEST_F(ServiceTest, ServicePlaysAScenarioOnItsOwnClock)
{
    std::istringstream text("at 0 port open\nat 5 remote grant unlimited\nat 5 dial\nat 6 status\n");
    std::string error;
    auto scenario = parseScenario(text, "inline", error);
    ASSERT_TRUE(scenario) << error;
    startService(256 * 1024, std::move(scenario));
    line(LineCmd::ProfileShow); // connects the line client
    // advance(0) lets the step at 0 s run.
    advance(0);
    EXPECT_EQ(status().portOpen, 1u);
    EXPECT_EQ(status().connState, code::kIdle);
    advance(4999);
    EXPECT_EQ(status().connState, code::kIdle);
    // At 5000 ms both 5 s steps run, and the line starts to originate.
    advance(1);
    EXPECT_EQ(status().connState, code::kOriginate);
    EXPECT_EQ(status().remoteGrantSeconds, -1);
}

// ---- lorvexd and lorvexctl as programs -------------------------------------------------

pid_t spawn(const std::vector<std::string> &args)
{
    // Builds a null-terminated argv pointing into args, which outlives the call; posix_spawn takes
    // non-const pointers, hence the cast.
    std::vector<char *> argv;
    argv.reserve(args.size() + 1);
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout and stderr go to /dev/null.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // argv[0] must be a path, because posix_spawn does not search PATH; any spawn error gives -1.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Runs a program to its end; one that has not ended within the guard is killed (-1).
int runToEnd(const std::vector<std::string> &args)
{
    const pid_t pid = spawn(args);
    if (pid < 0)
        return -1;
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + kGuard;
    // Polls every 5 ms without blocking, so that a program still running after kGuard can be
    // killed and reaped.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(5ms);
    }
    // A program ended by a signal also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits for a starting service to answer; a guard, not a timing.
bool serviceUp()
{
    const auto until = std::chrono::steady_clock::now() + kGuard;
    while (std::chrono::steady_clock::now() < until) {
        // The library's count turns 1 once the service answers.
        if (ModemEnum() == 1)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// The program keeps its handle through a restart of the service: calls fail (never hang)
// while it is away, the same handle works once it is back, its trap is armed again, and what
// changed meanwhile arrives as an event.
TEST_F(ServiceTest, ServiceKilledMidSessionAndRestarted)
{
    // lorvexd inherits LORVEX_SOCKET, so it listens inside the test's folder.
    pid_t daemon = spawn({LORVEXD_PATH, "--quiet"});
    ASSERT_GT(daemon, 0);
    ASSERT_TRUE(serviceUp());
    const MODEM_HANDLE h = openArmed({109});
    line(LineCmd::PortOpen);
    ASSERT_TRUE(log_.waitFor(1));

    kill(daemon, SIGKILL);
    // Reaped, so the daemon is gone before the calls below.
    waitpid(daemon, nullptr, 0);
    // The handle's calls fail once the daemon is dead, without waiting.
    EXPECT_EQ(monitorInt(h, 41), -999) << "calls fail, they do not hang";
    const int32_t accept = 1;
    EXPECT_EQ(ModemControl(h, 2, &accept, 4, nullptr, 0, nullptr), 0);

    daemon = spawn({LORVEXD_PATH, "--quiet"}); // over the stale socket file
    ASSERT_GT(daemon, 0);
    const auto until = std::chrono::steady_clock::now() + kGuard;
    // Polls until the library has reconnected the same handle, or kGuard passes.
    while (monitorInt(h, 41) != 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(monitorInt(h, 41), 1) << "the same handle works with the restarted service";
    ASSERT_TRUE(log_.waitFor(2));
    EXPECT_EQ(log_.snapshot()[1], (Event{109, 1})) << "the new service's port is closed: the program hears it";
    // The old line client was connected to the killed daemon; the next line() connects afresh.
    lineClient_.reset();
    line(LineCmd::PortOpen);
    ASSERT_TRUE(log_.waitFor(3)) << "the trap is armed again";
    EXPECT_EQ(log_.snapshot()[2], (Event{109, 0}));
    EXPECT_EQ(log_.contexts[2], h);
    ModemClose(h);
    // SIGTERM asks for a clean stop, which must exit 0 and remove the socket and its lock.
    kill(daemon, SIGTERM);
    int status = 0;
    waitpid(daemon, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(std::filesystem::exists(socket_)) << "a clean stop removes the socket";
    EXPECT_FALSE(std::filesystem::exists(socket_ + ".lock")) << "...and its lock";
}

TEST_F(ServiceTest, LorvexdRefusesBadOptionsAndASecondStart)
{
    const std::string badScenario = dir_ + "/bad.scn";
    // A scenario whose only step is "remote grant 7", which lorvexctl also refuses with 2.
    std::ofstream(badScenario) << "at 1 remote grant 7\n";
    struct Case {
        std::vector<std::string> args;
        int exit;
    };
    const Case cases[] = {
        {{"--time-scale", "0"}, 2},
        {{"--time-scale", "fast"}, 2},
        {{"--instance", "12"}, 2},
        {{"--scenario", badScenario}, 2},
        {{"--seed", "-3"}, 2},
        {{"--bogus"}, 2},
        {{"--access-code-file", dir_ + "/missing"}, 2},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args{LORVEXD_PATH, "--quiet"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // On failure, the message names the case's first option.
        EXPECT_EQ(runToEnd(args), c.exit) << c.args[0];
    }
    startService();
    // The in-process service holds the socket the environment names, so a second lorvexd exits 1.
    EXPECT_EQ(runToEnd({LORVEXD_PATH, "--quiet"}), 1) << "a live service holds the socket";
    EXPECT_NE(ModemEnum(), 0u);
}

// A socket path that cannot work is refused with what is wrong with it, and nothing is left
// behind.
TEST_F(ServiceTest, LorvexdSaysWhatIsWrongWithTheSocketPath)
{
    // A plain file that the third case uses as a folder.
    std::ofstream(dir_ + "/file") << "not a folder";
    struct Case {
        std::string path;
        const char *says;
    };
    const Case cases[] = {
        {dir_ + "/missing/modem.sock", "missing cannot be used: No such file or directory"},
        {dir_ + "/", "names a folder; the socket needs a file name"},
        {dir_ + "/file/modem.sock", "file is not a folder"},
        {dir_ + "/" + std::string(120, 'x') + ".sock", "socket path too long"},
    };
    const std::string out = dir_ + "/out.txt";
    for (const Case &c : cases) {
        std::filesystem::remove(out);
        // proc::runToEnd keeps the program's output in out, unlike the local runToEnd, which
        // discards it.
        EXPECT_EQ(proc::runToEnd({LORVEXD_PATH, "--socket", c.path}, out), 1) << c.path;
        EXPECT_NE(proc::readFile(out).find(c.says), std::string::npos) << proc::readFile(out);
    }
    startService();
    std::filesystem::remove(out);
    EXPECT_EQ(proc::runToEnd({LORVEXD_PATH, "--socket", socket_}, out), 1);
    EXPECT_NE(proc::readFile(out).find("another lorvexd is running"), std::string::npos) << proc::readFile(out);
    // With the service stopped, no .lock file may remain anywhere under the folder.
    stopService();
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir_))
        EXPECT_NE(entry.path().extension(), ".lock") << entry.path() << " left behind";
}

TEST_F(ServiceTest, LorvexctlExitCodes)
{
    // With no service, status exits 1.
    EXPECT_EQ(runToEnd({LORVEXCTL_PATH, "status"}), 1) << "no service";
    startService();
    struct Case {
        std::vector<std::string> args;
        int exit;
    };
    // A repeated "port open" and a hangup with no call exit 1; unknown or bad arguments exit 2.
    const Case cases[] = {
        {{"status"}, 0},
        {{"--help"}, 0},
        {{"port", "open"}, 0},
        {{"port", "open"}, 1},
        {{"hangup"}, 1},
        {{"remote", "grant", "7"}, 2},
        {{"fly"}, 2},
        {{"play", "/nonexistent.scn"}, 2},
        {{"play", "/dev/zero"}, 2}, // no line ends: refused at the first 4 KiB
        {{"remote", "grant", "unlimited"}, 0},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args{LORVEXCTL_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(runToEnd(args), c.exit) << c.args[0];
    }
    // A fresh line client that asserts on its connect, to read the grant the last case set.
    lineClient_ = std::make_unique<LineClient>();
    std::string error;
    ASSERT_TRUE(lineClient_->connect(socket_, error));
    // The final "grant unlimited" shows up as -1 seconds.
    EXPECT_EQ(status().remoteGrantSeconds, -1);
}

} // namespace
} // namespace v92::lorvex
