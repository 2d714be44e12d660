#include "at_data.h"

#include "at_command_line.h"
#include "at_text.h"
#include "codec.h"
#include "dial_number.h"
#include "lorvex_codes.h"

#include <algorithm>
#include <utility>

namespace v92::lorvex {
namespace {

int numericOf(AtReply::Final f)
{
    switch (f) {
    case AtReply::Final::Ok:
        return 0;
    case AtReply::Final::Connect:
        return 1;
    case AtReply::Final::NoCarrier:
        return 3;
    case AtReply::Final::NoDialtone:
        return 6;
    case AtReply::Final::Busy:
        return 7;
    case AtReply::Final::NoAnswer:
        return 8;
    default:
        return 4;
    }
}

} // namespace

AtDataPeer::AtDataPeer(AtDataModem &modem, DataPath &path) : modem_(modem), path_(path) {}

void AtDataPeer::command(const std::string &body)
{
    // One exchange at a time on the modem's line: lorvexd's own first.
    waiting_ = body;
    advance();
}

void AtDataPeer::advance()
{
    if (!waiting_ && !reapplying_)
        return;
    if (!modem_.portIsOpen()) {
        // Nobody opened the port, or the set-up failed and closed it: the modem has no answer
        // to give, and the set-up the dialer's command waited for will not come.
        waiting_.reset();
        if (std::exchange(reapplying_, false))
            modem_.forgetSetUpAgain();
        modem_.log("data port: the dialer's command refused: the modem's port is closed");
        return path_.result("ERROR", 4);
    }
    // While the modem is set up (at start, or again after a recovery or the dialer's own
    // reset) the dialer's command waits for the set-up's end. That end comes: each of its
    // commands has a time limit, and a modem that fails one has its port closed.
    if (reapplying_ || !waiting_ || modem_.settingUp())
        return;
    if (modem_.busyWithTheLine())
        return; // lorvexd is talking to the modem, or a call is up: the dialer waits its turn
    const std::string body = *std::exchange(waiting_, std::nullopt);
    start(body);
}

// The dialer's line, command by command as the modem reads it. Its E, V and Q are its own
// (the modem stays at E0 V1 Q0); a kept S register may not change; a dial is the service's
// own, after whatever came before it on the line. Everything else reaches the modem, a bare
// AT included (a modem that does not answer it is brought back to a known state), and a
// command that may change settings has the set-up applied again after it.
void AtDataPeer::start(const std::string &body)
{
    std::string why;
    const auto commands = parseAtCommands(body, &why);
    if (!commands) {
        modem_.log("data port: the dialer's AT" + loggable(body) + " answered ERROR: " + why);
        return path_.result("ERROR", 4);
    }
    const int guard = modem_.guardFiftieths();
    std::vector<AtCommand> sent;
    std::optional<std::string> dialString;
    for (const AtCommand &c : *commands) {
        if (const std::string kept = keptRegisterRefusal(c, guard); !kept.empty()) {
            modem_.log("data port: the dialer's AT" + loggable(body) + " refused: " + kept);
            return path_.result("ERROR", 4);
        }
        if (c.is("A")) {
            modem_.log("data port: the dialer's ATA refused: lorvexd answers no calls");
            return path_.result("ERROR", 4);
        }
        if (c.is("O"))
            return path_.result("NO CARRIER", 3); // no call to go back to
        if (c.kind == AtCommand::Kind::Dial) {
            dialString = c.args; // what may follow the dial on its line is not read
            break;
        }
        if (!c.is("E") && !c.is("V") && !c.is("Q"))
            sent.push_back(c);
    }
    if (sent.empty() && dialString)
        return dial(*dialString);
    const std::string line = joinAtCommands(sent);
    const bool changesSettings =
        std::any_of(sent.begin(), sent.end(), [](const AtCommand &c) { return c.changesSettings(); });
    modem_.command(line, [this, line, changesSettings, dialString](const AtReply &r) {
        for (const auto &info : r.info)
            path_.info(info);
        if (r.final == AtReply::Final::TimedOut) {
            path_.result("ERROR", 4);
            return modem_.recover("the modem did not answer the dialer's AT" + loggable(line));
        }
        auto then = [this, r, dialString] {
            if (dialString && r.final == AtReply::Final::Ok)
                return dial(*dialString);
            finish(r);
        };
        if (!changesSettings)
            return then();
        // The dialer may have reset the modem or changed its settings: ours again.
        modem_.log("data port: the dialer's AT" + loggable(line) +
            " may change the modem's settings; applying the set-up for "
            "modem-on-hold and caller identification again");
        reapplying_ = true;
        modem_.setUpAgain([this, then] {
            reapplying_ = false;
            modem_.log("data port: the set-up is in force again after the dialer's command");
            then();
        });
    });
}

// A dial is the service's own, so the programs see the same call.
void AtDataPeer::dial(const std::string &dialString)
{
    proto::Line req{};
    req.command = static_cast<uint32_t>(proto::LineCmd::Dial);
    if (!dialString.empty()) {
        req.flags |= proto::kHasText;
        proto::setText(req.text, dialString);
    }
    const auto now = modem_.lineAwaiting(req, [this](const LineResult &r) {
        if (r.status != proto::LineStatus::Done) {
            // Why not, as the modem said it (BUSY, NO DIALTONE, ...).
            for (const auto &[word, code] :
                {std::pair<const char *, int>{"BUSY", 7}, {"NO DIALTONE", 6}, {"NO ANSWER", 8}, {"NO CARRIER", 3}})
                if (r.message.find(word) != std::string::npos)
                    return path_.result(word, code);
            path_.result("NO CARRIER", 3);
        }
    });
    if (now && now->status != proto::LineStatus::Done) {
        modem_.log("data port: the dialer's dial refused: " + now->message);
        return path_.result("ERROR", 4);
    }
    modem_.log("data port: the dialer dials " + loggable(dialledNumber(dialString)));
    path_.awaitConnect(
        [this] { return modem_.rxRate() > 0 ? "CONNECT " + std::to_string(modem_.rxRate()) : std::string("CONNECT"); });
}

void AtDataPeer::finish(const AtReply &r) { path_.result(r.finalText, numericOf(r.final)); }

size_t AtDataPeer::toLine(const char *bytes, size_t n)
{
    // Not while lorvexd escapes or talks to the modem (its guard time needs silence), and
    // no more than the port takes: the rest waits with the dialer.
    return modem_.takeData(bytes, n) ? n : 0;
}

void AtDataPeer::dialerLeft() { modem_.hangUpForSure("the dialer closed the data port"); }

void AtDataPeer::callEnded() { modem_.hangUpForSure("the dialer's call ended"); }

} // namespace v92::lorvex
