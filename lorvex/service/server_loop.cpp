// The service's loop: the kept epoll set, accepting (and refusing) connections, reading,
// writing and dropping them, and the replies held back until their time.
#include "server.h"

#include "server_conn.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

namespace v92::lorvex {

using proto::ErrorCode;

namespace {

constexpr size_t kMaxInput = 64 * 1024; // unparsed bytes a client may leave with us
constexpr Millis kFirstAcceptPauseMs = 50;
constexpr Millis kLongestAcceptPauseMs = 1000;

int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int clampWait(double ms) { return static_cast<int>(std::clamp(std::ceil(ms), 0.0, 1000.0)); }

} // namespace

Millis Server::modelNow() const
{
    if (options_.clock)
        return options_.clock();
    const double realMs = static_cast<double>(steadyNs() - startNs_) / 1e6;
    return static_cast<Millis>(realMs / options_.timeScale);
}

Millis Server::realNow() const
{
    if (options_.realClock)
        return options_.realClock();
    return (steadyNs() - startNs_) / 1000000;
}

int Server::pollTimeoutMs() const
{
    int wait = 1000; // an outside clock wakes us when it moves
    std::optional<Millis> next = modem_->nextDeadline();
    if (options_.scenario && nextStep_ < options_.scenario->steps.size()) {
        const auto at = static_cast<Millis>(std::llround(options_.scenario->steps[nextStep_].at * 1000));
        if (!next || at < *next)
            next = at;
    }
    if (next && !options_.clock)
        wait = std::min(wait, clampWait(static_cast<double>(*next - modelNow()) * options_.timeScale));
    if (!options_.realClock) {
        if (!held_.empty())
            wait = std::min(wait, clampWait(static_cast<double>(held_.begin()->first - realNow())));
        if (!listening_)
            wait = std::min(wait, clampWait(static_cast<double>(acceptResumeAt_ - realNow())));
        if (const auto escape = dataPath_ ? dataPath_->nextDeadline() : std::nullopt)
            wait = std::min(wait, clampWait(static_cast<double>(*escape - realNow())));
    }
    return wait;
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
        modem_->advanceTo(at);
        ++nextStep_;
        runScenarioStep(step);
    }
    modem_->advanceTo(now);
    if (dataPath_)
        dataPath_->advance(realNow());
    watchModemPort();
}

// The back end's descriptor may change as its port closes and opens again; a closed one
// has left the epoll set by itself, so adding anew is right whenever the number is new or
// was closed and handed out again (EEXIST tells that it is still the one watched).
void Server::watchModemPort()
{
    const int fd = modem_->pollFd();
    if (fd < 0) {
        watchedModemFd_ = -1;
        return;
    }
    epoll_event ev{};
    // A modem whose data the dialer cannot take yet is not read (it waits, flow-controlled).
    ev.events = modem_->wantsInput() ? static_cast<uint32_t>(EPOLLIN) : 0u;
    ev.data.u64 = kModemPortId;
    if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) == 0) {
        watchedModemFd_ = fd;
        watchedModemEvents_ = ev.events;
    } else if (errno == EEXIST) {
        if (watchedModemFd_ != fd || watchedModemEvents_ != ev.events)
            epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd, &ev);
        watchedModemFd_ = fd;
        watchedModemEvents_ = ev.events;
    }
}

