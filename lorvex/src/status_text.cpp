/*
 * Formats a status reply as the multi-line text shown to the user, one labelled line per fact.
 * Each piece goes through a printf-style helper and is appended to one string. Some lines appear
 * only when the reply says they apply: connection details need an open port, and the line figures
 * need `figuresValid`. Hold timing, the remote's hold stance, caller, profile and client counts
 * come from the same reply, in a fixed order.
 */
#include "status_text.h"

#include "../codes.h"
#include "codec.h"

#include <cstdio>

namespace lorvex {

std::string formatStatus(const proto::StatusReply &s) {
    char buf[1024];
    std::string out;
    // Each piece is formatted into the 1024-byte buffer and appended, so any single piece longer
    // than that is cut short by snprintf.
    auto add = [&](const char *fmt, auto... args) {
        std::snprintf(buf, sizeof buf, fmt, args...);
        out += buf;
    };
    if (!s.portOpen) {
        add("port:        closed\n");
    } else {
        add("port:        open\n");
        add("connection:  %s (%d)", code::connStateName(s.connState), s.connState);
        if (s.connState == code::kConnected)
            add(", %u.%03u s%s", s.connectMs / 1000, s.connectMs % 1000,
                s.lastConnectQuick ? ", quick connect" : ", full training");
        add("\n");
    }
    add("hold state:  %s (%d)\n", code::holdStateName(s.holdState), s.holdState);
    // This line has no newline: the granted hold printed next ends it.
    add("hold event:  %d   hold reply: %d   granted hold: ", s.holdEvent, s.holdReply);
    // The format is picked by sign; for "unlimited" the extra argument is simply unused by
    // snprintf.
    add(s.grantedHold < 0 ? "unlimited\n" : "%d s\n", s.grantedHold);
    if (s.decisionLeft > 0)
        add("decision:    %d s left\n", s.decisionLeft);
    // A positive value is seconds left, a negative one means no limit, and zero prints nothing.
    if (s.holdLeft > 0)
        add("hold time:   %d s left\n", s.holdLeft);
    else if (s.holdLeft < 0)
        add("hold time:   no limit\n");
    if (s.hasCaller)
        add("caller:      %s\n", proto::getText(s.caller).c_str());
    add("remote:      ");
    // Bit 0 of remoteFlags gates the rest; bit 1 only changes the wording of a refusal.
    if (!(s.remoteFlags & 1))
        add("no modem-on-hold\n");
    else if (s.remoteGrants)
        add(s.remoteGrantSeconds < 0 ? "grants unlimited hold\n" : "grants %d s of hold\n", s.remoteGrantSeconds);
    else
        add("refuses hold%s\n", (s.remoteFlags & 2) ? " for the rest of the call" : "");
    add("three-way:   %s\n", s.threeWay ? "yes" : "no");
    add("profile:     %s\n", s.profileStored ? "stored" : "none");
    // Figures 0 to 2 and rates 0 and 1 are the local side's, figures 3 to 5 and rates 2 and 3 the
    // remote's.
    if (s.figuresValid) {
        add("local:       mse %.2f dB  snr %.2f dB  rx power %.2f dBm  rx %d bps  tx %d bps\n",
            s.figures[0], s.figures[1], s.figures[2], s.rates[0], s.rates[1]);
        add("remote:      mse %.2f dB  snr %.2f dB  rx power %.2f dBm  rx %d bps  tx %d bps\n",
            s.figures[3], s.figures[4], s.figures[5], s.rates[2], s.rates[3]);
    }
    add("clients:     %u (handles %u)   time scale: %g\n", s.clients, s.handles, s.timeScale);
    return out;
}

} // namespace lorvex
