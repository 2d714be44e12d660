#include "at_data.h"

#include "at_modem.h"
#include "codec.h"
#include "lorvex_codes.h"

#include <cctype>
#include <utility>

namespace v92::lorvex {
namespace {

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// The dialer's command without E, V and Q (the dialer's own view of them is kept by the
// data path; the modem must stay at E0 V1 Q0 for lorvexd to read it).
std::string withoutViewCommands(const std::string &body, bool &changesSettings)
{
    std::string out;
    changesSettings = false;
    for (size_t i = 0; i < body.size();) {
        const char c = upper(body[i]);
        if (c == 'D' || c == '+' || c == '#') {
            changesSettings = changesSettings || c != 'D';
            out += body.substr(i);
            break;
        }
        if (c == 'E' || c == 'V' || c == 'Q') {
            ++i;
            while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i])))
                ++i;
            continue;
        }
        if (c != ' ' && c != 'I' && !std::isdigit(static_cast<unsigned char>(c)))
            changesSettings = true; // Z, &F, S registers, &C, &D ...: anything that may touch the set-up
        out += body[i++];
    }
    return out;
}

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

AtDataPeer::AtDataPeer(AtModem &modem, DataPath &path) : modem_(modem), path_(path) {}

void AtDataPeer::command(const std::string &body)
{
    // One exchange at a time on the modem's line: lorvexd's own first.
    waiting_ = body;
    advance();
}

void AtDataPeer::advance()
{
    if (!waiting_ || reapplying_)
        return;
    if (!modem_.ready_) {
        waiting_.reset();
        modem_.log("data port: the dialer's command refused: the modem is not ready");
        return path_.result("ERROR", 4);
    }
    if (modem_.link_.busy() || modem_.conn_ != code::kIdle)
        return; // lorvexd is talking to the modem, or a call is up: the dialer waits its turn
    const std::string body = *std::exchange(waiting_, std::nullopt);
    start(body);
}

void AtDataPeer::start(const std::string &body)
{
    // A dial is the service's own, so the programs see the same call.
    const size_t d = body.find_first_of("Dd");
    const std::string beforeDial = d == std::string::npos ? body : body.substr(0, d);
    if (d != std::string::npos && beforeDial.find_first_of("+#") == std::string::npos) {
        std::string number;
        for (size_t i = d + 1; i < body.size() && body[i] != ';'; ++i)
            if (body[i] != ' ')
                number += body[i];
        proto::Line req{};
        req.command = static_cast<uint32_t>(proto::LineCmd::Dial);
        if (!number.empty()) {
            req.flags |= proto::kHasText;
            proto::setText(req.text, number);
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
        modem_.log("data port: the dialer dials " + dialledNumber(number));
        return path_.awaitConnect([this] {
            return modem_.rxRate_ > 0 ? "CONNECT " + std::to_string(modem_.rxRate_) : std::string("CONNECT");
        });
    }
    bool changesSettings = false;
    const std::string sent = withoutViewCommands(body, changesSettings);
    const std::string upperBody = [&] {
        std::string u;
        for (char c : sent)
            u += upper(c);
        return u;
    }();
    if (upperBody.find_first_not_of(" H0") == std::string::npos && upperBody.find('H') != std::string::npos) {
        // On hook with no call: nothing to tell the modem that lorvexd's own ATH did not.
        return path_.result("OK", 0);
    }
    if (sent.find_first_not_of(' ') == std::string::npos)
        return path_.result("OK", 0); // only E, V or Q: the dialer's own
    modem_.link_.command(sent, modem_.s_.timing.command, [this, sent, changesSettings](const AtReply &r) {
        for (const auto &line : r.info)
            path_.info(line);
        if (r.final == AtReply::Final::TimedOut) {
            modem_.log("data port: the modem did not answer the dialer's AT" + sent);
            return path_.result("ERROR", 4);
        }
        if (!changesSettings)
            return finish(r);
        // The dialer may have reset the modem or changed its settings: ours again.
        modem_.log("data port: the dialer's AT" + sent +
            " may change the modem's settings; applying the set-up for "
            "modem-on-hold and caller identification again");
        reapplying_ = true;
        modem_.afterInit_ = [this, r] {
            reapplying_ = false;
            modem_.log("data port: the set-up is in force again after the dialer's command");
            finish(r);
        };
        modem_.runInit(2); // from E0V1Q0 on
    });
}

void AtDataPeer::finish(const AtReply &r) { path_.result(r.finalText, numericOf(r.final)); }

size_t AtDataPeer::toLine(const char *bytes, size_t n)
{
    // Not while lorvexd escapes or talks to the modem (its guard time needs silence), and
    // no more than the port takes: the rest waits with the dialer.
    if (!modem_.link_.inData() || modem_.link_.busy() || modem_.port_.pending())
        return 0;
    return modem_.link_.sendData(bytes, n) ? n : 0;
}

void AtDataPeer::dialerLeft()
{
    proto::Line req{};
    req.command = static_cast<uint32_t>(proto::LineCmd::Hangup);
    modem_.line(req);
}

} // namespace v92::lorvex
