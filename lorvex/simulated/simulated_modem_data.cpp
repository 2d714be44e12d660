/*
 * Answers the dialer's AT command lines on the data port and carries call data between the dialer
 * and a far-end socket. `command` parses a whole line, refuses it if any command touches a kept S
 * register, then runs the commands in order: ATD and ATH become line commands through the LineFn,
 * and the line ends with one result on the path. The dialer's bytes enter a bounded queue through
 * `toLine`, and `flushFarEnd` sends them without blocking. Far-end bytes are read only as far as
 * the path has room. The epoll owner watches the socket through `farEndEvents` and calls
 * `farEndReadable`, `farEndWritable` and `settle`.
 */
#include "simulated_modem_data.h"

#include "at_command_line.h"
#include "codec.h"
#include "dial_number.h"

#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>

namespace v92::lorvex {
namespace {

// Cap on the dialer's bytes queued but not yet sent to the far end; once this many are pending,
// toLine takes nothing and the dialer's data waits.
constexpr size_t kMaxToFarEnd = 64 * 1024;

} // namespace

// The guard time is kept in fiftieths of a second: guardMs / 20, clamped to 1..255. The default
// 1000 ms gives 50, and 10 ms gives 1 rather than 0.
SimulatedDataPeer::SimulatedDataPeer(DataPath &path, LineFn line, LogFn log, Millis guardMs)
    : path_(path), line_(std::move(line)), log_(std::move(log)),
      guardFiftieths_(static_cast<int>(std::clamp<Millis>(guardMs / 20, 1, 255)))
{
    // The kept registers start at the values keptRegisters gives for this guard time.
    for (const KeptRegister &k : keptRegisters(guardFiftieths_))
        sregs_[k.reg] = k.value;
}

SimulatedDataPeer::~SimulatedDataPeer()
{
    if (farEnd_ >= 0)
        close(farEnd_);
}

// Builds the same request lorvexctl sends, setting kHasText only for non-empty text, so an empty
// text goes as none.
LineResult SimulatedDataPeer::line(proto::LineCmd cmd, const std::string &text)
{
    proto::Line req{};
    req.command = static_cast<uint32_t>(cmd);
    if (!text.empty()) {
        req.flags |= proto::kHasText;
        proto::setText(req.text, text);
    }
    return line_(req);
}

// ---- the dialer's commands ---------------------------------------------------------------

void SimulatedDataPeer::command(const std::string &body)
{
    // A line that does not parse answers ERROR (code 4) and none of it runs.
    std::string why;
    const auto commands = parseAtCommands(body, &why);
    if (!commands) {
        log_("data port: the dialer's AT" + body + " answered ERROR: " + why);
        return path_.result("ERROR", 4);
    }
    // Every command is checked against the kept registers before any runs, so a refused line
    // changes nothing, not even an S register written earlier in the same line.
    for (const AtCommand &c : *commands)
        if (const std::string kept = keptRegisterRefusal(c, sregs_[12]); !kept.empty()) {
            log_("data port: the dialer's AT" + body + " refused: " + kept);
            return path_.result("ERROR", 4);
        }
    for (const AtCommand &c : *commands) {
        if (c.kind == AtCommand::Kind::Dial) {
            // The number, with its dial modifiers.
            std::string number;
            // Only letters, digits, '*' and '#' are kept: "T 555-0100,W" becomes "T5550100W".
            for (char ch : c.args)
                if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '*' || ch == '#')
                    number += ch;
            // A second ATD during a call answers ERROR without touching the line.
            if (path_.callUp())
                return path_.result("ERROR", 4);
            // A refusal from the line (busy, for one) becomes NO DIALTONE (code 6). On success the
            // result waits for awaitConnect, no OK follows, and commands after the D in the same
            // line are not run.
            const LineResult r = line(proto::LineCmd::Dial, number);
            if (r.status != proto::LineStatus::Done) {
                log_("data port: the dialer's ATD refused: " + r.message);
                return path_.result("NO DIALTONE", 6);
            }
            const std::string dialled = dialledNumber(number);
            log_("data port: the dialer dials" + (dialled.empty() ? std::string() : " " + dialled));
            return path_.awaitConnect([] { return std::string("CONNECT 48000"); });
        }
        // ATH with no call does nothing and the line still ends in OK; the path hears hangupAsked
        // before the line command goes out.
        if (c.is("H")) {
            if (path_.callUp()) {
                path_.hangupAsked();
                line(proto::LineCmd::Hangup);
                log_("data port: the dialer hung up (ATH)");
            }
            continue;
        }
        // ATO goes back online only when the path allows an online command and the call is up;
        // CONNECT stands in for OK.
        if (c.is("O")) {
            if (!path_.onlineCommand() || !path_.callUp())
                return path_.result("NO CARRIER", 3);
            path_.result("CONNECT 48000", 1);
            return path_.backOnline();
        }
        if (c.is("A")) // answer: nobody is calling
            return path_.result("NO CARRIER", 3);
        // Every extended command is accepted; a read answers with the command's name and ": 0".
        if (c.kind == AtCommand::Kind::Extended) {
            // Extended commands take the modem's settings; a query gets a value.
            if (c.op == AtCommand::Op::Read)
                path_.info(c.name + ": 0");
            continue;
        }
        // An unknown command ends the line with ERROR, but the commands before it have already
        // taken effect.
        if (!basic(c))
            return path_.result("ERROR", 4);
    }
    path_.result("OK", 0);
}

