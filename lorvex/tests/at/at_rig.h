// The AT back end against our AT modem emulator on a pseudo-terminal, both driven from the
// test's thread on the real clock with short timings: what the back end sent (the
// emulator's transcript), the events it gave and what it logged.
#pragma once

#include "at_modem.h"
#include "pty_modem.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace v92::lorvex {

class AtRig {
public:
    using Event = std::pair<uint32_t, int32_t>;

    // `remoteReplyMs`: how long the emulated remote takes to answer AT+PMHR.
    explicit AtRig(int remoteReplyMs = 30);
    ~AtRig();

    // Opens the emulator's pseudo-terminal, plays `setup` on it (before the modem is
    // initialised) and starts the back end on it, waiting until it is ready unless told
    // not to; false with why.
    bool start(std::string &error, const std::vector<std::string> &setup = {}, bool waitReady = true);

    // Runs both until `condition` holds; false after `limitMs`.
    bool runUntil(const std::function<bool()> &condition, int limitMs = 20000);
    // Runs both for a while (for what must not happen).
    void runFor(int ms);

    std::string emulator(const std::string &words); // an error text, or empty
    LineResult line(proto::LineCmd cmd, const std::string &text = {}, int32_t value = 0);
    // A line command as lorvexctl sends it: its outcome may come later (outcome()).
    void lineAwaited(proto::LineCmd cmd, const std::string &text = {});
    const std::optional<LineResult> &outcome() const { return outcome_; }

    AtModem &modem() { return *modem_; }
    AtTiming &timing() { return settings_.timing; }
    // Before start().
    AtSettings &settings() { return settings_; }
    const std::vector<Event> &events() const { return events_; }
    const std::vector<std::string> &transcript() const { return transcript_; }
    const std::vector<std::string> &log() const { return log_; }
    bool sawEvent(uint32_t trap, int32_t data, size_t from = 0) const;
    bool logged(const std::string &part) const;
    std::string monitorText(uint32_t code);
    // The transcript, the events and the log, each with its time, for a failure's message.
    std::string story() const;
    std::optional<int32_t> monitorInt(uint32_t code, bool privileged = false);

private:
    Millis now() const;
    void advanceBoth(Millis t);

    std::string dir_;
    AtSettings settings_;
    std::unique_ptr<emu::PtyModem> emulator_;
    std::unique_ptr<AtModem> modem_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::vector<Event> events_;
    std::vector<std::string> transcript_;
    std::vector<std::string> log_;
    // When each came (ms from the rig's start), so a failure's story shows the timing too.
    std::vector<Millis> transcriptAt_, logAt_, eventAt_;
    std::optional<LineResult> outcome_;
};

} // namespace v92::lorvex
