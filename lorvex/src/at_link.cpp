#include "at_link.h"

#include <algorithm>
#include <utility>

namespace v92::lorvex {
namespace {

constexpr size_t kLongestLine = 512; // a longer "line" is data, not an answer
constexpr Millis kGuardMargin = 20;  // our clock and the modem's are not the same clock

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
    pending_.reset();
    partial_.clear();
    data_ = false;
}

void AtLink::start(std::string what, std::string text, Millis timeout, Done done)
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
    p.deadline = now_ + timeout;
    p.limit = timeout;
    pending_ = std::move(p);
    send(text);
}

void AtLink::command(const std::string &command, Millis timeout, Done done)
{
    start("AT" + command, "AT" + command + "\r", timeout, std::move(done));
}

void AtLink::raw(const std::string &line, Millis timeout, Done done)
{
    start(line, line + "\r", timeout, std::move(done));
}

void AtLink::escape(Millis guard, Millis timeout, Done done)
{
    Pending p;
    p.what = "+++ (escape)";
    p.done = std::move(done);
    p.text = "+++";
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

void AtLink::cancel() { pending_.reset(); }

void AtLink::feed(const char *bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            if (!partial_.empty()) {
                std::string text = std::exchange(partial_, {});
                line(text);
            }
            continue;
        }
        if (partial_.size() < kLongestLine)
            partial_ += c;
        else if (!data_)
            partial_.clear(); // garbage on the line: the next line starts clean
    }
}

void AtLink::line(const std::string &text)
{
    const auto final = finalOf(text);
    if (data_) {
        // In data mode everything is the remote's data, except the modem telling us that
        // the carrier is gone (it leaves data mode to say so) or answering our escape.
        if (final == AtReply::Final::NoCarrier) {
            data_ = false;
            finish(*final, text);
        } else if (final == AtReply::Final::Ok && pending_ && !pending_->text.empty() && !pending_->sendAt) {
            data_ = false;
            finish(*final, text);
        }
        return;
    }
    if (!final) {
        if (pending_)
            pending_->reply.info.push_back(text);
        if (onLine_)
            onLine_(text);
        return;
    }
    if (*final == AtReply::Final::Connect) {
        // Data mode starts here: a modem may count the escape's first guard time from now
        // rather than from the last character we sent.
        data_ = true;
        lastSent_ = now_;
    }
    finish(*final, text);
}

void AtLink::finish(AtReply::Final final, const std::string &text)
{
    if (!pending_) {
        if (onFinal_) {
            AtReply r;
            r.final = final;
            r.finalText = text;
            onFinal_(r);
        }
        return;
    }
    Pending p = std::move(*pending_);
    pending_.reset();
    p.reply.final = final;
    p.reply.finalText = text;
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
        send(pending_->text);
        return;
    }
    if (!pending_->sendAt && pending_->deadline <= now_) {
        Pending p = std::move(*pending_);
        pending_.reset();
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
