// lorvexd's service: the socket, the clients, their handles and traps, around one Modem.
//
// One thread runs the loop over a kept epoll set: the modem, the clients and nothing that
// can wait. Client sockets are non-blocking and each has a bounded output queue: a client
// that stops reading is dropped when its queue is full, so it never holds up the modem or
// the other clients. The registry store is used from a thread of its own (StoreWorker);
// the replies that need it go out when it has answered. Everything a client can make the
// service hold is capped: connections, handles, queued bytes, unparsed input.
#pragma once

#include "codec.h"
#include "data_path.h"
#include "modem_backend.h"
#include "profile_store.h"
#include "scenario.h"
#include "store_worker.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace v92::lorvex {

class SimulatedDataPeer;
struct Conn; // a client's connection (server_conn.h)

struct ServerOptions {
    std::string socketPath;
    // A listening socket handed over by the service manager (socket activation) on socketPath:
    // listened on as it is, and its file left to the manager when the service stops. -1: none.
    int listenFd = -1;
    double timeScale = 1.0;            // model seconds per real second is 1 / timeScale
    std::string accessCode = "Wren53"; // for privileged handles; never logged
    size_t maxQueuedBytes = 256 * 1024;
    size_t maxClients = 4096;         // connections at once; one more is refused with a message
    size_t maxHandlesPerClient = 64;  // modem handles one session may hold
    size_t maxHandles = 16384;        // modem handles in all
    Millis wrongCodeDelayMs = 100;    // the answer after a wrong access code; doubles with each, up to 8 times
    Millis forgetGuessesMs = 60000;   // a user's wrong codes are forgotten after this long without one
    std::optional<Scenario> scenario; // played from the start
    uint64_t seed = 0;                // 0: a new line every run
    std::function<void(const std::string &)> log; // one line at a time, must not block; null: silent
    std::function<Millis()> clock;                // model time from elsewhere (tests); call wake() after moving it
    std::function<Millis()> realClock;            // real milliseconds from elsewhere (tests); the same
    // The data port for dialers (data_port.h): the link's path; empty: none.
    std::string dataPortPath;
    std::string lockDir;       // serial lock files: the one naming a dialer who took none; empty: the system's
    Millis dataGuardMs = 1000; // the dialer's escape: silence around "+++" (the modem's S12)
    // The modem behind the service; null: the simulated one (with `seed`).
    std::function<std::unique_ptr<ModemBackend>(ProfileKeeper &, ModemBackend::EventFn, ModemBackend::LogFn)> makeModem;
};

class Server : private ProfileKeeper {
public:
    Server(ServerOptions options, ProfileStore &store);
    ~Server() override;
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Takes the socket: refuses when a live service (or another lorvexd starting) holds
    // it, replaces a stale socket file, never removes anything that is not a socket. Says
    // what is wrong with a path that cannot work.
    bool start(std::string &error);

    // Serves until stop(); then closes every connection and removes the socket and its lock.
    void run();

    // Safe from any thread and from a signal handler.
    void stop();
    // Makes the loop look at the clock now (for an outside clock that moved).
    void wake();
    // How often the loop has woken so far (a service with nothing to do sleeps).
    uint64_t wakeUps() const { return wakeUps_.load(std::memory_order_relaxed); }

    // Compares a peer's access code with the setting in constant time.
    static bool accessCodeMatches(const std::string &setting, const char *given, size_t givenCapacity);

private:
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
    // Wrong access codes of one user (by the peer's uid, whatever connection they came on), or of
    // everyone: every privileged open of a user who guessed wrong is answered at least a delay
    // after the previous one, the delay doubling with each wrong code.
    struct Guesses {
        uint32_t wrong = 0;    // wrong codes so far
        uint32_t said = 0;     // ...of which the log has told
        Millis quietUntil = 0; // real time: the latest answer given or promised
    };
    // A reply held back until a time (the slow-down after wrong access codes).
    struct HeldReply {
        uint64_t conn;
        std::vector<uint8_t> bytes;
    };
    enum class Known { Unknown, None, Stored, Damaged, Unreadable };

    // server.cpp: the socket and its lock.
    bool takeLock(std::string &error);
    void releaseLock();
    bool listenOn(std::string &error);

