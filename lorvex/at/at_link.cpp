#include "at_link.h"

#include "at_caller_id.h"
#include "at_text.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace v92::lorvex {
namespace {

constexpr size_t kLongestLine = 512;     // a longer "line" is data, not an answer
constexpr Millis kGuardMargin = 20;      // our clock and the modem's are not the same clock
constexpr Millis kResultWithData = 1000; // a modem's NO CARRIER and its carrier line's drop come this close
constexpr size_t kTail = 16;

std::optional<AtReply::Final> finalOf(const std::string &line)
{
    using F = AtReply::Final;
    if (line == "OK")
        return F::Ok;
    if (line == "ERROR" || line.rfind("+CME ERROR", 0) == 0)
        return F::Error;
    if (line == "CONNECT" || line.rfind("CONNECT ", 0) == 0)
        return F::Connect;
    if (line == "NO CARRIER")
        return F::NoCarrier;
    if (line == "BUSY")
        return F::Busy;
    if (line == "NO DIALTONE" || line == "NO DIAL TONE")
        return F::NoDialtone;
    if (line == "NO ANSWER")
        return F::NoAnswer;
    return std::nullopt;
}

// A numeric result code (V0) as the verbose line it stands for; none when `line` is not one
// (digits only, without a leading zero: "050" is the answer to ATS12?). 5 and 9 up are the
// CONNECT <rate> codes, numbered differently by every maker (and asked for only by X1 and
// up); they are reported as CONNECT with the number.
std::optional<std::string> numericResult(const std::string &line)
{
    if (line.empty() || line.size() > 3 || line.find_first_not_of("0123456789") != std::string::npos ||
        (line.size() > 1 && line[0] == '0'))
        return std::nullopt;
    static const char *const kBasic[] = {
        "OK", "CONNECT", "RING", "NO CARRIER", "ERROR", nullptr, "NO DIALTONE", "BUSY", "NO ANSWER"};
    const int code = std::stoi(line);
    if (code < 9 && kBasic[code])
        return std::string(kBasic[code]);
    return "CONNECT (numeric result code " + line + ")";
}

} // namespace

const char *finalName(AtReply::Final f)
{
    switch (f) {
    case AtReply::Final::Ok:
        return "OK";
    case AtReply::Final::Error:
        return "ERROR";
    case AtReply::Final::Connect:
        return "CONNECT";
    case AtReply::Final::NoCarrier:
        return "NO CARRIER";
    case AtReply::Final::Busy:
        return "BUSY";
    case AtReply::Final::NoDialtone:
        return "NO DIALTONE";
    case AtReply::Final::NoAnswer:
        return "NO ANSWER";
    case AtReply::Final::TimedOut:
        return "no answer";
    }
    return "?";
}

void AtLink::reset()
{
    held_.clear();
    answering_ = false;
    afterConnect_ = false;
    pending_.reset();
    partial_.clear();
    lineBytes_ = 0;
    data_ = false;
    numeric_ = true;
}

void AtLink::start(std::string what, std::string text, Millis timeout, Done done, bool connects)
{
    if (pending_) {
        // The back end sends one thing at a time; a second one is a fault of ours, and
        // answering it at once keeps the first one's answer its own.
        log_("modem: " + what + " not sent: still waiting for the answer to " + pending_->what);
        AtReply r;
        r.final = AtReply::Final::Error;
        r.finalText = "not sent";
        if (done)
            done(r);
        return;
    }
    Pending p;
    p.what = std::move(what);
    p.done = std::move(done);
    p.connects = connects;
    p.deadline = now_ + timeout;
    p.limit = timeout;
    pending_ = std::move(p);
    if (!text.empty())
        send(text);
}

void AtLink::awaitResult(const std::string &what, Millis timeout, Done done)
{
    start(what, {}, timeout, std::move(done), false);
}

void AtLink::command(const std::string &command, Millis timeout, Done done)
{
    // ATD..., ATO, ATA: the commands that start (or return to) a data call.
    const char first = command.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(command[0])));
    start(
        "AT" + command, "AT" + command + "\r", timeout, std::move(done), first == 'D' || first == 'O' || first == 'A');
}

void AtLink::raw(const std::string &line, Millis timeout, Done done)
{
    start(line, line + "\r", timeout, std::move(done), false);
}

