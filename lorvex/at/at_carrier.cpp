// The AT back end's modem-status lines: the ring indicator of a waiting call, the carrier
// line that tells when a call ends (and whether the modem has one, found at the first
// connect), and the hang-up after a dialer's line ended, which trusts nothing we believe.
#include "at_modem.h"

#include <sys/epoll.h>

#include <utility>

namespace v92::lorvex {

using namespace code;

// The ring indicator and the carrier are waited for where the kernel can (TIOCMIWAIT on
// the port, inotify on an emulator's lines file), so an open port with nothing happening
// costs no wake-ups; elsewhere they are looked at every linesPoll.
void AtModem::watchLines()
{
    if (fileLines_)
        linesWatch_.watchFile(s_.linesFile);
    else
        linesWatch_.watchPort(port_.fd());
    if (linesWatch_.fd() >= 0) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        epoll_ctl(wakeSet_, EPOLL_CTL_ADD, linesWatch_.fd(), &ev);
    }
    switch (linesWatch_.how()) {
    case LinesWatch::How::Kernel:
        log("modem: the ring indicator and carrier are waited for (TIOCMIWAIT)");
        break;
    case LinesWatch::How::File:
        log("modem: the ring indicator and carrier are read from " + s_.linesFile + " when it changes");
        break;
    default:
        log("modem: the ring indicator and carrier are looked at every " + std::to_string(s_.timing.linesPoll) + " ms");
        break;
    }
}

void AtModem::linesMayHaveChanged()
{
    if (linesWatch_.fd() < 0 || !linesWatch_.drain())
        return;
    if (linesWatch_.how() == LinesWatch::How::Polled) {
        // The driver has no wait for its lines (its watch descriptor is gone with it).
        log("modem: " + s_.device + " cannot wait for its modem-status lines: they are looked at every " +
            std::to_string(s_.timing.linesPoll) + " ms");
        if (state_.portOpen())
            linesAt_ = now_;
        return;
    }
    if (state_.portOpen())
        pollLines();
}

std::optional<ModemLines> AtModem::readLines()
{
    ModemLinesSource *source = fileLines_ ? static_cast<ModemLinesSource *>(fileLines_.get()) : &port_;
    return source->lines();
}

void AtModem::pollLines()
{
    const std::optional<ModemLines> lines = readLines();
    if (!lines) {
        if (!saidNoLines_)
            log("modem: " + (fileLines_ ? s_.linesFile : s_.device) +
                " reports no modem-status lines: a waiting call (ring indicator) cannot be seen");
        saidNoLines_ = true;
        lastLines_.reset();
        if (!fileLines_)
            linesAt_.reset(); // a port without the lines never gets them: no use looking again
        return;
    }
    saidNoLines_ = false;
    const std::optional<ModemLines> before = std::exchange(lastLines_, lines);
    if (!lines->carrier && state_.conn() == kIdle && state_.phase() == Phase::None)
        carrierSeenLow_ = true;
    if (lines->carrier && carrierCheckAt_)
        checkCarrierLine(); // it rose after CONNECT
    if (!before)
        return;
    if (lines->rings != before->rings) {
        if (state_.conn() == kConnected && state_.phase() == Phase::None && link_.inData() && !link_.busy() &&
            mohEnabled_)
            waitingCall();
        else if (state_.conn() == kConnected)
            log("modem: the ring indicator changed while the modem was busy; not a waiting call we can take");
    }
    // The carrier is off while on hold; only in data mode (our escape not yet answered
    // included) does its loss end the call.
    if (before->carrier && !lines->carrier && state_.conn() == kConnected && link_.inData() && !s_.noCarrierLine)
        carrierDropped();
}

// The carrier line dropped in data mode: the call is over, whatever its data held. The modem
// is in command state now and says so (NO CARRIER), which is read as its answer before
// anything else is sent.
void AtModem::carrierDropped()
{
    log("modem: the carrier line dropped: the call is over");
    carrierCheckAt_.reset();
    // An escape under way hears NO CARRIER, and ends the call itself.
    const bool saidAlready = link_.carrierLost();
    lineIdle();
    if (saidAlready)
        log("modem: its NO CARRIER came just before, with the call's last data");
    else if (port_.isOpen() && !link_.busy())
        link_.awaitResult("the modem's result after the carrier dropped", s_.timing.command, [this](const AtReply &r) {
            if (r.final != AtReply::Final::TimedOut)
                log("modem: after the carrier dropped the modem said " + r.finalText);
        });
}

