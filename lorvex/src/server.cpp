/*
 * Runs the service's single-threaded loop. start() takes the socket path under a lock file, and
 * run() polls a wake pipe, the listening socket and each client. Each round it first advances the
 * modem and any scenario to the current model time, then accepts new clients, flushes their output
 * and reads from them. Decoded frames go to handleFrame, where a client's Hello binds it to the
 * request, event or line channel. Connections that end are marked dead and listed in doomed_, and
 * only removed after the round, so a Conn reached during the round stays in conns_. Model time is
 * real time divided by timeScale, unless an outside clock supplies it.
 */
#include "server.h"

#include "server_conn.h"

#include "codec.h"
#include "io.h"
#include "status_text.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

namespace v92::lorvex {

using proto::ErrorCode;
using proto::Msg;

namespace {

// readFrom stops receiving once a client's buffer passes this size and parses what it holds before
// reading more.
constexpr size_t kMaxInput = 64 * 1024; // unparsed bytes a client may leave with us

int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Zero is never returned, because a session id of zero means "no session" in an Events Hello and
// is refused there.
uint64_t newSessionId()
{
    static std::random_device rd;
    uint64_t v = 0;
    while (v == 0)
        v = (uint64_t(rd()) << 32) ^ rd();
    return v;
}

} // namespace

Server::Server(ServerOptions options, ProfileStore &store)
    : options_(std::move(options)), modem_(
                                        store, [this](uint32_t trap, int32_t data) { onModemEvent(trap, data); },
                                        options_.seed ? options_.seed : std::random_device{}())
{
    // Written as a negated comparison so that zero, negative values and NaN all fall back to real
    // time; the division in modelNow and the timeout scaling rely on a positive value.
    if (!(options_.timeScale > 0))
        options_.timeScale = 1.0;
}

Server::~Server()
{
    for (auto &[id, c] : conns_)
        close(c->fd);
    if (listenFd_ >= 0)
        close(listenFd_);
    // The socket file is removed only once this server has bound it, so a failed start never
    // deletes another service's socket.
    if (ownsSocket_)
        unlink(options_.socketPath.c_str());
    if (lockFd_ >= 0)
        close(lockFd_);
    if (wakeRead_ >= 0)
        close(wakeRead_);
    if (wakeWrite_ >= 0)
        close(wakeWrite_);
}

bool Server::accessCodeMatches(const std::string &setting, const char *given, size_t givenCapacity)
{
    // Every byte of the field is looked at whatever the texts hold, so the time taken does
    // not tell how much of a guess was right.
    const size_t givenLength = strnlen(given, givenCapacity);
    // A length difference alone makes the result false, and the loop still walks the whole fixed
    // field. A setting longer than givenCapacity cannot match, since givenLength is at most
    // givenCapacity.
    unsigned diff = setting.size() != givenLength;
    for (size_t i = 0; i < givenCapacity; ++i) {
        const auto a = static_cast<unsigned char>(i < setting.size() ? setting[i] : 0);
        const auto b = static_cast<unsigned char>(i < givenLength ? given[i] : 0);
        diff |= a ^ b;
    }
    // An empty setting never matches, so privileged opens are refused outright when no access code
    // is configured.
    return diff == 0 && !setting.empty();
}

bool Server::start(std::string &error)
{
    const std::string &path = options_.socketPath;
    int wake[2];
    // The wake pipe is non-blocking so that wake() never blocks and run() can drain it until read
    // fails.
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];

    // The lock settles a race between two services starting at once; the connect test
    // below catches a live one that holds no lock.
    const std::string lockPath = path + ".lock";
    lockFd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ < 0 || flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        error = "another lorvexd is running on " + path;
        return false;
    }
    struct stat st {};
    // lstat does not follow a symlink, so a symlink at the path counts as "not a socket" and is
    // left alone.
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error = path + " exists and is not a socket; not touching it";
            return false;
        }
        // A successful connect means a service is still serving there; only a socket that refuses
        // connections is treated as stale and unlinked.
        if (const int fd = connectTo(path); fd >= 0) {
            close(fd);
            error = "a modem service is already running on " + path;
            return false;
        }
        unlink(path.c_str());
        logLine("replaced a stale socket file");
    }
    // listenFd_ is stored before the length check, so the destructor closes it even when start
    // returns early.
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        error = "socket path too long: " + path;
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        error = "cannot listen on " + path + ": " + std::strerror(errno);
        return false;
    }
    ownsSocket_ = true;
    // Restricts the socket to the owner right after bind; the listen call that follows is what
    // lets clients connect.
    chmod(path.c_str(), 0600);
    if (listen(listenFd_, 64) != 0) {
        error = "cannot listen on " + path + ": " + std::strerror(errno);
        return false;
    }
    startNs_ = steadyNs();
    logLine("listening on " + path);
    return true;
}

