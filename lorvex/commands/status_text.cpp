/*
 * Builds the multi-line status text from a StatusReply, with one labelled field per line. For a
 * real modem it shows only what the modem reported, and the text ends with the client count. For
 * the simulated modem it also shows the remote's hold behaviour, three-way calling, the stored
 * profile, the line figures and the time scale.
 */
#include "status_text.h"

#include "code_names.h"
#include "codec.h"

#include <cstdio>

namespace v92::lorvex {

namespace {

// printf into a string; the format is always a literal at the call.
template <class... Args> std::string format(const char *fmt, Args... args)
{
    char buf[512];
    // snprintf cuts off any result longer than 511 characters instead of writing past the buffer.
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

} // namespace

std::string formatStatus(const proto::StatusReply &s)
{
    std::string out;
    // Any other back end value is reported as the simulated modem.
    const bool real = s.backEnd == static_cast<uint32_t>(proto::BackEnd::AtModem);
    out += real ? "modem:       a real modem, over AT commands (lorvexd --device)\n"
                : "modem:       simulated (lorvexctl plays the line and the remote)\n";
    if (!s.portOpen) {
        out += "port:        closed\n";
    } else {
        out += "port:        open\n";
        out += format("connection:  %s (%d)", code::connStateName(s.connState), s.connState);
        // Only a connected line shows its connect time, split into seconds and milliseconds:
        // connectMs 12345 prints as 12.345 s.
        if (s.connState == code::kConnected)
            out += format(", %u.%03u s, %s", s.connectMs / 1000, s.connectMs % 1000,
                s.lastConnectQuick ? "quick connect" : "full training");
        out += "\n";
    }
    out += format("hold state:  %s (%d)\n", code::holdStateName(s.holdState), s.holdState);
    out += format("hold event:  %d   hold reply: %d   granted hold: ", s.holdEvent, s.holdReply);
    // A negative grant means no limit.
    out += s.grantedHold < 0 ? std::string("unlimited\n") : format("%d s\n", s.grantedHold);
    if (s.decisionLeft > 0)
        out += format("decision:    %d s left\n", s.decisionLeft);
    // Zero prints nothing; a positive hold time shows the seconds left and a negative one shows no
    // limit.
    if (s.holdLeft > 0)
        out += format("hold time:   %d s left\n", s.holdLeft);
    else if (s.holdLeft < 0)
        out += "hold time:   no limit\n";
    if (s.hasCaller)
        out += "caller:      " + proto::getText(s.caller) + "\n";
    if (real) {
        // The real line and remote are not ours to play: only what the modem reported.
        out += (s.remoteFlags & 1) ? "modem-on-hold: possible on this call\n"
                                   : "modem-on-hold: not on this call (the modem or the remote has none)\n";
        // The rates line is left out while both rates are zero.
        if (s.rates[0] > 0 || s.rates[1] > 0)
            out += format("rates:       rx %d bps  tx %d bps\n", s.rates[0], s.rates[1]);
        out += format("clients:     %u (handles %u)\n", s.clients, s.handles);
        return out;
    }
    out += "remote:      ";
    // Without modem-on-hold nothing more is said of the remote. With it, a grant shows its
    // seconds, with a negative value meaning unlimited, and a refusal lasts for the rest of the
    // call when bit 1 is set.
    if (!(s.remoteFlags & 1))
        out += "no modem-on-hold\n";
    else if (s.remoteGrants)
        out += s.remoteGrantSeconds < 0 ? std::string("grants unlimited hold\n")
                                        : format("grants %d s of hold\n", s.remoteGrantSeconds);
    else
        out += (s.remoteFlags & 2) ? "refuses hold for the rest of the call\n" : "refuses hold\n";
    out += s.threeWay ? "three-way:   yes\n" : "three-way:   no\n";
    // A value outside these six cases adds no profile line.
    switch (static_cast<proto::ProfileKnown>(s.profileStored)) {
    case proto::ProfileKnown::None:
        out += "profile:     none\n";
        break;
    case proto::ProfileKnown::Stored:
        out += "profile:     stored\n";
        break;
    case proto::ProfileKnown::Unreadable:
        out += "profile:     unknown (the registry store cannot be read)\n";
        break;
    case proto::ProfileKnown::Damaged:
        out += "profile:     damaged (not used)\n";
        break;
    case proto::ProfileKnown::NotYetRead:
        out += "profile:     not read yet\n";
        break;
    case proto::ProfileKnown::Pending:
        out += "profile:     pending (a new profile waits for the registry store, held by another program)\n";
        break;
    }
    if (s.figuresValid) {
        // figures holds mse, snr and rx power, local at 0 to 2 and remote at 3 to 5; rates holds
        // rx and tx, local at 0 and 1 and remote at 2 and 3.
        out += format("local:       mse %.2f dB  snr %.2f dB  rx power %.2f dBm  rx %d bps  tx %d bps\n",
            static_cast<double>(s.figures[0]), static_cast<double>(s.figures[1]), static_cast<double>(s.figures[2]),
            s.rates[0], s.rates[1]);
        out += format("remote:      mse %.2f dB  snr %.2f dB  rx power %.2f dBm  rx %d bps  tx %d bps\n",
            static_cast<double>(s.figures[3]), static_cast<double>(s.figures[4]), static_cast<double>(s.figures[5]),
            s.rates[2], s.rates[3]);
    }
    out += format(
        "clients:     %u (handles %u)   time scale: %g\n", s.clients, s.handles, static_cast<double>(s.timeScale));
    return out;
}

} // namespace v92::lorvex
