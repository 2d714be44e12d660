// What the service does with each message of a client, and with each modem event.
#include "server.h"

#include "code_names.h"
#include "codec.h"
#include "commands.h"
#include "server_conn.h"

#include <algorithm>
#include <cstring>

namespace v92::lorvex {

using proto::ErrorCode;
using proto::Msg;

namespace {

// The service presents a single modem: Enum always reports this id, and Open accepts no other.
constexpr uint32_t kModemId = 1;

bool knownTrap(uint32_t trap)
{
    return trap == code::kTrapHoldEvent || trap == code::kTrapHoldReply || trap == code::kTrapHoldState ||
        trap == code::kTrapPort;
}

} // namespace

// Returns null for an unknown handle or one opened on another connection, so a client can only
// close, arm, monitor or control its own handles.
Server::HandleInfo *Server::ownedHandle(const Conn &c, uint32_t handle)
{
    auto it = handles_.find(handle);
    return it != handles_.end() && it->second.conn == c.id ? &it->second : nullptr;
}

void Server::handleRequest(Conn &c, const proto::Frame &f)
{
    std::vector<uint8_t> out;
    // Close, SetTrap and Control answer with a Result frame holding 1 or 0.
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
    case Msg::Open: {
        const auto o = f.as<proto::Open>();
        // privileged must be 0 or 1. The access code is checked only for a privileged open, and a
        // wrong code is logged and answered with handle 0.
        bool ok = o.modemId == kModemId && o.privileged <= 1;
        if (ok && o.privileged && !accessCodeMatches(options_.accessCode, o.accessCode, sizeof o.accessCode)) {
            logLine("client " + std::to_string(c.id) + ": privileged open refused (wrong access code)");
            ok = false;
        }
        proto::OpenReply r{0};
        if (ok) {
            // Handle numbers count up, skipping 0 (which means "refused" in the reply) and any
            // number still in use, so a counter that has wrapped cannot give out a live handle
            // twice.
            while (r.handle == 0 || handles_.count(r.handle))
                r.handle = nextHandle_++;
            // The handle records its connection and session: drop uses the connection to close it,
            // and onModemEvent uses the session to find where to send its events.
            handles_[r.handle] = HandleInfo{c.id, c.session, o.privileged == 1, {}};
        }
        proto::appendFrame(out, Msg::OpenReply, r);
        break;
    }
    case Msg::Close: {
        const auto m = f.as<proto::Close>();
        const bool ok = ownedHandle(c, m.handle) != nullptr;
        if (ok)
            handles_.erase(m.handle);
        result(ok);
        break;
    }
    case Msg::SetTrap: {
        const auto m = f.as<proto::SetTrap>();
        HandleInfo *h = ownedHandle(c, m.handle);
        // Only the known trap codes can be armed, and arm must be 0 or 1. Arming twice or
        // disarming an unarmed trap still succeeds, because traps is a set.
        const bool ok = h && knownTrap(m.trap) && m.arm <= 1;
        if (ok && m.arm)
            h->traps.insert(m.trap);
        else if (ok)
            h->traps.erase(m.trap);
        result(ok);
        break;
    }
    case Msg::Monitor: {
        const auto m = f.as<proto::Monitor>();
        const HandleInfo *h = ownedHandle(c, m.handle);
        proto::MonitorReply r{};
        MonitorValue v;
        // The input value is optional: inSize 0 passes none, inSize 4 passes inValue, and any
        // other size leaves result at 0.
        if (h && (m.inSize == 0 || m.inSize == 4)) {
            const std::optional<int32_t> in = m.inSize == 4 ? std::optional<int32_t>(m.inValue) : std::nullopt;
            // The sample count is capped by both the caller's buffer and the reply's data field:
            // maxBytes 10 allows 2 four-byte samples.
            const size_t maxSamples = std::min<size_t>(m.maxBytes / 4, proto::kMaxValueBytes / 4);
            r.result = modem_.monitor(m.code, in, h->privileged, maxSamples, v) ? 1 : 0;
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
                // Text and sample data are cut to what the reply can carry, and length tells the
                // client how much is valid.
                r.length = static_cast<uint32_t>(std::min<size_t>(v.text.size(), proto::kMaxTextBytes));
                std::memcpy(r.data, v.text.data(), r.length);
                break;
            case proto::ValueKind::Samples:
                r.length = static_cast<uint32_t>(std::min<size_t>(v.samples.size() * 4, proto::kMaxValueBytes));
                std::memcpy(r.data, v.samples.data(), r.length);
                break;
            // A value of no kind counts as a failed monitor, even when the modem reported success.
            case proto::ValueKind::None:
                r.result = 0;
                break;
            }
        }
        // Only the fixed part of the reply and the used data bytes are sent, so the frame's size
        // follows r.length.
        proto::appendFrame(out, Msg::MonitorReply, &r, proto::kMonitorReplyFixed + r.length);
        break;
    }
    case Msg::Control: {
        const auto m = f.as<proto::Control>();
        const HandleInfo *h = ownedHandle(c, m.handle);
        bool ok = false;
        // Control takes the same optional input rule as Monitor, and its outcome is logged with
        // the code and any input value.
        if (h && (m.inSize == 0 || m.inSize == 4)) {
            const std::optional<int32_t> in = m.inSize == 4 ? std::optional<int32_t>(m.inValue) : std::nullopt;
            ok = modem_.control(m.code, in, h->privileged);
            logLine("control " + std::to_string(m.code) + (in ? " (" + std::to_string(*in) + ")" : "") +
                (ok ? " accepted" : " refused"));
        }
        result(ok);
        break;
    }
    default:
        // An unknown message type closes the connection with an error and sends no reply.
        return fail(c, ErrorCode::BadChannel, "not a request of the modem interface");
    }
    send(c, out);
}

