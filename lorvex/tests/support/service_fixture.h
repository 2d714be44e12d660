// The service in this process on a manual clock, and liblorvex talking to it over a real
// socket in a temporary folder: the fixture of the tests that drive both.
#pragma once

#include "line_client.h"
#include "player.h"
#include "server.h"
#include "simulated_modem.h"

#include "processes.h"
#include "test_service.h"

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

// The calling process's environment, for children started from these tests.
extern char **environ;

namespace v92::lorvex::servicetest {

using namespace std::chrono_literals;
using proto::LineCmd;
using Event = std::pair<uint32_t, int32_t>;

// A guard for waits on other threads: long enough never to matter on a loaded machine.
constexpr auto kGuard = 10s;

// Everything the callbacks saw, shared with the test thread.
struct EventLog {
    // Guards all three vectors, which stay in step: entry i of each belongs to the same callback.
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Event> events;
    std::vector<std::thread::id> threads;
    std::vector<uint32_t> contexts;

    // Called on whatever thread runs the callback; it notifies so that waitFor can wake as soon as
    // the count is reached.
    void add(uint32_t context, uint32_t code, int32_t data)
    {
        std::lock_guard lock(mutex);
        events.emplace_back(code, data);
        threads.push_back(std::this_thread::get_id());
        contexts.push_back(context);
        cv.notify_all();
    }
    bool waitFor(size_t count)
    {
        std::unique_lock lock(mutex);
        // False when fewer than count events arrived within kGuard; events already logged count
        // too.
        return cv.wait_for(lock, kGuard, [&] { return events.size() >= count; });
    }
    std::vector<Event> snapshot()
    {
        std::lock_guard lock(mutex);
        return events;
    }
};

// Set by ServiceTest::SetUp; a callback that arrives before it is set would dereference null.
inline EventLog *g_log = nullptr;
inline void recordEvent(uint32_t context, uint32_t code, const MODEM_EVENT_RECORD *record)
{
    // Only the first int32 of the record's data is kept.
    g_log->add(context, code, *record->pData);
}

inline int32_t monitorInt(MODEM_HANDLE h, uint32_t code, uint32_t outSize = 8)
{
    // The sentinel shows whether the call wrote the value at all; -999 marks a call that did not
    // return 1.
    int32_t value = -12345;
    MODEM_OUT_DESC out{&value};
    uint32_t length = 0;
    if (ModemMonitor(h, code, nullptr, 0, &out, outSize, &length) != 1)
        return -999;
    return value;
}

class ServiceTest : public ::testing::Test {
protected:
    // Points the free callback at this fixture's log, so only one fixture's events are recorded at
    // a time.
    void SetUp() override { g_log = &log_; }
    void TearDown() override { stopService(); }
    void startService(size_t maxQueued = 256 * 1024, std::optional<Scenario> scenario = std::nullopt,
        std::function<void(ServerOptions &)> tune = {})
    {
        ServerOptions o;
        o.socketPath = socket_;
        o.scenario = std::move(scenario);
        o.seed = 1;
        o.maxQueuedBytes = maxQueued;
        // The service reads time only from now_, so it moves only when advance is called.
        o.clock = [this] { return now_.load(); };
        // Called from the service's thread while the test reads serviceLog_, hence the mutex.
        o.log = [this](const std::string &text) {
            std::lock_guard lock(serviceLogMutex_);
            serviceLog_.push_back(text);
        };
        // tune runs last, so it can override any default set above.
        if (tune)
            tune(o);
        server_ = std::make_unique<Server>(std::move(o), store_);
        std::string error;
        // ASSERT_TRUE returns from this function on failure, so the service thread is not started.
        ASSERT_TRUE(server_->start(error)) << error;
        thread_ = std::thread([this] { server_->run(); });
    }
    void stopService()
    {
        if (!server_)
            return;
        // Stopping and then joining before reset keeps run from using a destroyed Server; a second
        // call finds server_ empty and does nothing.
        server_->stop();
        thread_.join();
        server_.reset();
    }
    // Moves the service's clock; its next answer comes after the steps that fell due.
    void advance(Millis ms)
    {
        now_ += ms;
        server_->wake();
    }
    // Connects on first use and reuses the one connection; a failed send comes back as Refused
    // carrying the error text.
    LineResult line(LineCmd cmd, int32_t value = 0, const char *caller = nullptr)
    {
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
            // The caller's text is sent only with kHasText set in flags.
            proto::setText(req.text, caller);
        }
        std::string error;
        auto r = lineClient_->send(req, error);
        EXPECT_TRUE(r) << error;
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
    // Each trap record is handed to ModemSetTrap by address; a std::list keeps earlier addresses
    // valid as more records are added.
    MODEM_HANDLE openArmed(std::initializer_list<uint32_t> traps)
    {
        const MODEM_HANDLE h = ModemOpen(ModemEnum(), recordEvent);
        EXPECT_NE(h, 0u);
        for (uint32_t t : traps) {
            records_.emplace_back();
            EXPECT_EQ(ModemSetTrap(h, t, 1, &records_.back()), 1);
        }
        return h;
    }

    // Returns copies taken under the lock, so the service may keep logging while the test reads
    // them.
    std::vector<std::string> serviceLogLines(const std::string &containing)
    {
        std::lock_guard lock(serviceLogMutex_);
        std::vector<std::string> found;
        for (const auto &l : serviceLog_)
            if (l.find(containing) != std::string::npos)
                found.push_back(l);
        return found;
    }

    // The socket's private folder (the service runs on the test's threads, not as a process).
    proc::TestService folder_{"lorvex-svc"};
    // These references are bound to folder_'s strings, so folder_ must stay declared before them.
    const std::string &dir_ = folder_.dir();
    const std::string &socket_ = folder_.socket();
    std::atomic<Millis> now_{0};
    std::atomic<Millis> realNow_{0};
    std::mutex serviceLogMutex_;
    std::vector<std::string> serviceLog_;
    MemoryProfileStore store_;
    std::unique_ptr<Server> server_;
    std::thread thread_;
    std::unique_ptr<LineClient> lineClient_;
    EventLog log_;
    std::list<MODEM_TRAP_RECORD> records_;
};

} // namespace v92::lorvex::servicetest
