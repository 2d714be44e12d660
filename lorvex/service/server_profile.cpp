// The stored quick-connect profile, as the service keeps it: every use of the store goes to
// the store's own thread, and the modem decides from what the store last said. A store that
// cannot be read never counts as "no profile", so it never costs the user a stored profile.
#include "server.h"

#include "server_conn.h"

#include "line_model.h"

#include <cstdio>

namespace v92::lorvex {

using proto::Msg;

namespace {

// How long a profile learnt by a full training keeps trying a store held by another program.
constexpr int kTrainedSaveRetryMs = 60000;

// Builds the text shown for a stored profile: the first four samples are read from the block as
// signed 32-bit values, starting at the samples' offset.
std::string summary(const std::vector<uint8_t> &b)
{
    // Assembles four bytes little-endian, least significant first, then casts to signed: bytes 01
    // 00 00 00 give 1, and FF FF FF FF give -1.
    auto get32 = [&](size_t at) {
        return static_cast<int32_t>(
            uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
    };
    char text[200];
    std::snprintf(text, sizeof text,
        "profile stored: 7 values (6 x 512 + 62 bytes); samples at bytes %zu..%zu: %d %d %d %d ...",
        profile::kSamplesOffset, profile::kSamplesOffset + 4 * profile::kSampleCount - 1,
        get32(profile::kSamplesOffset), get32(profile::kSamplesOffset + 4), get32(profile::kSamplesOffset + 8),
        get32(profile::kSamplesOffset + 12));
    return text;
}

LineResult done(std::string what) { return {proto::LineStatus::Done, std::move(what)}; }
LineResult refused(std::string why) { return {proto::LineStatus::Refused, std::move(why)}; }

} // namespace

bool Server::stored() const { return known_ == Known::Stored; }

// Maps the worker's read outcome onto the state the modem decides from, and logs only when the
// state or its reason changes. Two Unreadable reads with the same reason log once; a later Stored
// or None read after Unreadable logs that the store can be read again.
void Server::noteRead(const ProfileRead &r)
{
    const Known before = known_;
    const std::string whyBefore = knownWhy_;
    switch (r.outcome) {
    case ProfileRead::Outcome::Stored:
        known_ = Known::Stored;
        break;
    case ProfileRead::Outcome::None:
        known_ = Known::None;
        break;
    case ProfileRead::Outcome::Damaged:
        known_ = Known::Damaged;
        break;
    case ProfileRead::Outcome::Unreadable:
        known_ = Known::Unreadable;
        break;
    }
    knownWhy_ = r.why;
    // An unchanged state and reason is the steady case, so the log stays quiet on repeated reads.
    if (known_ == before && knownWhy_ == whyBefore)
        return;
    if (known_ == Known::Damaged)
        logLine("the stored quick-connect profile is not used: " + r.why);
    else if (known_ == Known::Unreadable)
        logLine("cannot read the quick-connect profile: " + r.why);
    else if (before == Known::Unreadable)
        logLine("the registry store can be read again");
}

void Server::readProfile(std::function<void(const ProfileRead &)> then)
{
    // noteRead runs before the caller's callback, so known_ is already current when the callback
    // looks at it.
    worker_->load([this, then = std::move(then)](ProfileRead r) {
        noteRead(r);
        then(r);
    });
}

// A read whose only use is refreshing known_ through noteRead, so a later full training knows
// whether overwriting the store is allowed.
void Server::dialling()
{
    readProfile([](const ProfileRead &) {});
}

void Server::trained(std::vector<uint8_t> block)
{
    // Only Unknown or Unreadable blocks the write. None and Damaged may be written over, since the
    // store was read and held no usable profile.
    if (known_ == Known::Unreadable || known_ == Known::Unknown) {
        // Whatever the store holds, we could not see it: writing over it could lose it.
        logLine("full training: the new quick-connect profile is not written, because the registry store could "
                "not be read (" +
            (knownWhy_.empty() ? std::string("no answer yet") : knownWhy_) + "); a stored profile is kept as it is");
        return;
    }
    // The retry window lets this save keep trying for up to a minute while another program holds
    // the store. On success the state becomes Stored; on failure it is left as it was.
    worker_->save(
        std::move(block),
        [this](const ProfileWrite &w) {
            if (w.ok) {
                known_ = Known::Stored;
                knownWhy_.clear();
                logLine("full training: new quick-connect profile stored");
            } else {
                logLine("full training: could not store the new quick-connect profile: " + w.why +
                    "; the store keeps what it had");
            }
        },
        kTrainedSaveRetryMs);
}

void Server::profileLine(proto::LineCmd cmd, std::function<void(LineResult)> reply)
{
    switch (cmd) {
    case proto::LineCmd::ProfileStore: {
        // An empty optional means the modem has no block to hand out, and the reply is refused at
        // once without touching the store.
        auto block = modem_->newProfileBlock();
        if (!block)
            return reply(refused("this modem keeps its quick-connect profile to itself: there is none to store"));
        // This save passes no retry window. The reply waits for the store's thread, and known_
        // changes only once the write succeeds.
        worker_->save(std::move(*block), [this, reply = std::move(reply)](const ProfileWrite &w) {
            if (!w.ok) {
                logLine("profile store refused: " + w.why + "; the store keeps what it had");
                return reply(refused("could not store the profile: " + w.why + "; the store keeps what it had"));
            }
            known_ = Known::Stored;
            knownWhy_.clear();
            reply(done("profile stored"));
        });
        return;
    }
    case proto::LineCmd::ProfileClear:
        worker_->erase([this, reply = std::move(reply)](const ProfileErase &e) {
            if (!e.ok) {
                logLine("profile clear refused: " + e.why + "; nothing was deleted");
                return reply(refused("could not delete the profile: " + e.why + "; nothing was deleted"));
            }
            // A successful erase sets None even when nothing was deleted, because the store was
            // read and holds no profile.
            known_ = Known::None;
            knownWhy_.clear();
            reply(done(e.deleted ? "profile cleared: " + std::to_string(e.deleted) + " values deleted"
                                 : "no profile was stored; nothing to delete"));
        });
        return;
    // Going through readProfile means that showing the profile also updates known_ and may log a
    // change.
    case proto::LineCmd::ProfileShow:
        readProfile([reply = std::move(reply)](const ProfileRead &r) {
            switch (r.outcome) {
            case ProfileRead::Outcome::Stored:
                return reply(done(summary(r.block)));
            case ProfileRead::Outcome::None:
                return reply(done("no quick-connect profile stored"));
            case ProfileRead::Outcome::Damaged:
                // A damaged profile is still a completed read, so it replies Done with the reason.
                // Only an unreadable store is Refused.
                return reply(done("the stored profile is not usable: " + r.why));
            case ProfileRead::Outcome::Unreadable:
                return reply(refused("cannot read the registry store: " + r.why));
            }
        });
        return;
    default:
        reply(refused("not a profile command"));
    }
}

void Server::clearProfileControl(uint64_t connId)
{
    worker_->erase([this, connId](const ProfileErase &e) {
        if (e.ok) {
            known_ = Known::None;
            knownWhy_.clear();
            logLine(e.deleted ? "control 3006: quick-connect profile deleted (" + std::to_string(e.deleted) + " values)"
                              : std::string("control 3006: no profile was stored; nothing to delete"));
        } else {
            logLine("control 3006 refused: could not delete the profile: " + e.why + "; nothing was deleted");
        }
        // The result is 1 when the erase succeeded and 0 when it failed, sent as a Result frame.
        const proto::Result r{e.ok ? 1 : 0};
        std::vector<uint8_t> out;
        proto::appendFrame(out, Msg::Result, r);
        // resumeConn clears the connection's waiting flag, sends the reply, then parses any input
        // that arrived meanwhile. If the connection has already gone or is dead, the reply is
        // dropped.
        resumeConn(connId, out);
    });
}

} // namespace v92::lorvex