void AtLink::escape(Millis guard, Millis timeout, Done done)
{
    Pending p;
    p.what = "+++ (escape)";
    p.done = std::move(done);
    p.text = "+++";
    p.guard = guard;
    p.sendAt = std::max(now_, lastSent_ + guard + kGuardMargin);
    // The modem answers only after a guard time of silence following the escape.
    p.deadline = *p.sendAt + guard + timeout;
    p.limit = guard + timeout;
    if (pending_) {
        log_("modem: escape not sent: still waiting for the answer to " + pending_->what);
        AtReply r;
        r.final = AtReply::Final::Error;
        if (p.done)
            p.done(r);
        return;
    }
    pending_ = std::move(p);
    advanceTo(now_);
}

void AtLink::send(const std::string &text)
{
    lastSent_ = now_;
    if (!port_.write(text))
        log_("modem: the port did not take " + text.substr(0, text.size() - (text.back() == '\r')));
}

void AtLink::cancel()
{
    pending_.reset();
    answering_ = false;
}

bool AtLink::carrierLost()
{
    if (!data_)
        return false;
    const bool said = now_ - dataAt_ <= kResultWithData &&
        (dataTail_.find("\r\nNO CARRIER\r") != std::string::npos ||
            dataTail_.find("\r\nNO CARRIER\n") != std::string::npos);
    data_ = false;
    afterConnect_ = false;
    // What was held as a possible answer to the escape is the call's last data.
    if (!held_.empty() && onData_)
        onData_(held_.data(), held_.size());
    held_.clear();
    answering_ = false;
    partial_.clear();
    lineBytes_ = 0;
    if (pending_)
        finish(AtReply::Final::NoCarrier, "NO CARRIER (the carrier line dropped)");
    return said;
}

// The modem takes "+++" as an escape only after a guard time of silence following it: until
// then whatever comes is still the remote's data.
bool AtLink::escapeMayBeAnswered() const
{
    return data_ && pending_ && !pending_->text.empty() && !pending_->sendAt &&
        now_ >= pending_->sentAt + pending_->guard - kGuardMargin;
}

bool AtLink::sendData(const char *bytes, size_t n)
{
    lastSent_ = now_;
    return port_.write(std::string(bytes, n));
}

bool AtLink::abortConnecting()
{
    if (!pending_ || !pending_->connects || pending_->aborted)
        return false;
    pending_->aborted = true;
    send("\r");
    return true;
}

void AtLink::feed(const char *bytes, size_t n)
{
    std::string data; // the remote's bytes of this chunk, passed on before any answer is read
    auto passData = [&] {
        if (data.empty())
            return;
        dataTail_.append(data, data.size() > kTail ? data.size() - kTail : 0);
        if (dataTail_.size() > kTail)
            dataTail_.erase(0, dataTail_.size() - kTail);
        dataAt_ = now_;
        if (onData_)
            onData_(data.data(), data.size());
        data.clear();
    };
    for (size_t i = 0; i < n; ++i) {
        const char c = bytes[i];
        // The line end of CONNECT is the modem's, not the remote's.
        if (std::exchange(afterConnect_, false) && c == '\n' && data_)
            continue;
        if (data_ && !answering_ && escapeMayBeAnswered()) {
            // From here on the modem may be talking: the line begun before is data.
            answering_ = true;
            partial_.clear();
            lineBytes_ = 0;
        } else if (answering_ && !escapeMayBeAnswered()) {
            // The escape ended without an answer: what was held is data after all.
            answering_ = false;
            data += std::exchange(held_, {});
        }
        if (data_ && !answering_) {
            data += c;
            if (!inBand_)
                continue;
            // No carrier line: the lines of the data are looked at for NO CARRIER.
        } else if (data_) {
            held_ += c;
            if (held_.size() > kLongestLine + 2) {
                // Too long for an answer: the remote's data, passed on late.
                data += std::exchange(held_, {});
                partial_.clear();
            }
        }
        if (c == '\r' || c == '\n') {
            passData(); // the data before it reaches the dialer before anything the line changes
            lineEnded(data);
            passData();
            continue;
        }
        ++lineBytes_;
        if (partial_.size() < kLongestLine)
            partial_ += c;
    }
    passData();
}

void AtLink::lineEnded(std::string &data)
{
    const size_t length = std::exchange(lineBytes_, 0);
    const std::string text = std::exchange(partial_, {});
    if (data_ && answering_)
        return answerLine(text, length, data);
    if (data_) {
        // The data of a modem without a carrier line: only NO CARRIER means anything.
        if (length <= kLongestLine && text == "NO CARRIER") {
            data_ = false;
            finish(AtReply::Final::NoCarrier, text);
        }
        return;
    }
    if (length > kLongestLine) {
        log_("modem: a line of more than " + std::to_string(kLongestLine) +
            " bytes from the modem, ignored: " + loggable(text, 80, length));
    } else if (!text.empty()) {
        line(text);
    }
}

