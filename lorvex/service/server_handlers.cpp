// What the service does with each message of a client, and with each modem event.
#include "server.h"

#include "code_names.h"
#include "codec.h"
#include "commands.h"
#include "server_conn.h"
#include "status_text.h"

#include "io.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>

namespace v92::lorvex {

using proto::ErrorCode;
using proto::Msg;

namespace {

// The one modem id this service knows: Enum reports it, and an Open naming any other id gets
// handle 0.
constexpr uint32_t kModemId = 1;

// The traps a handle may arm or disarm; SetTrap with any other number fails and leaves the
// handle's set as it was.
bool knownTrap(uint32_t trap)
{
    return trap == code::kTrapHoldEvent || trap == code::kTrapHoldReply || trap == code::kTrapHoldState ||
        trap == code::kTrapPort;
}

uint64_t newSessionId()
{
    // Kept across calls, so the device is opened once; each id is two draws, the first shifted up
    // 32 bits and XORed with the second.
    static std::random_device rd;
    uint64_t v = 0;
    // Zero is drawn again, because a session of 0 in a Hello means none and is refused for Events
    // and Queries.
    while (v == 0)
        v = (uint64_t(rd()) << 32) ^ rd();
    return v;
}

// The log tells of a user's first wrong access code and then of every doubling, so a guesser
// fills it with a few lines, not one a guess.
bool worthSaying(uint32_t wrongCodes) { return (wrongCodes & (wrongCodes - 1)) == 0; }

} // namespace

void Server::handleFrame(Conn &c, const proto::Frame &f)
{
    // The kind is set by the Hello, so a new connection takes nothing but a Hello and every later
    // frame goes to the handler of the channel it chose.
    switch (c.kind) {
    case Conn::Kind::New:
        return handleHello(c, f);
    case Conn::Kind::Requests:
        return handleRequest(c, f);
    case Conn::Kind::Line:
        return handleLine(c, f);
    case Conn::Kind::Events:
        return fail(c, ErrorCode::BadChannel, "the events channel takes no requests");
    case Conn::Kind::Queries:
        // A Queries connection shares handleRequest, where ownedHandle lets it use the handles of
        // its session.
        if (f.type != Msg::Monitor)
            return fail(c, ErrorCode::BadChannel, "the queries channel takes Monitor only");
        return handleRequest(c, f);
    case Conn::Kind::FarEnd:
        // Nothing is answered here; the connection's bytes are no longer frames once it is the far
        // end.
        return; // a byte stream: handed over after its Hello
    }
}

void Server::handleHello(Conn &c, const proto::Frame &f)
{
    if (f.type != Msg::Hello)
        return fail(c, ErrorCode::BadChannel, "the first frame must be Hello");
    const auto hello = f.as<proto::Hello>();
    if (hello.version != proto::kVersion) {
        // A client of another build: it is told plainly (old clients print this text).
        const std::string why = "protocol version " + std::to_string(hello.version) +
            " is not spoken here: lorvexd speaks " + std::to_string(proto::kVersion) +
            "; use the lorvexctl and liblorvex of the same build";
        return fail(c, ErrorCode::BadVersion, why.c_str());
    }
    if (const char *why = proto::checkHello(hello))
        return fail(c, ErrorCode::BadChannel, why);
    // The session stays 0 in the reply for Line and FarEnd, which belong to no session.
    proto::HelloReply reply{proto::kVersion, 0, 0};
    switch (static_cast<proto::Channel>(hello.channel)) {
    case proto::Channel::Requests:
        c.kind = Conn::Kind::Requests;
        // A Requests connection starts its own session; the session records it as requestConn,
        // with eventConn 0 until an Events connection joins.
        c.session = reply.session = newSessionId();
        sessions_[c.session] = Session{c.id, 0};
        break;
    case proto::Channel::Events: {
        auto s = sessions_.find(hello.session);
        // Session 0, an unknown session and a session that already has its events connection all
        // get the same answer, so the reply does not tell which it was.
        if (hello.session == 0 || s == sessions_.end() || s->second.eventConn != 0)
            return fail(c, ErrorCode::BadSession, "no such session");
        c.kind = Conn::Kind::Events;
        c.session = reply.session = hello.session;
        s->second.eventConn = c.id;
        break;
    }
    case proto::Channel::Queries: {
        // Another connection of a session's client: it reads what that session's handles may read,
        // so it must come from the same user as the session's own request connection.
        auto s = sessions_.find(hello.session);
        const auto owner = s != sessions_.end() ? conns_.find(s->second.requestConn) : conns_.end();
        unsigned joining = 0, holding = 0;
        // The session's request connection must still be open and both peers' users known and
        // equal; if either peerUser call fails, the join is refused.
        if (hello.session == 0 || owner == conns_.end() || !peerUser(c.fd, joining) ||
            !peerUser(owner->second->fd, holding) || joining != holding)
            return fail(c, ErrorCode::BadSession, "no such session");
        c.kind = Conn::Kind::Queries;
        c.session = reply.session = hello.session;
        break;
    }
    case proto::Channel::Line:
        c.kind = Conn::Kind::Line;
        break;
    case proto::Channel::FarEnd:
        // Refused while farEndRefusal gives a reason: no data port, a real modem, or a far end
        // already attached.
        if (const std::string why = farEndRefusal(); !why.empty())
            return fail(c, ErrorCode::Overloaded, why.c_str());
        c.kind = Conn::Kind::FarEnd;
        break;
    }
    std::vector<uint8_t> out;
    proto::appendFrame(out, Msg::HelloReply, reply);
    send(c, out);
}

// The time a privileged open is answered. Wrong codes are counted per user, across every
// connection of that user, and in all: a guesser gains nothing from fresh connections or from
// guessing on many at once. Once a user has guessed wrong, each of their privileged opens, right
// or wrong, is answered the delay after the one before (so not waiting tells nothing), and so is
// each open of any user who guessed wrong after the one before of all such users.
Millis Server::privilegedAnswerAt(Conn &c, bool right, Millis now)
{
    // Asked once per connection and kept; every peer whose user cannot be learned is counted under
    // UINT32_MAX, so all such peers share one record.
    if (!c.peerUid) {
        unsigned uid = 0;
        c.peerUid = peerUser(c.fd, uid) ? uid : UINT32_MAX; // unknown: one more user of its own
    }
    const uint32_t uid = *c.peerUid;
    // A record is forgotten once forgetGuessesMs has passed since its quietUntil: with quietUntil
    // 5000 and 60000 ms, at any now of 65000 or later.
    auto stale = [&](const Guesses &g) { return now >= g.quietUntil + options_.forgetGuessesMs; };
    // Every call sweeps all users, so the map holds only users whose wrong codes are recent.
    for (auto it = guessesByUser_.begin(); it != guessesByUser_.end();)
        it = stale(it->second) ? guessesByUser_.erase(it) : std::next(it);
    if (stale(guessesInAll_))
        guessesInAll_ = Guesses{};
    auto found = guessesByUser_.find(uid);
    // A right code from a user with no record neither waits nor creates one; a right code from a
    // user with a record goes on and waits like a wrong one.
    if (right && found == guessesByUser_.end())
        return now; // a user who never guessed wrong waits for nothing
    Guesses &user = found != guessesByUser_.end() ? found->second : guessesByUser_[uid];
    if (!right) {
        ++c.wrongCodes;
        ++user.wrong;
        ++guessesInAll_.wrong;
    }
    // The delay doubles up to three times: with 100 ms, wrong counts 1, 2, 3, 4 give 100, 200,
    // 400, 800, and 800 stays from then on.
    auto delay = [&](uint32_t wrong) { return options_.wrongCodeDelayMs << std::min<uint32_t>(wrong - 1, 3); };
    // Worked case: now 900, user quietUntil 1000 and 3 wrong give 1000+400 = 1400; then all users
    // at quietUntil 1200 and 5 wrong give 1200+800 = 2000, so the answer is at 2000. The max with
    // 1 keeps wrong-1 from wrapping when the count in all is 0.
    Millis at = std::max(now, user.quietUntil) + delay(user.wrong);
    at = std::max(at, std::max(now, guessesInAll_.quietUntil) + delay(std::max(guessesInAll_.wrong, 1u)));
    // Both records take the new time, so the next privileged open of this user, or of any user
    // with a record, is spaced after this one.
    user.quietUntil = guessesInAll_.quietUntil = at;
    // Only at the 1st, 2nd, 4th, 8th... wrong code; the said counts keep how far the log has gone.
    if (!right && worthSaying(user.wrong)) {
        logLine("client " + std::to_string(c.id) + ": privileged open refused: wrong access code (" +
            std::to_string(user.wrong) + (user.wrong == 1 ? " from user " : " so far from user ") +
            std::to_string(uid) + ", " + std::to_string(guessesInAll_.wrong) + " in all)");
        user.said = user.wrong;
        c.wrongCodesSaid = c.wrongCodes;
    }
    return at;
}

void Server::handleOpen(Conn &c, const proto::Open &o)
{
    const std::string who = "client " + std::to_string(c.id);
    // Refused unless the id is kModemId and privileged is 0 or 1; only a privileged open has its
    // access code checked and its answer timed.
    bool ok = o.modemId == kModemId && o.privileged <= 1;
    const Millis now = realNow();
    Millis answerAt = now;
    if (ok && o.privileged) {
        const bool right = accessCodeMatches(options_.accessCode, o.accessCode, sizeof o.accessCode);
        answerAt = privilegedAnswerAt(c, right, now);
        ok = right;
    }
    // The per-client cap counts this connection's handles, the other cap all handles; a refusal
    // here still keeps any wait already set by the access code.
    if (ok && c.handles >= options_.maxHandlesPerClient) {
        logLine(who + ": open refused: it holds " + std::to_string(c.handles) + " handles, the most one client may");
        ok = false;
    } else if (ok && handles_.size() >= options_.maxHandles) {
        logLine(who + ": open refused: " + std::to_string(handles_.size()) + " handles are open, the most in all");
        ok = false;
    }
    // A handle of 0 in the reply means refused.
    proto::OpenReply r{0};
    if (ok) {
        // Skips 0 and any number still open, once nextHandle_ has wrapped round.
        while (r.handle == 0 || handles_.count(r.handle))
            r.handle = nextHandle_++;
        handles_[r.handle] = HandleInfo{c.id, c.session, o.privileged == 1, {}};
        ++c.handles;
    }
    std::vector<uint8_t> out;
    proto::appendFrame(out, Msg::OpenReply, r);
    // The handle already exists; only its reply waits in held_ under its release time, and waiting
    // keeps more input from this client unread until then.
    if (answerAt > now) {
        c.waiting = true;
        held_.emplace(answerAt, HeldReply{c.id, std::move(out)});
        return;
    }
    send(c, out);
}

void Server::runScenarioStep(const ScenarioStep &step)
{
    // Status only logs; profile commands go through the store's thread and report when it answers;
    // anything else runs on the modem and reports at once.
    if (step.command.kind == Command::Kind::Status) {
        logLine("scenario: status\n" + formatStatus(statusReply()));
        return;
    }
    auto report = [this, lineNo = step.lineNo, text = step.command.text](const LineResult &r) {
        logLine("scenario line " + std::to_string(lineNo) + ": " + text + " -> " +
            (r.status == proto::LineStatus::Done ? "" : "refused: ") + r.message);
    };
    const auto cmd = static_cast<proto::LineCmd>(step.command.line.command);
    if (cmd == proto::LineCmd::ProfileStore || cmd == proto::LineCmd::ProfileClear ||
        cmd == proto::LineCmd::ProfileShow)
        return profileLine(cmd, report);
    report(modem_->line(step.command.line));
}

Server::HandleInfo *Server::ownedHandle(const Conn &c, uint32_t handle)
{
    auto it = handles_.find(handle);
    if (it == handles_.end())
        return nullptr;
    // A handle belongs to the connection that opened it; a Queries connection may also use any
    // handle of its own session.
    const bool ownSession = c.kind == Conn::Kind::Queries && it->second.session == c.session;
    return it->second.conn == c.id || ownSession ? &it->second : nullptr;
}

void Server::handleRequest(Conn &c, const proto::Frame &f)
{
    std::vector<uint8_t> out;
    // Appends a Result frame carrying 1 or 0.
    auto result = [&](bool ok) {
        const proto::Result r{ok ? 1 : 0};
        proto::appendFrame(out, Msg::Result, r);
    };
    switch (f.type) {
    case Msg::Enum: {
        const proto::EnumReply r{kModemId};
        proto::appendFrame(out, Msg::EnumReply, r);
        break;
    }
    case Msg::Open:
        return handleOpen(c, f.as<proto::Open>());
    case Msg::Close: {
        const auto m = f.as<proto::Close>();
        const bool ok = ownedHandle(c, m.handle) != nullptr;
        if (ok) {
            handles_.erase(m.handle);
            --c.handles;
        }
        result(ok);
        break;
    }
    case Msg::SetTrap: {
        const auto m = f.as<proto::SetTrap>();
        HandleInfo *h = ownedHandle(c, m.handle);
        // arm must be 0 or 1; the reply carries the modem's current state of the trap only when
        // the call was accepted.
        const bool ok = h && knownTrap(m.trap) && m.arm <= 1;
        if (ok && m.arm)
            h->traps.insert(m.trap);
        else if (ok)
            h->traps.erase(m.trap);
        const proto::TrapReply r{ok ? 1 : 0, ok ? modem_->trapState(m.trap) : 0};
        proto::appendFrame(out, Msg::TrapReply, r);
        break;
    }
    case Msg::Monitor: {
        const auto m = f.as<proto::Monitor>();
        const HandleInfo *h = ownedHandle(c, m.handle);
        proto::MonitorReply r{};
        MonitorValue v;
        // An input is either absent (0 bytes) or one int32 (4); otherwise the result stays 0.
        if (h && (m.inSize == 0 || m.inSize == 4)) {
            const std::optional<int32_t> in = m.inSize == 4 ? std::optional<int32_t>(m.inValue) : std::nullopt;
            // Bounded by both the client's buffer and the reply: maxBytes 100 asks for at most 25
            // samples.
            const size_t maxSamples = std::min<size_t>(m.maxBytes / 4, proto::kMaxValueBytes / 4);
            r.result = modem_->monitor(m.code, in, h->privileged, maxSamples, v) ? 1 : 0;
        }
        if (r.result) {
            r.kind = static_cast<uint32_t>(v.kind);
            switch (v.kind) {
            case proto::ValueKind::Int32:
                std::memcpy(r.data, &v.i, 4);
                r.length = 4;
                break;
            case proto::ValueKind::Float:
                std::memcpy(r.data, &v.f, 4);
                r.length = 4;
                break;
            case proto::ValueKind::Text:
                // Text is cut to kMaxTextBytes and samples to kMaxValueBytes, whatever the modem
                // gave.
                r.length = static_cast<uint32_t>(std::min<size_t>(v.text.size(), proto::kMaxTextBytes));
                std::memcpy(r.data, v.text.data(), r.length);
                break;
            case proto::ValueKind::Samples:
                r.length = static_cast<uint32_t>(std::min<size_t>(v.samples.size() * 4, proto::kMaxValueBytes));
                std::memcpy(r.data, v.samples.data(), r.length);
                break;
            // A value with no kind counts as a failure.
            case proto::ValueKind::None:
                r.result = 0;
                break;
            }
        }
        // The frame carries the fixed part and only the data bytes used.
        proto::appendFrame(out, Msg::MonitorReply, &r, proto::kMonitorReplyFixed + r.length);
        break;
    }
    case Msg::Control: {
        const auto m = f.as<proto::Control>();
        const HandleInfo *h = ownedHandle(c, m.handle);
        // Clearing the profile goes to the store only when the modem allows it for this handle's
        // privilege; otherwise the code falls through to the modem's own control.
        if (h && m.code == code::kCtlClearProfile && modem_->mayClearProfile(h->privileged)) {
            // The store answers later; nothing else is read from this client until then.
            c.waiting = true;
            // The Result is sent later by the profile code, once the store has answered.
            return clearProfileControl(c.id);
        }
        bool ok = false;
        if (h && (m.inSize == 0 || m.inSize == 4)) {
            const std::optional<int32_t> in = m.inSize == 4 ? std::optional<int32_t>(m.inValue) : std::nullopt;
            ok = modem_->control(m.code, in, h->privileged);
            // Every control with a valid input size is logged with its value and outcome.
            logLine("control " + std::to_string(m.code) + (in ? " (" + std::to_string(*in) + ")" : "") +
                (ok ? " accepted" : " refused"));
        }
        result(ok);
        break;
    }
    default:
        return fail(c, ErrorCode::BadChannel, "not a request of the modem interface");
    }
    send(c, out);
}

void Server::handleLine(Conn &c, const proto::Frame &f)
{
    std::vector<uint8_t> out;
    if (f.type == Msg::Line) {
        const auto req = f.as<proto::Line>();
        const auto cmd = static_cast<proto::LineCmd>(req.command);
        // Logs the outcome and builds the LineReply; the same lambda serves a reply sent now and
        // one sent later through resumeConn.
        auto reply = [this, cmd](const LineResult &r) {
            logLine(std::string("lorvexctl ") + lineCommandName(static_cast<uint32_t>(cmd)) + ": " +
                (r.status == proto::LineStatus::Done ? "" : "refused: ") + r.message);
            proto::LineReply lr{};
            lr.status = static_cast<int32_t>(r.status);
            proto::setText(lr.text, r.message);
            std::vector<uint8_t> bytes;
            proto::appendFrame(bytes, Msg::LineReply, lr);
            return bytes;
        };
        if (cmd == proto::LineCmd::ProfileStore || cmd == proto::LineCmd::ProfileClear ||
            cmd == proto::LineCmd::ProfileShow) {
            // The store answers on its own thread; until resumeConn sends the reply, nothing more
            // is read from this client.
            c.waiting = true;
            return profileLine(cmd, [this, id = c.id, reply](const LineResult &r) { resumeConn(id, reply(r)); });
        }
        // A real modem's port open and dial answer with their outcome, which takes a while.
        auto outcome =
            modem_->lineAwaiting(req, [this, id = c.id, reply](const LineResult &r) { resumeConn(id, reply(r)); });
        // No outcome yet: the callback will send the reply, so this connection waits.
        if (!outcome) {
            c.waiting = true;
            return;
        }
        out = reply(*outcome);
    } else if (f.type == Msg::Status) {
        proto::appendFrame(out, Msg::StatusReply, statusReply());
    } else {
        return fail(c, ErrorCode::BadChannel, "not a line command");
    }
    send(c, out);
}

proto::StatusReply Server::statusReply() const
{
    // The modem's own status, with the service's scale, client and handle counts and what it last
    // learned of the store filled in.
    proto::StatusReply s = modem_->status();
    s.timeScale = static_cast<float>(options_.timeScale);
    s.clients = static_cast<uint32_t>(conns_.size());
    s.handles = static_cast<uint32_t>(handles_.size());
    switch (known_) {
    case Known::Unknown:
        s.profileStored = static_cast<uint32_t>(proto::ProfileKnown::NotYetRead);
        break;
    case Known::None:
        s.profileStored = static_cast<uint32_t>(proto::ProfileKnown::None);
        break;
    case Known::Stored:
        s.profileStored = static_cast<uint32_t>(proto::ProfileKnown::Stored);
        break;
    case Known::Damaged:
        s.profileStored = static_cast<uint32_t>(proto::ProfileKnown::Damaged);
        break;
    case Known::Unreadable:
        s.profileStored = static_cast<uint32_t>(proto::ProfileKnown::Unreadable);
        break;
    }
    // A save still on the store's thread outweighs whatever was last read.
    if (worker_->savePending())
        s.profileStored = static_cast<uint32_t>(proto::ProfileKnown::Pending);
    return s;
}

void Server::onModemEvent(uint32_t trap, int32_t data)
{
    // The log names the meaning of the four traps it knows; any other trap is logged by number
    // only.
    std::string what = "event " + std::to_string(trap) + " data " + std::to_string(data);
    switch (trap) {
    case code::kTrapHoldState:
        what += std::string(" (hold state: ") + code::holdStateName(data) + ")";
        break;
    case code::kTrapPort:
        what += data == code::kPortOpened ? " (port opened)" : " (port closed)";
        break;
    case code::kTrapHoldReply:
        what += data == code::kReplyGranted ? " (hold granted)" : " (hold refused)";
        break;
    case code::kTrapHoldEvent:
        what += data == code::kEventCallWaiting ? " (waiting call)"
            : data == code::kEventAwaitResume   ? " (on hold, waiting to resume)"
            : data == code::kEventDataCall      ? " (data call)"
                                                : " (line idle)";
        break;
    default:
        break;
    }
    logLine(what);
    // The data path hears every event before the clients, whether or not any handle armed it.
    if (dataPath_)
        dataPath_->lineEvent(trap, data);
    // One Event for each handle armed for this trap, so a session with two such handles gets two
    // frames, each naming its handle.
    for (const auto &[handle, info] : handles_) {
        if (!info.traps.count(trap))
            continue;
        auto s = sessions_.find(info.session);
        // A session with no events connection, or one already gone, gets nothing; the event is not
        // kept for it.
        if (s == sessions_.end() || !s->second.eventConn)
            continue;
        auto conn = conns_.find(s->second.eventConn);
        if (conn == conns_.end())
            continue;
        const proto::Event e{handle, trap, data};
        std::vector<uint8_t> out;
        proto::appendFrame(out, Msg::Event, e);
        send(*conn->second, out);
    }
}

} // namespace v92::lorvex