// At a connect the carrier line must be up (within carrierRise), having been down with no
// call since the set-up: otherwise it tells nothing of a call's end, and reading the end from
// the data would let the data end the call. The user is told once what that means.
void AtModem::checkCarrierLine()
{
    if (s_.noCarrierLine || carrierLine_ != CarrierLine::Unknown || state_.conn() != kConnected) {
        carrierCheckAt_.reset();
        return;
    }
    const std::optional<ModemLines> lines = readLines();
    if (lines && lines->carrier && carrierSeenLow_) {
        carrierLine_ = CarrierLine::Works;
        carrierCheckAt_.reset();
        log("modem: the carrier line follows the carrier: it tells when a call ends");
        return;
    }
    if (!carrierCheckAt_) {
        carrierCheckAt_ = now_ + s_.timing.carrierRise; // it may rise a moment after CONNECT
        return;
    }
    if (now_ < *carrierCheckAt_)
        return;
    carrierCheckAt_.reset();
    carrierLine_ = CarrierLine::Missing;
    carrierMissingWhy_ = !lines ? "the port reports no modem-status lines"
        : lines->carrier        ? "the carrier line (DCD) was up with no call as well: it does not follow the carrier "
                                  "(the modem does not keep &C1, or the cable holds it up)"
                                : "the carrier line (DCD) did not rise with CONNECT: the modem or its cable has none";
    log("modem: " + carrierMissingWhy_ +
        ". Without it lorvexd cannot tell the end of a call from the call's own data, so this call is hung up and "
        "calls are refused. Use a cable with the carrier line wired, or run lorvexd with --no-carrier-line to read "
        "the modem's NO CARRIER from the data instead (then any data holding those words ends the call)");
    hangUp();
}

bool AtModem::refusesCalls(std::string &why) const
{
    if (carrierLine_ != CarrierLine::Missing)
        return false;
    why = "no calls without a carrier line (" + carrierMissingWhy_ + "); see lorvexd --no-carrier-line";
    return true;
}

// The dialer's line ended after a call: whatever we believe of that call, the modem goes on
// hook. A call we know of is hung up first; then DTR drops (a modem set &D2 hangs up and
// leaves data mode), and once it is back the escape (unless the carrier line works and shows
// no call: the modem is in command state) and ATH.
void AtModem::hangUpForSure(const std::string &why)
{
    if (!port_.isOpen())
        return; // closing the port dropped DTR
    log("modem: " + why + ": making sure the modem is on hook (DTR dropped, then ATH)");
    onHookWanted_ = true;
    if ((state_.conn() != kIdle || state_.phase() != Phase::None) && state_.phase() != Phase::HangingUp)
        hangUp();
    onHookStep();
}

void AtModem::onHookStep()
{
    if (dtrBackAt_ && *dtrBackAt_ <= now_) {
        dtrBackAt_.reset();
        port_.setDtr(true);
        onHookBusy_ = true;
        const std::optional<ModemLines> lines = readLines();
        const bool noCall = carrierLine_ == CarrierLine::Works && lines && !lines->carrier;
        auto onHook = [this](const AtReply &r) {
            onHookBusy_ = false;
            if (r.final == AtReply::Final::TimedOut)
                return recover("no answer to ATH after the dialer's line ended");
            log("modem: on hook (ATH answered " + r.finalText + ")");
        };
        if (noCall)
            return link_.command("H", s_.timing.command, onHook);
        // The escape is answered only by a modem still online; from command state it is noise
        // before the AT that follows.
        link_.escape(s_.timing.guard, s_.timing.command / 3,
            [this, onHook](const AtReply &) { link_.command("H", s_.timing.command, onHook); });
        return;
    }
    if (!onHookWanted_ || dtrBackAt_ || onHookBusy_)
        return;
    if (!state_.portOpen() || initAt_ || link_.busy() || state_.conn() != kIdle || state_.phase() != Phase::None)
        return; // the rest first: the call as we know it, lorvexd's own exchange
    onHookWanted_ = false;
    port_.setDtr(false);
    dtrBackAt_ = now_ + s_.timing.dtrLow;
}

} // namespace v92::lorvex
