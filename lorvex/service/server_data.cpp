// The data port in the service's loop: the terminal and its notes in the epoll set, the
// relay's flow control as the events each side is watched for, and the far end of the
// simulated call handed over from a connection.
#include "server.h"

#include "server_conn.h"
#include "simulated_modem_data.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace v92::lorvex {

bool Server::startData(std::string &error)
{
    if (options_.dataPortPath.empty())
        return true;
    auto log = [this](const std::string &line) { logLine(line); };
    auto port = std::make_unique<DataPort>(options_.dataPortPath, log);
    if (!options_.lockDir.empty())
        port->setLockDir(options_.lockDir);
    std::string why;
    if (!port->open(why)) {
        // The modem still serves the programs; only dialers go without.
        logLine("no data port for dialers: " + why);
        return true;
    }
    (void)error;
    dataPort_ = std::move(port);
    dataPath_ = std::make_unique<DataPath>(
        *dataPort_, log, [this] { return realNow(); }, options_.dataGuardMs);
    DataPeer *peer = modem_->dataPeer(*dataPath_);
    if (!peer) {
        simPeer_ = std::make_unique<SimulatedDataPeer>(
            *dataPath_, [this](const proto::Line &req) { return modem_->line(req); }, log, options_.dataGuardMs);
        peer = simPeer_.get();
    }
    dataPath_->setPeer(peer);
    logLine("data port for dialers: " + dataPort_->link() + " (" + dataPort_->slavePath() + ")");
    watchData();
    return true;
}

// Keeps one descriptor in the epoll set with the events wanted now; a descriptor that was
// closed and replaced (the terminal renewed, a new far end) is added anew.
void Server::watchFd(uint64_t id, int fd, uint32_t events, int &watchedFd, uint32_t &watchedEvents)
{
    if (fd != watchedFd) {
        if (watchedFd >= 0)
            epoll_ctl(epollFd_, EPOLL_CTL_DEL, watchedFd, nullptr); // fails harmlessly when it was closed
        watchedFd = -1;
        if (fd < 0)
            return;
        epoll_event ev{};
        ev.events = events;
        ev.data.u64 = id;
        if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) == 0 || errno == EEXIST) {
            watchedFd = fd;
            watchedEvents = events;
        }
        return;
    }
    if (fd < 0 || events == watchedEvents)
        return;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = id;
    if (epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd, &ev) != 0 && errno == ENOENT)
        epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev);
    watchedEvents = events;
}

void Server::watchData()
{
    if (!dataPath_)
        return;
    // The modem's port may have taken what it held back: the dialer's data goes on; and a
    // dialer that caught up lets the modem be read again.
    dataPath_->lineWritable();
    watchModemPort();
    // A terminal (or far end) closed and replaced may have the same number as before; the
    // closed one left the epoll set by itself, so the new one is added anew.
    if (dataPort_->generation() != masterGeneration_) {
        masterGeneration_ = dataPort_->generation();
        watchedMaster_ = -1;
    }
    if (simPeer_ && simPeer_->farEndGeneration() != farEndGeneration_) {
        farEndGeneration_ = simPeer_->farEndGeneration();
        watchedFarEnd_ = -1;
    }
    watchFd(kDataMasterId, dataPort_->masterFd(), dataPath_->masterEvents(), watchedMaster_, masterEvents_);
    watchFd(kDataNotifyId, dataPort_->notifyFd(), EPOLLIN, watchedNotify_, notifyEvents_);
    if (simPeer_) {
        // A far end with nothing to watch for leaves the set: epoll reports a hang-up even
        // to a descriptor watched for nothing, and would wake the loop without end.
        simPeer_->settle();
        const uint32_t farEvents = simPeer_->farEndEvents();
        watchFd(kFarEndId, farEvents ? simPeer_->farEndFd() : -1, farEvents, watchedFarEnd_, farEndEvents_);
    }
}

void Server::onDataReady(uint64_t id, uint32_t events)
{
    if (!dataPath_)
        return;
    if (id == kDataNotifyId)
        dataPath_->notifyReadable();
    if (id == kDataMasterId) {
        if (events & EPOLLOUT)
            dataPath_->dialerWritable();
        if (events & (EPOLLIN | EPOLLHUP | EPOLLERR))
            dataPath_->dialerReadable(realNow());
    }
    if (id == kFarEndId && simPeer_) {
        if (events & EPOLLOUT)
            simPeer_->farEndWritable();
        if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))
            simPeer_->farEndReadable(events);
    }
    // A relay step on one side makes room on the other.
    if (simPeer_)
        simPeer_->farEndWritable();
    watchData();
}

std::string Server::farEndRefusal() const
{
    if (!dataPath_)
        return "this service offers no data port, so its call has no far end to attach to";
    if (!simPeer_)
        return "a real modem's call has its far end on the telephone line";
    if (simPeer_->farEndFd() >= 0)
        return "the far end of the call is in use by another lorvexctl remote-data";
    return {};
}

// The connection becomes the far end: its HelloReply goes out now (a few bytes into an
// empty socket), and what it sent after its Hello is the first of its data.
void Server::handOverFarEnd(Conn &c)
{
    while (c.pending()) {
        const ssize_t n = ::send(c.fd, c.out.data() + c.outStart, c.pending(), MSG_NOSIGNAL);
        if (n <= 0)
            return doom(c);
        c.outStart += static_cast<size_t>(n);
    }
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, c.fd, nullptr);
    const std::string early(c.in.begin(), c.in.end());
    std::string why;
    const int fd = c.fd;
    if (!simPeer_ || !simPeer_->attachFarEnd(fd, early, why)) {
        logLine("client " + std::to_string(c.id) + ": " + why);
        return doom(c);
    }
    c.fd = -1; // the far end's now
    doom(c);
    watchData();
}

} // namespace v92::lorvex