// One basic command or S register (E, V, Q, Z, &F, Sn=v and the like); false for one that
// is not a command.
bool SimulatedDataPeer::basic(const AtCommand &c)
{
    // A read prints three digits, zero-padded: 7 gives "007". A write above 255 fails the line.
    if (c.kind == AtCommand::Kind::SRegister) {
        if (c.op == AtCommand::Op::Read) {
            char text[8];
            std::snprintf(text, sizeof text, "%03d", sregs_[c.reg]);
            path_.info(text);
        } else if (c.number() > 255) {
            return false;
        } else {
            sregs_[c.reg] = static_cast<int>(c.number());
        }
        return true;
    }
    // These settings are accepted and change no state.
    static const char *const kSettings[] = {"E", "V", "Q", "X", "L", "M", "B", "N", "W", "Y", "P", "T"};
    for (const char *name : kSettings)
        if (c.is(name))
            return true;
    // Z and &F restore only register 12 to the guard time.
    if (c.is("Z") || c.is("&F")) {
        sregs_[12] = guardFiftieths_;
        return true;
    }
    if (c.is("I")) {
        path_.info("lorvex simulated V.92 modem");
        return true;
    }
    // Any other two-character name starting with '&' is accepted.
    return c.name.size() == 2 && c.name[0] == '&'; // &C, &D, &K, &W...
}

// The hang-up goes out even when no call is up, and its result is ignored.
void SimulatedDataPeer::dialerLeft()
{
    // A dialer closing its port drops DTR: the modem hangs up.
    line(proto::LineCmd::Hangup);
}

// ---- the far end ---------------------------------------------------------------------------

size_t SimulatedDataPeer::toLine(const char *bytes, size_t n)
{
    // Returns how many bytes were taken; 0 holds the dialer's data back. With 61440 bytes pending
    // and n = 8192, take = 65536 - 61440 = 4096.
    if (farEnd_ < 0)
        return 0; // nobody at the far end yet: the dialer's data waits
    const size_t pending = toFarEnd_.size() - toFarEndStart_;
    if (pending >= kMaxToFarEnd)
        return 0;
    const size_t take = std::min(n, kMaxToFarEnd - pending);
    toFarEnd_.append(bytes, take);
    flushFarEnd();
    return take;
}

// Only a far end that has ended its stream can be replaced; a live one refuses the new socket.
bool SimulatedDataPeer::attachFarEnd(int fd, const std::string &early, std::string &why)
{
    if (farEnd_ >= 0 && !farEndEnded_) {
        why = "the far end of the call is in use by another lorvexctl remote-data";
        return false;
    }
    detachFarEnd("a new far end came"); // one that ended, whose last bytes waited for the call
    farEnd_ = fd;
    farEndEnded_ = false;
    // Counts attachments.
    ++farEndGeneration_;
    toFarEnd_.clear();
    toFarEndStart_ = 0;
    log_("data port: the far end of the line is attached");
    // What the far end sent before attaching goes to the dialer first; lineWritable then lets the
    // dialer's data move.
    if (!early.empty())
        path_.fromLine(early.data(), early.size());
    path_.lineWritable();
    return true;
}