void Server::run()
{
    std::vector<epoll_event> events(256);
    while (!stopping_) {
        const int n = epoll_wait(epollFd_, events.data(), static_cast<int>(events.size()), pollTimeoutMs());
        if (n < 0 && errno != EINTR)
            break;
        wakeUps_.fetch_add(1, std::memory_order_relaxed);
        advance();
        worker_->deliver();
        releaseHeld();
        if (!listening_ && realNow() >= acceptResumeAt_) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u64 = kListenId;
            listening_ = epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &ev) == 0;
        }
        for (int i = 0; i < n; ++i) {
            const uint64_t id = events[i].data.u64;
            const uint32_t got = events[i].events;
            if (id == kWakeId) {
                char drain[64];
                while (read(wakeRead_, drain, sizeof drain) > 0) {}
                continue;
            }
            if (id == kListenId) {
                if (listening_)
                    accept();
                continue;
            }
            if (id == kDataMasterId || id == kDataNotifyId || id == kFarEndId) {
                onDataReady(id, got);
                continue;
            }
            if (id == kModemPortId) {
                if (watchedModemFd_ >= 0 && modem_->pollFd() == watchedModemFd_)
                    modem_->onReadable();
                watchModemPort();
                continue;
            }
            auto it = conns_.find(id);
            if (it == conns_.end() || it->second->dead)
                continue;
            Conn &c = *it->second;
            if (got & EPOLLOUT)
                flush(c);
            if (c.dead)
                continue;
            if ((got & (EPOLLIN | EPOLLRDHUP)) && !c.closing && !c.waiting && !c.peerClosed)
                readFrom(c);
            else if (got & (EPOLLHUP | EPOLLERR))
                doom(c); // gone while we were not reading: nothing more can reach it
        }
        for (uint64_t id : std::exchange(doomed_, {}))
            drop(id);
        watchData();
    }
    logLine("stopping");
    worker_->finish(); // a profile still waiting for the store gets its last try, and is told
}

// Refuses a connection at once, with a reason its first read finds.
void Server::refuseConnection(int fd, const char *why)
{
    std::vector<uint8_t> out;
    proto::appendError(out, ErrorCode::Overloaded, why);
    [[maybe_unused]] const ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    close(fd);
}

void Server::accept()
{
    for (;;) {
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM)
                return; // nothing waiting (or nothing we can do about it now)
            // Out of descriptors. The listening socket stays readable, so trying again at once
            // would spin: refuse the one waiting with the descriptor kept for this, and pause.
            if (reserveFd_ >= 0) {
                close(reserveFd_);
                reserveFd_ = -1;
                if (const int late = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC); late >= 0)
                    refuseConnection(late, "the modem service has no file descriptors left; try again later");
                reserveFd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
            }
            if (acceptBackoffMs_ == 0)
                logLine("out of file descriptors with " + std::to_string(conns_.size()) +
                    " connections: new ones wait, and are refused while none are free");
            acceptBackoffMs_ = std::clamp(acceptBackoffMs_ * 2, kFirstAcceptPauseMs, kLongestAcceptPauseMs);
            acceptResumeAt_ = realNow() + acceptBackoffMs_;
            epoll_ctl(epollFd_, EPOLL_CTL_DEL, listenFd_, nullptr);
            listening_ = false;
            return;
        }
        acceptBackoffMs_ = 0;
        if (conns_.size() >= options_.maxClients) {
            refuseConnection(fd, "the modem service has too many connections; try again later");
            continue;
        }
        auto c = std::make_unique<Conn>();
        c->id = nextConnId_++;
        c->fd = fd;
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.u64 = c->id;
        if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
            refuseConnection(fd, "the modem service cannot take another connection now");
            continue;
        }
        c->watched = ev.events;
        conns_.emplace(c->id, std::move(c));
    }
}

// Asks epoll for what the connection needs now, and nothing else: no input while its reply
// is on the way (or after the end of its stream), output only while some is queued.
void Server::watch(Conn &c)
{
    if (c.dead)
        return;
    uint32_t wanted = 0;
    if (!c.closing && !c.waiting && !c.peerClosed)
        wanted |= EPOLLIN | EPOLLRDHUP;
    if (c.pending())
        wanted |= EPOLLOUT;
    if (wanted == c.watched)
        return;
    epoll_event ev{};
    ev.events = wanted;
    ev.data.u64 = c.id;
    epoll_ctl(epollFd_, EPOLL_CTL_MOD, c.fd, &ev);
    c.watched = wanted;
}

void Server::readFrom(Conn &c)
{
    for (;;) {
        uint8_t chunk[4096];
        const ssize_t n = recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n < 0)
            return doom(c);
        if (n == 0) {
            // What came before the end of the stream still gets its answer.
            c.peerClosed = true;
            break;
        }
        c.in.insert(c.in.end(), chunk, chunk + n);
        if (c.in.size() > kMaxInput)
            break; // parse what we have before taking more
        // A short read took all there was: what comes next wakes us again, and asking now would
        // only hear "nothing yet" (a request costs one read, not two).
        if (static_cast<size_t>(n) < sizeof chunk)
            break;
    }
    parseInput(c);
}