    // server_loop.cpp: the loop and the connections.
    Millis modelNow() const;
    Millis realNow() const;
    int pollTimeoutMs() const;
    void advance();
    void watchModemPort();
    void accept();
    void refuseConnection(int fd, const char *why);
    void readFrom(Conn &c);
    void parseInput(Conn &c);
    void flush(Conn &c);
    void watch(Conn &c);
    void send(Conn &c, const std::vector<uint8_t> &bytes);
    void fail(Conn &c, proto::ErrorCode code, const char *why);
    void doom(Conn &c);
    void drop(uint64_t id);
    void releaseHeld();
    void resumeConn(uint64_t id, const std::vector<uint8_t> &reply);
    void logLine(const std::string &text) const;

    // server_data.cpp: the data port, its relay and the far end of the simulated call.
    bool startData(std::string &error);
    void onDataReady(uint64_t id, uint32_t events);
    void watchData();
    void watchFd(uint64_t id, int fd, uint32_t events, int &watchedFd, uint32_t &watchedEvents);
    std::string farEndRefusal() const;
    void handOverFarEnd(Conn &c);

    // server_handlers.cpp: what each message does.
    void handleFrame(Conn &c, const proto::Frame &f);
    void handleHello(Conn &c, const proto::Frame &f);
    void handleRequest(Conn &c, const proto::Frame &f);
    void handleOpen(Conn &c, const proto::Open &o);
    Millis privilegedAnswerAt(Conn &c, bool right, Millis now);
    void handleLine(Conn &c, const proto::Frame &f);
    void onModemEvent(uint32_t trap, int32_t data);
    void runScenarioStep(const ScenarioStep &step);
    proto::StatusReply statusReply() const;
    HandleInfo *ownedHandle(const Conn &c, uint32_t handle);

    // server_profile.cpp: the stored profile, through the store's own thread.
    bool stored() const override;
    void trained(std::vector<uint8_t> block) override;
    void dialling() override;
    void readProfile(std::function<void(const ProfileRead &)> then);
    void profileLine(proto::LineCmd cmd, std::function<void(LineResult)> done);
    void clearProfileControl(uint64_t connId);
    void noteRead(const ProfileRead &r);

    ServerOptions options_;
    std::unique_ptr<ModemBackend> modem_;
    int watchedModemFd_ = -1;
    uint32_t watchedModemEvents_ = 0;
    ProfileStore *store_ = nullptr; // used only on the store's thread
    std::unique_ptr<StoreWorker> worker_;
    Known known_ = Known::Unknown;
    std::string knownWhy_;
    int listenFd_ = -1;
    int epollFd_ = -1;
    int lockFd_ = -1;
    int reserveFd_ = -1; // kept free, so that a connection can be refused even without descriptors
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    bool ownsSocket_ = false;
    bool listening_ = false;     // the listening socket is in the epoll set
    Millis acceptResumeAt_ = 0;  // real time: accepting again after running out of descriptors
    Millis acceptBackoffMs_ = 0; // how long the next pause is
    int64_t startNs_ = 0;
    uint64_t nextConnId_ = 1;
    uint32_t nextHandle_ = 1;
    std::map<uint64_t, std::unique_ptr<Conn>> conns_;
    std::map<uint32_t, HandleInfo> handles_;
    std::map<uint64_t, Session> sessions_;
    std::multimap<Millis, HeldReply> held_; // by real time of release
    std::map<uint32_t, Guesses> guessesByUser_;
    Guesses guessesInAll_;
    std::vector<uint64_t> doomed_; // connections to drop after this round
    size_t nextStep_ = 0;
    std::unique_ptr<DataPort> dataPort_;
    std::unique_ptr<DataPath> dataPath_;
    std::unique_ptr<SimulatedDataPeer> simPeer_;
    int watchedMaster_ = -1, watchedNotify_ = -1, watchedFarEnd_ = -1;
    uint32_t masterEvents_ = 0, notifyEvents_ = 0, farEndEvents_ = 0;
    unsigned masterGeneration_ = 0, farEndGeneration_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> wakeUps_{0};
};

} // namespace v92::lorvex