// A line after the escape, once the modem may have taken it: its OK, NO CARRIER, or a line
// of its own (the caller identification, RING); anything else is the remote's data that the
// modem passed on late. Empty lines are held until what follows tells which they were.
void AtLink::answerLine(const std::string &text, size_t length, std::string &data)
{
    if (text.empty() && length == 0)
        return;
    const auto final = length <= kLongestLine ? finalOf(text) : std::nullopt;
    if (final == AtReply::Final::Ok || final == AtReply::Final::NoCarrier) {
        held_.clear();
        data_ = false;
        answering_ = false;
        return finish(*final, text);
    }
    if (length <= kLongestLine && (text == "RING" || looksLikeCallerId(text))) {
        held_.clear();
        if (pending_)
            pending_->reply.info.push_back(text);
        if (onLine_)
            onLine_(text);
        return;
    }
    // Data, but not the line end that closed it: that may be the start of the answer
    // ("\r\nOK"), which goes with the answer.
    data.append(held_, 0, held_.size() - 1);
    held_.erase(0, held_.size() - 1);
}

void AtLink::line(const std::string &received)
{
    std::string text = received;
    if (numeric_)
        if (auto verbose = numericResult(received))
            text = *verbose;
    const auto final = finalOf(text);
    if (!final) {
        if (pending_)
            pending_->reply.info.push_back(text);
        if (onLine_)
            onLine_(text);
        return;
    }
    // A final that nothing asked for (or not this one): left over from before, or the
    // modem's own. It must not move the link into data mode, nor answer the wrong command.
    if (!pending_ || pending_->sendAt) {
        if (*final == AtReply::Final::NoCarrier && onFinal_) {
            AtReply r;
            r.final = *final;
            r.finalText = loggable(text);
            return onFinal_(r);
        }
        log_("modem: result " + loggable(text) + " came while no command waited for one: ignored");
        return;
    }
    if (!answers(*pending_, *final)) {
        log_("modem: result " + loggable(text) + " is no answer to " + loggable(pending_->what) +
            ": ignored, still waiting");
        return;
    }
    if (*final == AtReply::Final::Connect) {
        // Data mode starts here: a modem may count the escape's first guard time from now
        // rather than from the last character we sent.
        data_ = true;
        afterConnect_ = true;
        lastSent_ = now_;
    }
    finish(*final, text);
}

bool AtLink::answers(const Pending &p, AtReply::Final final) const
{
    using F = AtReply::Final;
    if (final == F::NoCarrier)
        return true; // the call is gone, whatever was asked
    if (!p.text.empty())
        return final == F::Ok; // the escape
    if (p.connects)
        return final != F::Ok;
    return final == F::Ok || final == F::Error;
}

void AtLink::finish(AtReply::Final final, const std::string &text)
{
    if (!pending_) {
        if (onFinal_) {
            AtReply r;
            r.final = final;
            r.finalText = loggable(text);
            onFinal_(r);
        }
        return;
    }
    Pending p = std::move(*pending_);
    pending_.reset();
    p.reply.final = final;
    p.reply.finalText = loggable(text); // the modem's words, for the log and for messages
    if (p.done)
        p.done(p.reply);
}

void AtLink::advanceTo(Millis now)
{
    now_ = std::max(now_, now);
    if (!pending_)
        return;
    if (pending_->sendAt && *pending_->sendAt <= now_) {
        pending_->sendAt.reset();
        pending_->sentAt = now_;
        send(pending_->text);
        return;
    }
    if (!pending_->sendAt && pending_->deadline <= now_) {
        Pending p = std::move(*pending_);
        pending_.reset();
        if (answering_) {
            // No answer to the escape: what was held is the remote's data after all.
            answering_ = false;
            if (!held_.empty() && onData_)
                onData_(held_.data(), held_.size());
            held_.clear();
        }
        log_("modem: no answer to " + p.what + " within " + std::to_string(p.limit) + " ms");
        p.reply.final = AtReply::Final::TimedOut;
        if (p.done)
            p.done(p.reply);
    }
}

std::optional<Millis> AtLink::nextDeadline() const
{
    if (!pending_)
        return std::nullopt;
    return pending_->sendAt ? *pending_->sendAt : pending_->deadline;
}

} // namespace v92::lorvex
