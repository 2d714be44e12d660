#include "at_rig.h"

#include "codec.h"
#include "commands.h"
#include "words.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace v92::lorvex {

AtRig::AtRig(int remoteReplyMs)
{
    char tmpl[] = "/tmp/lorvex-at-XXXXXX";
    dir_ = mkdtemp(tmpl);
    // Short enough for a table of dialogues, long enough for a loaded machine: every wait of
    // the back end is several times what the emulator takes.
    settings_.timing.command = 1500;
    settings_.timing.dial = 3000;
    settings_.timing.retrain = 2000;
    settings_.timing.holdReply = 1500;
    settings_.timing.guard = 60;
    settings_.timing.callerId = 150;
    settings_.timing.decision = 1500;
    settings_.timing.dtrLow = 30;
    settings_.timing.linesPoll = 10;
    settings_.timing.carrierRise = 300;
    settings_.lockDir = dir_;
    settings_.linesFile = dir_ + "/lines";
    emu::EmulatorTiming et;
    et.connect = 50;
    et.retrain = 50;
    et.remoteReply = remoteReplyMs;
    et.flash = 20;
    emulator_ = std::make_unique<emu::PtyModem>(
        settings_.linesFile,
        [this](const std::string &note) {
            transcript_.push_back(note);
            transcriptAt_.push_back(now());
        },
        et);
}

AtRig::~AtRig()
{
    modem_.reset();
    emulator_.reset();
    std::filesystem::remove_all(dir_);
}

Millis AtRig::now() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
}

bool AtRig::start(std::string &error, const std::vector<std::string> &setup, bool waitReady)
{
    if (!emulator_->open(error))
        return false;
    for (const auto &words : setup)
        if (error = emulator(words); !error.empty())
            return false;
    settings_.device = emulator_->slavePath();
    modem_ = std::make_unique<AtModem>(
        settings_,
        [this](uint32_t trap, int32_t data) {
            events_.emplace_back(trap, data);
            eventAt_.push_back(now());
        },
        [this](const std::string &line) {
            log_.push_back(line);
            logAt_.push_back(now());
        });
    modem_->advanceTo(now());
    if (!modem_->start(error))
        return false;
    if (!waitReady)
        return true;
    return runUntil([&] { return modem_->portOpen(); }) || (error = "the modem was not initialised", false);
}

bool AtRig::runUntil(const std::function<bool()> &condition, int limitMs)
{
    const Millis until = now() + limitMs;
    for (;;) {
        Millis t = now();
        // Each side reads what waits for it before its own time-outs run, so a stall of this
        // thread is not taken for a modem that did not answer.
        emulator_->onReadable(t);
        advanceBoth(t);
        if (condition())
            return true;
        if (t > until)
            return false;
        Millis wait = 10;
        for (const auto &d : {emulator_->nextDeadline(), modem_->nextDeadline()})
            if (d)
                wait = std::min(wait, std::max<Millis>(0, *d - t));
        const short emulatorEvents = static_cast<short>(POLLIN | (emulator_->wantsWrite() ? POLLOUT : 0));
        pollfd fds[2] = {{emulator_->masterFd(), emulatorEvents, 0}, {modem_->pollFd(), POLLIN, 0}};
        poll(fds, 2, static_cast<int>(wait));
        t = now();
        if (fds[0].revents & POLLIN)
            emulator_->onReadable(t);
        if (fds[0].revents & POLLOUT)
            emulator_->onWritable();
        advanceBoth(t);
        if (fds[1].revents && modem_->pollFd() >= 0)
            modem_->onReadable();
    }
}

// A real modem writes on time whatever this thread does; the emulator writes only when this
// thread runs it. So after a stall (a loaded machine) the emulator first writes all it owes
// up to `t`, and that has reached the back end's port, before the back end's clock moves to
// `t`: otherwise the back end's time-outs would run over a silence no real modem made (a
// slow modem's caller identification taken as over between two of its bytes).
void AtRig::advanceBoth(Millis t)
{
    emulator_->advanceTo(t);
    emulator_->awaitDelivered(1000);
    modem_->advanceTo(t);
}

void AtRig::runFor(int ms)
{
    runUntil([] { return false; }, ms);
}

std::string AtRig::emulator(const std::string &words)
{
    std::string error;
    const auto split = splitWords(words, error);
    if (!split)
        return error;
    return emulator_->control(*split, now());
}

LineResult AtRig::line(proto::LineCmd cmd, const std::string &text, int32_t value)
{
    proto::Line req{};
    req.command = static_cast<uint32_t>(cmd);
    req.value = value;
    if (!text.empty()) {
        req.flags |= proto::kHasText;
        proto::setText(req.text, text);
    }
    return modem_->line(req);
}

void AtRig::lineAwaited(proto::LineCmd cmd, const std::string &text)
{
    proto::Line req{};
    req.command = static_cast<uint32_t>(cmd);
    if (!text.empty()) {
        req.flags |= proto::kHasText;
        proto::setText(req.text, text);
    }
    outcome_.reset();
    if (auto now = modem_->lineAwaiting(req, [this](const LineResult &r) { outcome_ = r; }))
        outcome_ = *now;
}

bool AtRig::sawEvent(uint32_t trap, int32_t data, size_t from) const
{
    return std::find(events_.begin() + static_cast<std::ptrdiff_t>(std::min(from, events_.size())), events_.end(),
               Event{trap, data}) != events_.end();
}

bool AtRig::logged(const std::string &part) const
{
    return std::any_of(
        log_.begin(), log_.end(), [&](const std::string &l) { return l.find(part) != std::string::npos; });
}

std::string AtRig::story() const
{
    auto at = [](Millis ms) { return "  " + std::to_string(ms) + " ms  "; };
    std::string text = "the emulator saw:\n";
    for (size_t i = 0; i < transcript_.size(); ++i)
        text += at(transcriptAt_[i]) + transcript_[i] + "\n";
    text += "the back end gave the events:\n";
    for (size_t i = 0; i < events_.size(); ++i)
        text += at(eventAt_[i]) + std::to_string(events_[i].first) + "/" + std::to_string(events_[i].second) + "\n";
    text += "the back end logged:\n";
    for (size_t i = 0; i < log_.size(); ++i)
        text += at(logAt_[i]) + log_[i] + "\n";
    return text;
}

std::string AtRig::monitorText(uint32_t code)
{
    MonitorValue v;
    return modem_->monitor(code, std::nullopt, false, 0, v) ? v.text : "(none)";
}

std::optional<int32_t> AtRig::monitorInt(uint32_t code, bool privileged)
{
    MonitorValue v;
    if (!modem_->monitor(code, std::nullopt, privileged, 0, v))
        return std::nullopt;
    return v.i;
}

} // namespace v92::lorvex