void Server::stop()
{
    stopping_ = true;
    wake();
}

void Server::wake()
{
    if (wakeWrite_ >= 0) {
        const char byte = 1;
        // When the pipe is already full the write fails and is ignored, since a byte already
        // waiting still wakes the loop.
        [[maybe_unused]] ssize_t n = write(wakeWrite_, &byte, 1);
    }
}

Millis Server::modelNow() const
{
    if (options_.clock)
        return options_.clock();
    const double realMs = static_cast<double>(steadyNs() - startNs_) / 1e6;
    // For example, with timeScale 2, 1000 ms of real time gives 500 ms of model time.
    return static_cast<Millis>(realMs / options_.timeScale);
}

int Server::pollTimeoutMs() const
{
    // The wait is set by whichever comes first: the modem's own next deadline or the next scenario
    // step, whose time is in seconds and is rounded to milliseconds.
    std::optional<Millis> next = modem_.nextDeadline();
    if (options_.scenario && nextStep_ < options_.scenario->steps.size()) {
        const auto at = static_cast<Millis>(std::llround(options_.scenario->steps[nextStep_].at * 1000));
        if (!next || at < *next)
            next = at;
    }
    // Without a deadline, or with an outside clock, the loop waits at most a second, and wake()
    // cuts that short.
    if (!next || options_.clock)
        return 1000; // an outside clock wakes us when it moves
    // Model time is turned back into real time: a deadline 500 model ms away at timeScale 2 waits
    // 1000 real ms. The result is clamped to 0..1000 ms, and an overdue deadline polls without
    // waiting.
    const double wait = static_cast<double>(*next - modelNow()) * options_.timeScale;
    return static_cast<int>(std::clamp(std::ceil(wait), 0.0, 1000.0));
}

void Server::advance()
{
    const Millis now = modelNow();
    // Scenario steps and the modem's own steps run in time order.
    while (options_.scenario && nextStep_ < options_.scenario->steps.size()) {
        const ScenarioStep &step = options_.scenario->steps[nextStep_];
        const auto at = static_cast<Millis>(std::llround(step.at * 1000));
        if (at > now)
            break;
        modem_.advanceTo(at);
        // The index is advanced before the step runs, so a step is never replayed even if running
        // it leads back into advance.
        ++nextStep_;
        runScenarioStep(step);
    }
    modem_.advanceTo(now);
}

void Server::runScenarioStep(const ScenarioStep &step)
{
    // A status step logs the modem's status with the server's own counts filled in, the same
    // fields handleLine puts in a StatusReply.
    if (step.command.kind == Command::Kind::Status) {
        proto::StatusReply s = modem_.status();
        s.timeScale = static_cast<float>(options_.timeScale);
        s.clients = static_cast<uint32_t>(conns_.size());
        s.handles = static_cast<uint32_t>(handles_.size());
        logLine("scenario: status\n" + formatStatus(s));
        return;
    }
    const LineResult r = modem_.line(step.command.line);
    logLine("scenario line " + std::to_string(step.lineNo) + ": " + step.command.text + " -> " +
        (r.status == proto::LineStatus::Done ? "" : "refused: ") + r.message);
}