void SimulatedDataPeer::detachFarEnd(const std::string &why)
{
    if (farEnd_ < 0)
        return;
    // FIONREAD counts the bytes still unread, only for the log; a failed ioctl counts 0.
    int unread = 0;
    if (ioctl(farEnd_, FIONREAD, &unread) != 0)
        unread = 0;
    close(farEnd_);
    farEnd_ = -1;
    farEndEnded_ = false;
    toFarEnd_.clear();
    toFarEndStart_ = 0;
    log_("data port: the far end of the line left (" + why + ")" +
        (unread > 0 ? "; " + std::to_string(unread) + " bytes it sent were never carried" : ""));
}

// The far end is read only while the path has room. Without room only its end is watched, and once
// it has ended nothing is watched for reading. EPOLLOUT stays set while queued bytes remain.
uint32_t SimulatedDataPeer::farEndEvents() const
{
    if (farEnd_ < 0)
        return 0;
    uint32_t events = 0;
    if (path_.roomFromLine() > 0)
        events |= EPOLLIN | EPOLLRDHUP;
    else if (!farEndEnded_)
        events |= EPOLLRDHUP; // not read now, but its end is noticed
    if (toFarEnd_.size() > toFarEndStart_)
        events |= EPOLLOUT;
    return events;
}

// Detaching here drops the ended far end's unread bytes.
void SimulatedDataPeer::settle()
{
    // A far end that ended, with no call to carry what it left: nothing will ever read it.
    if (farEnd_ >= 0 && farEndEnded_ && !path_.callUp())
        detachFarEnd("its stream ended, and no call carries what it sent last");
}

void SimulatedDataPeer::farEndReadable(uint32_t events)
{
    if (farEnd_ < 0)
        return;
    char buffer[16 * 1024];
    // At most the path's room and 16 KiB are read, so every byte read is handed on at once.
    const size_t room = path_.roomFromLine();
    if (room == 0) {
        // Its end, seen while its data cannot be carried: what it sent waits for the call
        // (and is let go with it); it is not looked at again until the line can take it.
        if ((events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) && !farEndEnded_) {
            // Marked once, so the log line and the settle check happen once per far end.
            farEndEnded_ = true;
            log_("data port: the far end of the line ended its stream");
            settle();
        }
        return;
    }
    const ssize_t n = recv(farEnd_, buffer, std::min(room, sizeof buffer), MSG_DONTWAIT);
    if (n > 0)
        return path_.fromLine(buffer, static_cast<size_t>(n));
    // End of stream while the path has room: everything sent has been read, so it is detached.
    // EAGAIN and EINTR leave it attached.
    if (n == 0)
        return detachFarEnd("its stream ended");
    if (errno != EAGAIN && errno != EINTR)
        detachFarEnd("its stream failed");
}

// After flushing, lineWritable lets the dialer's data held back by toLine move again.
void SimulatedDataPeer::farEndWritable()
{
    flushFarEnd();
    path_.lineWritable();
}

// Sends until the queue is empty; EINTR retries and EAGAIN waits for EPOLLOUT. A zero send or any
// other error detaches the far end and drops the queue. MSG_NOSIGNAL makes a closed peer return an
// error instead of raising SIGPIPE.
void SimulatedDataPeer::flushFarEnd()
{
    while (farEnd_ >= 0 && toFarEndStart_ < toFarEnd_.size()) {
        const ssize_t n = send(
            farEnd_, toFarEnd_.data() + toFarEndStart_, toFarEnd_.size() - toFarEndStart_, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            toFarEndStart_ += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        return detachFarEnd("it stopped taking data");
    }
    // Once every queued byte is sent, the buffer is emptied so the sent prefix is not kept.
    if (toFarEndStart_ == toFarEnd_.size()) {
        toFarEnd_.clear();
        toFarEndStart_ = 0;
    }
}

} // namespace v92::lorvex
