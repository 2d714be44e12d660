#include "data_path.h"

#include "at_command_line.h"
#include "lorvex_codes.h"

#include <sys/epoll.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace v92::lorvex {
namespace {

constexpr size_t kMaxToDialer = 64 * 1024; // the remote's bytes held for a slow dialer
constexpr size_t kReadChunk = 16 * 1024;
constexpr size_t kLongestCommand = 256;
// A fresh terminal that could not be made (no descriptor free) is tried again after a
// pause that doubles each time.
constexpr Millis kFirstRenewPause = 100;
constexpr Millis kLongestRenewPause = 5000;

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

} // namespace

constexpr Millis kCarrierAfterResult = 200; // NO CARRIER is read before the line drops

DataPath::DataPath(DataPort &port, LogFn log, std::function<Millis()> now, Millis guardMs)
    : port_(port), log_(std::move(log)), now_(std::move(now)), guard_(guardMs)
{
}

const char *DataPath::modeName(Mode m)
{
    switch (m) {
    case Mode::PassThrough:
        return "command mode";
    case Mode::Relay:
        return "relay";
    case Mode::Paused:
        return "paused";
    }
    return "?";
}

DataPath::Mode DataPath::mode() const
{
    if (!callUp_ || onlineCommand_)
        return Mode::PassThrough;
    return dataCall_ && holdRest_ ? Mode::Relay : Mode::Paused;
}

// ---- the modem's events ------------------------------------------------------------

void DataPath::lineEvent(uint32_t trap, int32_t data)
{
    if (trap == code::kTrapHoldState)
        holdRest_ = data == code::kNoWaitingCalls || data == code::kWaitingCallNotSupported;
    if (trap == code::kTrapHoldEvent) {
        switch (data) {
        case code::kEventDataCall:
            if (!callUp_)
                hangupAsked_ = false;
            callUp_ = true;
            dataCall_ = true;
            if (port_.attached())
                dialerOnCall_ = true;
            if (awaitingConnect_) {
                const std::string text = std::exchange(awaitingConnect_, nullptr)();
                dialerOnCall_ = true;
                result(text, 1);
            }
            break;
        case code::kEventCallWaiting:
        case code::kEventAwaitResume:
            dataCall_ = false;
            break;
        case code::kEventLineIdle: {
            const bool was = callUp_;
            callUp_ = dataCall_ = onlineCommand_ = false;
            escapeAt_.reset();
            pluses_ = 0;
            if (awaitingConnect_) {
                awaitingConnect_ = nullptr;
                result("NO CARRIER", 3);
            } else if (was && dialerOnCall_ && !hangupAsked_ && port_.attached()) {
                hangUpDialer("the call ended");
            }
            dialerHadCall_ = dialerHadCall_ || dialerOnCall_;
            dialerOnCall_ = hangupAsked_ = false;
            break;
        }
        default:
            break;
        }
    }
    modeMaybeChanged();
}

void DataPath::modeMaybeChanged()
{
    const Mode m = mode();
    if (m == lastMode_)
        return;
    const Mode before = std::exchange(lastMode_, m);
    if (port_.attached() || m == Mode::Relay || before == Mode::Relay)
        log(std::string("data port: ") + modeName(m) + " (" + std::to_string(toLineTotal_) + " bytes to the line, " +
            std::to_string(toDialerTotal_) + " to the dialer so far)");
    if (m == Mode::Relay) {
        // What the dialer wrote after its last command is data now.
        line_.clear();
        toLine_ += std::exchange(typed_, {});
        relayFromDialer();
    }
}

// ---- the dialer ----------------------------------------------------------------------

void DataPath::notifyReadable()
{
    if (!port_.onNotify())
        return;
    log("data port: a dialer opened " + port_.link() + " (" + port_.slavePath() + ")");
    view_ = {};
    if (callUp_)
        dialerOnCall_ = true;
}

uint32_t DataPath::masterEvents() const
{
    if (port_.masterFd() < 0)
        return 0;
    uint32_t events = 0;
    const Mode m = mode();
    if (hangUpAt_)
        events = 0; // hanging up: what the dialer writes now is lost with its line
    else if ((m == Mode::Relay && toLine_.empty()) ||
        (m == Mode::PassThrough && !busy_ && typed_.empty() && toDialer_.size() == toDialerStart_))
        events |= EPOLLIN; // in command mode, not while the echo and answers so far are unread
    if (toDialer_.size() > toDialerStart_)
        events |= EPOLLOUT;
    return events;
}