void Server::run()
{
    std::vector<pollfd> fds;
    std::vector<uint64_t> ids;
    while (!stopping_) {
        fds.clear();
        ids.clear();
        // Slots 0 and 1 are always the wake pipe and the listener; client i sits at slot i + 2,
        // and ids keeps its connection id so it can be looked up again after the poll.
        fds.push_back({wakeRead_, POLLIN, 0});
        fds.push_back({listenFd_, POLLIN, 0});
        for (auto &[id, c] : conns_) {
            // A closing connection no longer reads input; it waits only to send its queued error,
            // while hangup and error are still reported to it.
            short events = c->closing ? 0 : POLLIN;
            if (c->pending())
                events |= POLLOUT;
            fds.push_back({c->fd, events, 0});
            ids.push_back(id);
        }
        const int ready = poll(fds.data(), fds.size(), pollTimeoutMs());
        // An interrupted poll goes on with the round as normal; any other poll failure ends the
        // loop.
        if (ready < 0 && errno != EINTR)
            break;
        if (fds[0].revents) {
            char drain[64];
            while (read(wakeRead_, drain, sizeof drain) > 0) {}
        }
        // The modem advances every round, whatever woke the poll, so that requests read below see
        // the current model time.
        advance();
        if (fds[1].revents & POLLIN)
            accept();
        for (size_t i = 0; i < ids.size(); ++i) {
            const short rev = fds[i + 2].revents;
            auto it = conns_.find(ids[i]);
            // A connection can vanish or die earlier in this round, for example when a drop during
            // an event send marks it dead, so it is looked up again rather than reached through
            // the array.
            if (!rev || it == conns_.end() || it->second->dead)
                continue;
            Conn &c = *it->second;
            if (rev & POLLOUT)
                flush(c);
            if (rev & (POLLIN | POLLHUP | POLLERR)) {
                if (c.closing) { // the peer went while its error waited to be sent
                    c.dead = true;
                    doomed_.push_back(c.id);
                } else {
                    readFrom(c);
                }
            }
        }
        // doomed_ is swapped for an empty list before dropping, so ids that drop itself adds, such
        // as a session's event connection, are dropped on the next round. A duplicate id is
        // harmless, because drop ignores ids that are already gone.
        for (uint64_t id : std::exchange(doomed_, {}))
            drop(id);
    }
    logLine("stopping");
}

void Server::accept()
{
    for (;;) {
        // Accepts until the backlog is empty. New connections start as Kind::New and join the poll
        // set on the next round.
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        auto c = std::make_unique<Conn>();
        c->id = nextConnId_++;
        c->fd = fd;
        conns_.emplace(c->id, std::move(c));
    }
}

void Server::readFrom(Conn &c)
{
    for (;;) {
        uint8_t chunk[4096];
        // Reads until the socket would block. A read of zero bytes (the peer closed) or any other
        // error marks the connection dead.
        const ssize_t n = recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n <= 0) {
            c.dead = true;
            doomed_.push_back(c.id);
            return;
        }
        c.in.insert(c.in.end(), chunk, chunk + n);
        if (c.in.size() > kMaxInput)
            break; // parse what we have before taking more
    }
    size_t used = 0;
    while (!c.dead && !c.closing) {
        // Frames are decoded from an offset, and the consumed prefix is erased once at the end, so
        // several frames in one read cost a single erase. Parsing stops when a handler marks the
        // connection dead or closing.
        const proto::Decoded d = proto::decodeFrame(c.in.data() + used, c.in.size() - used);
        if (d.status == proto::DecodeStatus::NeedMore)
            break;
        if (d.status == proto::DecodeStatus::Bad) {
            // A malformed frame sends an error and puts the connection into closing, so nothing
            // after it is parsed.
            fail(c, ErrorCode::BadFrame, d.error);
            break;
        }
        used += d.consumed;
        handleFrame(c, d.frame);
    }
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(used));
}