void Server::parseInput(Conn &c)
{
    size_t used = 0;
    while (!c.dead && !c.closing && !c.waiting) {
        const proto::Decoded d = proto::decodeFrame(c.in.data() + used, c.in.size() - used);
        if (d.status == proto::DecodeStatus::NeedMore)
            break;
        if (d.status == proto::DecodeStatus::Bad) {
            fail(c, ErrorCode::BadFrame, d.error);
            break;
        }
        used += d.consumed;
        handleFrame(c, d.frame);
        if (c.kind == Conn::Kind::FarEnd)
            break;
    }
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(used));
    if (c.kind == Conn::Kind::FarEnd && !c.dead && !c.closing)
        return handOverFarEnd(c);
    if (c.peerClosed && !c.waiting) {
        c.in.clear(); // the rest of a frame that can never come
        if (!c.pending())
            return doom(c);
    }
    watch(c);
}

void Server::flush(Conn &c)
{
    while (c.pending()) {
        const ssize_t n = ::send(c.fd, c.out.data() + c.outStart, c.pending(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.outStart += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return watch(c);
        return doom(c);
    }
    c.out.clear();
    c.outStart = 0;
    if (c.closing || (c.peerClosed && !c.waiting && c.in.empty()))
        return doom(c);
    watch(c);
}

void Server::send(Conn &c, const std::vector<uint8_t> &bytes)
{
    if (c.dead)
        return;
    if (c.pending() + bytes.size() > options_.maxQueuedBytes) {
        logLine("client " + std::to_string(c.id) + " dropped: it stopped reading");
        return doom(c);
    }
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
    c.out.insert(c.out.end(), out.begin(), out.end());
    flush(c);
}

void Server::doom(Conn &c)
{
    if (c.dead)
        return;
    c.dead = true;
    doomed_.push_back(c.id);
}

void Server::drop(uint64_t id)
{
    auto it = conns_.find(id);
    if (it == conns_.end())
        return;
    Conn &c = *it->second;
    // One wrong code of a connection is told by its user's count; more, when it goes.
    if (c.wrongCodes > 1 && c.wrongCodes > c.wrongCodesSaid)
        logLine(
            "client " + std::to_string(c.id) + " gone after " + std::to_string(c.wrongCodes) + " wrong access codes");
    if (c.kind == Conn::Kind::Requests) {
        // The session ends with its request connection: its handles close, and its event
        // connection is closed too so the client's event thread sees the end.
        for (auto h = handles_.begin(); h != handles_.end();)
            h = h->second.conn == id ? handles_.erase(h) : std::next(h);
        if (auto s = sessions_.find(c.session); s != sessions_.end()) {
            if (auto ev = conns_.find(s->second.eventConn); ev != conns_.end())
                doom(*ev->second);
            sessions_.erase(s);
        }
        // So does every queries connection of the session.
        for (auto &[otherId, other] : conns_)
            if (other->kind == Conn::Kind::Queries && other->session == c.session)
                doom(*other);
    } else if (c.kind == Conn::Kind::Events) {
        if (auto s = sessions_.find(c.session); s != sessions_.end() && s->second.eventConn == id)
            s->second.eventConn = 0;
    }
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, c.fd, nullptr);
    close(c.fd);
    conns_.erase(it);
}

// A reply whose time has come goes out, and its connection is read again.
void Server::releaseHeld()
{
    const Millis now = realNow();
    while (!held_.empty() && held_.begin()->first <= now) {
        HeldReply r = std::move(held_.begin()->second);
        held_.erase(held_.begin());
        resumeConn(r.conn, r.bytes);
    }
}

void Server::resumeConn(uint64_t id, const std::vector<uint8_t> &reply)
{
    auto it = conns_.find(id);
    if (it == conns_.end() || it->second->dead)
        return;
    Conn &c = *it->second;
    c.waiting = false;
    send(c, reply);
    parseInput(c); // what it sent meanwhile
}

void Server::logLine(const std::string &text) const
{
    if (!options_.log)
        return;
    char stamp[32];
    const double t = startNs_ ? static_cast<double>(modem_->now()) / 1000.0 : 0.0;
    std::snprintf(stamp, sizeof stamp, "[%9.3f] ", t);
    options_.log(stamp + text);
}

} // namespace v92::lorvex
