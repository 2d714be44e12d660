// lorvexd's service: the socket, the clients, their handles and traps, around one Modem.
//
// One thread, one poll() loop. Client sockets are non-blocking and each has a bounded
// output queue: a client that stops reading is dropped when its queue is full, so it
// never holds up the modem or the other clients.
#pragma once

#include "codec.h"
#include "modem.h"
#include "scenario.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace v92::lorvex {

struct ServerOptions {
    std::string socketPath;
    double timeScale = 1.0;            // model seconds per real second is 1 / timeScale
    std::string accessCode = "Wren53"; // for privileged handles; never logged
    size_t maxQueuedBytes = 256 * 1024;
    std::optional<Scenario> scenario;             // played from the start
    uint64_t seed = 0;                            // 0: a new line every run
    std::function<void(const std::string &)> log; // one line at a time; null: silent
    std::function<Millis()> clock;                // model time from elsewhere (tests); call wake() after moving it
};

class Server {
public:
    Server(ServerOptions options, ProfileStore &store);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Takes the socket: refuses when a live service (or another lorvexd starting) holds
    // it, replaces a stale socket file, never removes anything that is not a socket.
    bool start(std::string &error);

    // Serves until stop(); then closes every connection and removes the socket.
    void run();

    // Safe from any thread and from a signal handler.
    void stop();
    // Makes the loop look at the clock now (for an outside clock that moved).
    void wake();

    // Compares a peer's access code with the setting in constant time.
    static bool accessCodeMatches(const std::string &setting, const char *given, size_t givenCapacity);

private:
    struct Conn;
    struct HandleInfo {
        uint64_t conn;
        uint64_t session;
        bool privileged;
        std::set<uint32_t> traps;
    };
    struct Session {
        uint64_t requestConn = 0;
        uint64_t eventConn = 0;
    };

    Millis modelNow() const;
    int pollTimeoutMs() const;
    void advance();
    void accept();
    void readFrom(Conn &c);
    void flush(Conn &c);
    void handleFrame(Conn &c, const proto::Frame &f);
    void handleRequest(Conn &c, const proto::Frame &f);
    void handleLine(Conn &c, const proto::Frame &f);
    void send(Conn &c, const std::vector<uint8_t> &bytes);
    void fail(Conn &c, proto::ErrorCode code, const char *why);
    void drop(uint64_t id);
    void onModemEvent(uint32_t trap, int32_t data);
    void runScenarioStep(const ScenarioStep &step);
    void logLine(const std::string &text) const;
    HandleInfo *ownedHandle(const Conn &c, uint32_t handle);

    ServerOptions options_;
    Modem modem_;
    int listenFd_ = -1;
    int lockFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    bool ownsSocket_ = false;
    int64_t startNs_ = 0;
    uint64_t nextConnId_ = 1;
    uint32_t nextHandle_ = 1;
    std::map<uint64_t, std::unique_ptr<Conn>> conns_;
    std::map<uint32_t, HandleInfo> handles_;
    std::map<uint64_t, Session> sessions_;
    std::vector<uint64_t> doomed_; // connections to drop after this round
    size_t nextStep_ = 0;
    std::atomic<bool> stopping_{false};
};

} // namespace v92::lorvex