void Server::handleLine(Conn &c, const proto::Frame &f)
{
    std::vector<uint8_t> out;
    if (f.type == Msg::Line) {
        const auto req = f.as<proto::Line>();
        // The line command runs at once against the modem; its status and message come back in the
        // reply and go to the log.
        const LineResult r = modem_.line(req);
        logLine(std::string("lorvexctl ") + lineCommandName(req.command) + ": " +
            (r.status == proto::LineStatus::Done ? "" : "refused: ") + r.message);
        proto::LineReply reply{};
        reply.status = static_cast<int32_t>(r.status);
        proto::setText(reply.text, r.message);
        proto::appendFrame(out, Msg::LineReply, reply);
    } else if (f.type == Msg::Status) {
        // The modem's status is extended with the server's time scale and its current numbers of
        // connections and handles.
        proto::StatusReply s = modem_.status();
        s.timeScale = static_cast<float>(options_.timeScale);
        s.clients = static_cast<uint32_t>(conns_.size());
        s.handles = static_cast<uint32_t>(handles_.size());
        proto::appendFrame(out, Msg::StatusReply, s);
    } else {
        return fail(c, ErrorCode::BadChannel, "not a line command");
    }
    send(c, out);
}

void Server::onModemEvent(uint32_t trap, int32_t data)
{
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
    // An event goes to every handle that armed this trap, carrying that handle's number, through
    // its session's event connection. Handles whose session has no event connection yet get
    // nothing, and the event is not kept for them.
    for (const auto &[handle, info] : handles_) {
        if (!info.traps.count(trap))
            continue;
        auto s = sessions_.find(info.session);
        if (s == sessions_.end() || !s->second.eventConn)
            continue;
        auto conn = conns_.find(s->second.eventConn);
        if (conn == conns_.end())
            continue;
        const proto::Event e{handle, trap, data};
        std::vector<uint8_t> out;
        proto::appendFrame(out, Msg::Event, e);
        // send may drop an event connection whose queue is full; later handles on the same session
        // then find it dead and send nothing.
        send(*conn->second, out);
    }
}

} // namespace v92::lorvex
