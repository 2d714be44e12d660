// What the service needs of a modem: the modem interface's queries and controls, events,
// lorvexctl's line commands and a status report. Two modems serve it: the simulated one
// (simulated_modem.h, the default) and a real V.92 modem driven over AT commands on a
// serial port (at_modem.h, lorvexd --device). Both feed one modem state (modem_state.h) with
// what their modem did, and the interface is answered from it here; a back end answers only
// for what is its own (the line's figures, its part of the status) and does what the user's
// responses ask of its modem.
//
// A back end has no clock and no thread of its own: its owner tells it the time
// (advanceTo), asks when it next needs to run (nextDeadline), watches the descriptor it
// names (pollFd) and calls onReadable when input waits there. Events leave through the
// EventFn it was made with.
#pragma once

#include "lorvex_codes.h"
#include "model_time.h"
#include "modem_state.h"
#include "protocol.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace v92::lorvex {

class DataPath;
class DataPeer;

// What the modem knows of its stored quick-connect profile. The store is slow and may
// fail, so the modem never touches it: its owner reads and writes the store elsewhere and
// answers from what it last found.
class ProfileKeeper {
public:
    virtual ~ProfileKeeper() = default;
    // A usable profile is known to be stored: the next training can be quick.
    virtual bool stored() const = 0;
    // A full training learnt the line anew: keep its profile (where the store allows).
    virtual void trained(std::vector<uint8_t> block) = 0;
    // A call is being dialled: a good moment to look at the store again.
    virtual void dialling() {}
};

struct LineResult {
    proto::LineStatus status = proto::LineStatus::Done;
    std::string message;
};

class ModemBackend {
public:
    using EventFn = ModemState::EventFn;
    using LogFn = std::function<void(const std::string &)>;

    explicit ModemBackend(EventFn emit) : state_(std::move(emit)) {}
    virtual ~ModemBackend() = default;

    // Gets the modem ready before the service takes clients; says why not.
    virtual bool start(std::string &error)
    {
        (void)error;
        return true;
    }

    // Runs everything due up to `now` (never earlier than the present time), in order.
    virtual void advanceTo(Millis now) = 0;
    virtual std::optional<Millis> nextDeadline() const = 0;
    virtual Millis now() const = 0;

    // A descriptor to watch for input (-1: none). It may change whenever the back end runs.
    virtual int pollFd() const { return -1; }
    virtual void onReadable() {}

    // The modem interface. `maxSamples` bounds the samples of code 28.
    bool monitor(uint32_t code, std::optional<int32_t> in, bool privileged, size_t maxSamples, MonitorValue &out);
    bool control(uint32_t code, std::optional<int32_t> in, bool privileged);

    // lorvexctl's line commands. The profile commands are the owner's (they need the store).
    virtual LineResult line(const proto::Line &request) = 0;
    // The same, for a command whose outcome takes a while (a real modem's port open and
    // dial): the back end may keep `done` and call it once with the outcome (never from
    // inside this call), returning nothing now. By default every command is answered at once.
    using LineDone = std::function<void(const LineResult &)>;
    virtual std::optional<LineResult> lineAwaiting(const proto::Line &request, LineDone done)
    {
        (void)done;
        return line(request);
    }
    // Control 3006 (delete the stored profile) is the owner's too; it may go ahead when this
    // says so.
    virtual bool mayClearProfile(bool privileged) const = 0;
    // A profile of this line, as `profile store` keeps it; none when the modem keeps its own.
    virtual std::optional<std::vector<uint8_t>> newProfileBlock() = 0;
    proto::StatusReply status() const;

    // What an event of `trap` would carry now (the port's state for 109).
    int32_t trapState(uint32_t trap) const { return state_.trapState(trap); }
    const ModemState &state() const { return state_; }

    // The modem behind the data port (data_path.h), sending the remote's data to `path`;
    // null: the service gives the simulated line's own.
    virtual DataPeer *dataPeer(DataPath &path)
    {
        (void)path;
        return nullptr;
    }
    // Whether the back end wants its descriptor read now (false: the dialer is behind).
    virtual bool wantsInput() const { return true; }

protected:
    // A figure of the line (its MSE, SNR, power, rates, live samples), asked by a privileged
    // handle: what this back end's modem can tell, or false.
    virtual bool lineFigure(uint32_t code, std::optional<int32_t> in, size_t maxSamples, MonitorValue &out) = 0;
    // The status report's part that is the back end's own: which modem, the remote, the figures.
    virtual void addStatus(proto::StatusReply &s) const = 0;

    // The user's responses (control 3000 and 3001, and lorvexctl's user response and outgoing):
    // false when they make no sense now.
    bool respond(int32_t response);
    bool outgoingCall();
    // What the modem does for them, once the modem state took them: the data call goes on hold
    // (accept), back to data (reject), ends (disconnect), comes back from hold (resume).
    virtual void putOnHold() = 0;
    virtual void rejectWaitingCall() = 0;
    virtual void hangUp() = 0;
    virtual void resumeFromHold() = 0;
    // An outgoing call: whether this line and call allow one, and asking for it from the data call
    // or from hold (false: not now).
    virtual bool outgoingPossible() const = 0;
    virtual bool outgoingFromData() = 0;
    virtual bool outgoingFromHold() = 0;

    ModemState state_;
};

} // namespace v92::lorvex