void DataPath::dialerReadable(Millis now)
{
    if (!(masterEvents() & EPOLLIN)) {
        // Not reading now: only a dialer that left needs an answer.
        if (port_.dialerGone())
            dialerGone();
        return;
    }
    char buffer[kReadChunk];
    const size_t want = mode() == Mode::Relay ? sizeof buffer : 1024;
    const ssize_t n = port_.read(buffer, want);
    if (n < 0)
        return dialerGone();
    if (n == 0)
        return;
    const auto got = static_cast<size_t>(n);
    if (mode() == Mode::Relay) {
        if (peer_ && peer_->takesEscape())
            watchEscape(buffer, got, now);
        toLine_.append(buffer, got);
        return relayFromDialer();
    }
    typed_.append(buffer, got);
    readCommands();
}

// Typed bytes, one command line at a time: what follows a command that takes the modem
// waits for its final result.
void DataPath::readCommands()
{
    if (readingCommands_)
        return; // a result given inside a command: the loop below goes on by itself
    readingCommands_ = true;
    size_t used = 0;
    while (used < typed_.size() && !busy_ && mode() == Mode::PassThrough) {
        const char c = typed_[used++];
        if (view_.echo)
            sendToDialer(std::string(1, c));
        if (c == '\r') {
            commandLine(std::exchange(line_, {}));
        } else if (c == '\b' || c == 0x7f) {
            if (!line_.empty())
                line_.pop_back();
        } else if (c != '\n' && line_.size() < kLongestCommand) {
            line_ += c;
            if (line_.size() == 2 && upper(line_[0]) == 'A' && line_[1] == '/') {
                line_.clear();
                commandLine(lastLine_);
            }
        }
    }
    typed_.erase(0, used);
    readingCommands_ = false;
    if (mode() == Mode::Relay && !typed_.empty()) {
        // The call came up: what the dialer wrote after its dial is data.
        toLine_ += std::exchange(typed_, {});
        relayFromDialer();
    }
}

void DataPath::commandLine(const std::string &line)
{
    // A modem looks for "AT" and ignores whatever came before it.
    size_t at = std::string::npos;
    for (size_t i = 0; i + 1 < line.size(); ++i)
        if (upper(line[i]) == 'A' && upper(line[i + 1]) == 'T') {
            at = i;
            break;
        }
    if (at == std::string::npos)
        return;
    lastLine_ = line.substr(at);
    const std::string body = line.substr(at + 2);
    noteSettings(body);
    if (!peer_)
        return result("ERROR", 4);
    busy_ = true;
    peer_->command(body);
}

void DataPath::noteSettings(const std::string &body)
{
    const auto commands = parseAtCommands(body);
    if (!commands)
        return; // answered ERROR: nothing of it takes effect
    for (const AtCommand &c : *commands) {
        if (c.is("E"))
            view_.echo = c.number() == 1;
        else if (c.is("V"))
            view_.verbose = c.number() == 1;
        else if (c.is("Q"))
            view_.quiet = c.number() == 1;
        else if (c.is("Z") || c.is("&F"))
            view_ = {};
    }
}

void DataPath::relayFromDialer()
{
    if (mode() != Mode::Relay || toLine_.empty() || !peer_)
        return;
    const size_t taken = peer_->toLine(toLine_.data(), toLine_.size());
    toLineTotal_ += taken;
    toLine_.erase(0, taken);
}

void DataPath::lineWritable() { relayFromDialer(); }

void DataPath::watchEscape(const char *bytes, size_t n, Millis now)
{
    for (size_t i = 0; i < n; ++i) {
        const bool afterSilence = now - lastDialerByte_ >= guard_;
        if (bytes[i] == '+' && ((pluses_ == 0 && afterSilence) || (pluses_ > 0 && !afterSilence))) {
            if (++pluses_ == 3)
                escapeAt_ = now + guard_;
            else if (pluses_ > 3) {
                pluses_ = 0;
                escapeAt_.reset();
            }
        } else {
            pluses_ = 0;
            escapeAt_.reset(); // anything within the guard time makes it data after all
        }
        lastDialerByte_ = now;
    }
}

void DataPath::advance(Millis now)
{
    if (hangUpAt_ && *hangUpAt_ <= now)
        dropDialerLine();
    if (renewAt_ && *renewAt_ <= now) {
        renewAt_.reset();
        renewPort();
    }
    if (escapeAt_ && *escapeAt_ <= now) {
        escapeAt_.reset();
        pluses_ = 0;
        if (mode() == Mode::Relay) {
            onlineCommand_ = true;
            log("data port: the dialer escaped to online command mode");
            modeMaybeChanged();
            result("OK", 0);
        }
    }
}

std::optional<Millis> DataPath::nextDeadline() const
{
    std::optional<Millis> next;
    for (const auto &at : {hangUpAt_, escapeAt_, renewAt_})
        if (at && (!next || *at < *next))
            next = at;
    return next;
}