void Server::flush(Conn &c)
{
    while (c.pending()) {
        // MSG_NOSIGNAL keeps a peer that has gone from raising SIGPIPE; the failure shows up as an
        // error here instead.
        const ssize_t n = ::send(c.fd, c.out.data() + c.outStart, c.pending(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.outStart += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // A zero-byte send or any error other than an interrupt or a full socket ends the
        // connection.
        c.dead = true;
        doomed_.push_back(c.id);
        return;
    }
    c.out.clear();
    c.outStart = 0;
    // Once a closing connection's error has been fully sent, it is dropped after this round.
    if (c.closing && !c.dead) {
        c.dead = true;
        doomed_.push_back(c.id);
    }
}

void Server::send(Conn &c, const std::vector<uint8_t> &bytes)
{
    if (c.dead)
        return;
    // The limit counts bytes still unsent plus the new message. A client whose queue would pass
    // maxQueuedBytes is dropped, not left to block the others.
    if (c.pending() + bytes.size() > options_.maxQueuedBytes) {
        logLine("client " + std::to_string(c.id) + " dropped: it stopped reading");
        c.dead = true;
        doomed_.push_back(c.id);
        return;
    }
    // When everything queued has already gone out, the buffer is reset first so it does not keep
    // growing in front of outStart.
    if (c.outStart > 0 && c.outStart == c.out.size()) {
        c.out.clear();
        c.outStart = 0;
    }
    c.out.insert(c.out.end(), bytes.begin(), bytes.end());
    flush(c);
}

void Server::fail(Conn &c, ErrorCode code, const char *why)
{
    logLine("client " + std::to_string(c.id) + ": " + why + "; closing it");
    std::vector<uint8_t> out;
    proto::appendError(out, code, why);
    c.closing = true;
    // The error frame is queued without the maxQueuedBytes check in send, so it is queued even for
    // a client whose queue is full.
    c.out.insert(c.out.end(), out.begin(), out.end());
    flush(c);
}

void Server::drop(uint64_t id)
{
    auto it = conns_.find(id);
    if (it == conns_.end())
        return;
    Conn &c = *it->second;
    // Handles are owned by the request connection, so they are erased only when that connection
    // goes.
    if (c.kind == Conn::Kind::Requests) {
        // The session ends with its request connection: its handles close, and its event
        // connection is closed too so the client's event thread sees the end.
        for (auto h = handles_.begin(); h != handles_.end();)
            h = h->second.conn == id ? handles_.erase(h) : std::next(h);
        if (auto s = sessions_.find(c.session); s != sessions_.end()) {
            if (auto ev = conns_.find(s->second.eventConn); ev != conns_.end() && !ev->second->dead) {
                ev->second->dead = true;
                doomed_.push_back(ev->first);
            }
            sessions_.erase(s);
        }
    } else if (c.kind == Conn::Kind::Events) {
        // Only clears the session's link when it still points at this connection, so the session
        // can take a new event connection later.
        if (auto s = sessions_.find(c.session); s != sessions_.end() && s->second.eventConn == id)
            s->second.eventConn = 0;
    }
    close(c.fd);
    conns_.erase(it);
}

void Server::handleFrame(Conn &c, const proto::Frame &f)
{
    switch (c.kind) {
    case Conn::Kind::New: {
        // A New connection accepts only a Hello; its channel decides what every later frame on it
        // means.
        if (f.type != Msg::Hello)
            return fail(c, ErrorCode::BadChannel, "the first frame must be Hello");
        const auto hello = f.as<proto::Hello>();
        if (const char *why = proto::checkHello(hello))
            return fail(c, hello.version != proto::kVersion ? ErrorCode::BadVersion : ErrorCode::BadChannel, why);
        proto::HelloReply reply{proto::kVersion, 0, 0};
        switch (static_cast<proto::Channel>(hello.channel)) {
        case proto::Channel::Requests:
            c.kind = Conn::Kind::Requests;
            c.session = reply.session = newSessionId();
            sessions_[c.session] = Session{c.id, 0};
            break;
        case proto::Channel::Events: {
            auto s = sessions_.find(hello.session);
            // An event connection must name a live session that has no event connection yet, so
            // each session has at most one.
            if (hello.session == 0 || s == sessions_.end() || s->second.eventConn != 0)
                return fail(c, ErrorCode::BadSession, "no such session");
            c.kind = Conn::Kind::Events;
            c.session = reply.session = hello.session;
            s->second.eventConn = c.id;
            break;
        }
        // A line connection gets no session, and the reply carries session 0.
        case proto::Channel::Line:
            c.kind = Conn::Kind::Line;
            break;
        }
        std::vector<uint8_t> out;
        proto::appendFrame(out, Msg::HelloReply, reply);
        return send(c, out);
    }
    case Conn::Kind::Requests:
        return handleRequest(c, f);
    case Conn::Kind::Line:
        return handleLine(c, f);
    case Conn::Kind::Events:
        return fail(c, ErrorCode::BadChannel, "the events channel takes no requests");
    }
}

void Server::logLine(const std::string &text) const
{
    if (!options_.log)
        return;
    char stamp[32];
    // The stamp is the modem's time in seconds, and 0 before start sets startNs_: 12345 ms prints
    // as "[   12.345] ".
    const double t = startNs_ ? static_cast<double>(modem_.now()) / 1000.0 : 0.0;
    std::snprintf(stamp, sizeof stamp, "[%9.3f] ", t);
    options_.log(stamp + text);
}

} // namespace v92::lorvex