void DataPath::backOnline()
{
    onlineCommand_ = false;
    modeMaybeChanged();
}

void DataPath::dialerGone()
{
    // Whatever the call is believed to be now: a modem that is still online must not stay so
    // with nobody on its line.
    const bool hangUp = dialerOnCall_ || dialerHadCall_ || awaitingConnect_ != nullptr;
    log(std::string("data port: the dialer closed the port") + (hangUp ? "; hanging up its call" : ""));
    busy_ = false;
    hangUpAt_.reset();
    awaitingConnect_ = nullptr;
    forgetDialersBytes();
    onlineCommand_ = false;
    escapeAt_.reset();
    pluses_ = 0;
    dialerOnCall_ = dialerHadCall_ = false;
    view_ = {};
    renewPort();
    if (hangUp && peer_)
        peer_->dialerLeft();
    modeMaybeChanged();
}

// The terminal's end of line takes what the dialer has not read with it, so the line drops
// a moment after NO CARRIER, as a modem's carrier-detect line follows its result.
void DataPath::hangUpDialer(const std::string &why)
{
    result("NO CARRIER", 3);
    log("data port: " + why + ": the dialer sees its line hang up; a fresh port waits at " + port_.link());
    hangUpAt_ = now_() + kCarrierAfterResult;
}

void DataPath::dropDialerLine()
{
    hangUpAt_.reset();
    busy_ = false;
    forgetDialersBytes();
    view_ = {};
    renewPort();
    // The call ended as lorvexd knows it; a modem that may think otherwise is made sure of.
    if (std::exchange(dialerHadCall_, false) && peer_)
        peer_->callEnded();
}

// What was read from or meant for a dialer that has gone, with the memory it took.
void DataPath::forgetDialersBytes()
{
    for (std::string *bytes : {&line_, &typed_, &toLine_, &toDialer_})
        std::string().swap(*bytes);
    toDialerStart_ = 0;
}

void DataPath::renewPort()
{
    if (port_.renew()) {
        if (std::exchange(renewPause_, 0) > 0)
            log("data port: a fresh terminal waits at " + port_.link() + " again");
        return;
    }
    if (port_.lost())
        return;
    renewPause_ = renewPause_ == 0 ? kFirstRenewPause : std::min(renewPause_ * 2, kLongestRenewPause);
    renewAt_ = now_() + renewPause_;
    log("data port: no terminal for the next dialer now; trying again in " + std::to_string(renewPause_) + " ms");
}

// ---- toward the dialer -----------------------------------------------------------------

void DataPath::sendToDialer(const std::string &bytes)
{
    if (!port_.attached() && port_.masterFd() >= 0 && toDialer_.size() > kMaxToDialer)
        return; // nobody reads: a modem's answers to no one are lost
    if (toDialerStart_ > 0 && toDialerStart_ == toDialer_.size()) {
        toDialer_.clear();
        toDialerStart_ = 0;
    }
    toDialer_ += bytes;
    dialerWritable();
}

void DataPath::fromLine(const char *bytes, size_t n)
{
    toDialerTotal_ += n;
    sendToDialer(std::string(bytes, n));
}

size_t DataPath::roomFromLine() const
{
    if (mode() != Mode::Relay || !port_.attached())
        return 0;
    const size_t pending = toDialer_.size() - toDialerStart_;
    return pending >= kMaxToDialer ? 0 : kMaxToDialer - pending;
}

void DataPath::dialerWritable()
{
    while (toDialerStart_ < toDialer_.size()) {
        const ssize_t n = port_.write(toDialer_.data() + toDialerStart_, toDialer_.size() - toDialerStart_);
        if (n <= 0)
            break;
        toDialerStart_ += static_cast<size_t>(n);
    }
    if (toDialerStart_ == toDialer_.size()) {
        toDialer_.clear();
        toDialerStart_ = 0;
    }
}

void DataPath::info(const std::string &text)
{
    if (!view_.quiet)
        sendToDialer(view_.verbose ? "\r\n" + text + "\r\n" : text + "\r\n");
}

void DataPath::result(const std::string &verbose, int numeric)
{
    if (!view_.quiet)
        sendToDialer(view_.verbose ? "\r\n" + verbose + "\r\n" : std::to_string(numeric) + "\r");
    if (!awaitingConnect_ && busy_) {
        busy_ = false;
        readCommands();
    }
}

void DataPath::awaitConnect(std::function<std::string()> connectText)
{
    awaitingConnect_ = std::move(connectText);
    dialerOnCall_ = true;
}

} // namespace v92::lorvex
