/*
 * Plays the modem's side of a dialer's data port. command parses the dialer's AT lines and turns
 * dial and hang-up into line commands through line_, answering through path_. Once a call is up,
 * bytes from the dialer are queued by toLine for a far-end socket that attachFarEnd sets. Bytes
 * from that socket are handed to path_ only while it has room. The owner polls the far end with
 * the mask from farEndEvents and calls farEndReadable or farEndWritable when it is ready, and a
 * stream that ends or fails detaches it.
 */
#include "simulated_modem_data.h"

#include "codec.h"
#include "dial_number.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>

namespace v92::lorvex {
namespace {

// Bytes waiting for the far end are capped here; past it toLine accepts nothing, and the dialer's
// data waits in path_.
constexpr size_t kMaxToFarEnd = 64 * 1024;

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

} // namespace

SimulatedDataPeer::SimulatedDataPeer(DataPath &path, LineFn line, LogFn log)
    : path_(path), line_(std::move(line)), log_(std::move(log))
{
    // Starting register values reported by S queries. Z and &F reset only register 12, to 50.
    sregs_[2] = 43;
    sregs_[3] = 13;
    sregs_[4] = 10;
    sregs_[5] = 8;
    sregs_[12] = 50;
}

SimulatedDataPeer::~SimulatedDataPeer()
{
    if (farEnd_ >= 0)
        close(farEnd_);
}

LineResult SimulatedDataPeer::line(proto::LineCmd cmd, const std::string &text)
{
    proto::Line req{};
    req.command = static_cast<uint32_t>(cmd);
    // The text flag and field are set only for a non-empty text, so Hangup and other bare commands
    // carry no text.
    if (!text.empty()) {
        req.flags |= proto::kHasText;
        proto::setText(req.text, text);
    }
    return line_(req);
}

// ---- the dialer's commands ---------------------------------------------------------------

void SimulatedDataPeer::command(const std::string &body)
{
    size_t i = 0;
    while (i < body.size()) {
        const char c = upper(body[i++]);
        if (c == ' ' || c == ';')
            continue;
        if (c == 'D') {
            // The rest of the line is the number (with its dial modifiers).
            std::string number;
            // Only letters, digits, '*' and '#' are kept from the number, up to the next ';'. The
            // call's result comes later through awaitConnect, so no OK follows a dial.
            for (; i < body.size() && body[i] != ';'; ++i)
                if (std::isalnum(static_cast<unsigned char>(body[i])) || body[i] == '*' || body[i] == '#')
                    number += body[i];
            // Dialling while a call is already up is an error, and a dial the modem refuses is
            // reported as NO DIALTONE.
            if (path_.callUp())
                return path_.result("ERROR", 4);
            const LineResult r = line(proto::LineCmd::Dial, number);
            if (r.status != proto::LineStatus::Done) {
                log_("data port: the dialer's ATD refused: " + r.message);
                return path_.result("NO DIALTONE", 6);
            }
            const std::string dialled = dialledNumber(number);
            log_("data port: the dialer dials" + (dialled.empty() ? std::string() : " " + dialled));
            return path_.awaitConnect([] { return std::string("CONNECT 48000"); });
        }
        if (c == 'H') {
            while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i])))
                ++i;
            // The hang-up goes to the modem only when a call is up; otherwise ATH just moves on,
            // and the line still ends in OK.
            if (path_.callUp()) {
                path_.hangupAsked();
                line(proto::LineCmd::Hangup);
                log_("data port: the dialer hung up (ATH)");
            }
            continue;
        }
        if (c == 'O') {
            while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i])))
                ++i;
            // Going back online needs both a call that is up and the data path in online-command
            // mode; otherwise NO CARRIER.
            if (!path_.onlineCommand() || !path_.callUp())
                return path_.result("NO CARRIER", 3);
            path_.result("CONNECT 48000", 1);
            return path_.backOnline();
        }
        if (c == 'A') // answer: nobody is calling
            return path_.result("NO CARRIER", 3);
        if (c == '+' || c == '#') {
            // Extended commands take the modem's settings; a query gets a value.
            size_t end = body.find(';', i);
            if (end == std::string::npos)
                end = body.size();
            const std::string cmd = std::string(1, c) + body.substr(i, end - i);
            const size_t q = cmd.find('?');
            // A query gets a zero value, as in "+FCLASS?" giving "+FCLASS: 0"; a test form such as
            // "+FCLASS=?" gets no value line. Setting forms are accepted and ignored, and the
            // command runs up to the next ';'.
            if (q != std::string::npos && (q == 0 || cmd[q - 1] != '='))
                path_.info(cmd.substr(0, q) + ": 0");
            i = end;
            continue;
        }
        // i is stepped back so that basic reads the command letter itself. The first command it
        // rejects ends the line with ERROR, and the commands after it are not run.
        if (!basic(body, --i))
            return path_.result("ERROR", 4);
    }
    path_.result("OK", 0);
}

// One basic command at body[i] (E, V, Q, Z, &F, S registers and the like); false for one
// that is not a command.
bool SimulatedDataPeer::basic(const std::string &body, size_t &i)
{
    // Reads an optional decimal number at i, or gives fallback when no digit is there. It stops
    // taking digits once the value reaches 1000, so "S12345" reads 1234 and fails the range check.
    auto number = [&](int fallback) {
        if (i >= body.size() || !std::isdigit(static_cast<unsigned char>(body[i])))
            return fallback;
        int v = 0;
        while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i])) && v < 1000)
            v = v * 10 + (body[i++] - '0');
        return v;
    };
    const char c = upper(body[i++]);
    switch (c) {
    case 'E':
    case 'V':
    case 'Q':
    case 'X':
    case 'L':
    case 'M':
    case 'B':
    case 'N':
    case 'W':
    case 'Y':
    case 'P':
    case 'T':
        // These commands take an optional number and change nothing.
        number(0);
        return true;
    case 'Z':
        number(0);
        sregs_[12] = 50;
        return true;
    case 'I':
        number(0);
        path_.info("lorvex simulated V.92 modem");
        return true;
    case '&': {
        if (i >= body.size())
            return false;
        const char what = upper(body[i++]);
        number(0);
        if (what == 'F')
            sregs_[12] = 50;
        // '&' must be followed by a letter; a letter that is not F is accepted and ignored.
        return std::isalpha(static_cast<unsigned char>(what)) != 0;
    }
    case 'S': {
        const int reg = number(-1);
        // A register number outside 0..255, or one with nothing after it, is an error.
        if (reg < 0 || reg > 255 || i >= body.size())
            return false;
        if (body[i] == '?') {
            ++i;
            char text[8];
            // The value is printed as three digits with leading zeros, so 8 reads as "008".
            std::snprintf(text, sizeof text, "%03d", sregs_[reg]);
            path_.info(text);
            return true;
        }
        if (body[i] != '=')
            return false;
        ++i;
        const int v = number(-1);
        // A missing or out-of-range value after '=' leaves the register unchanged and makes the
        // command an error.
        if (v < 0 || v > 255)
            return false;
        sregs_[reg] = v;
        return true;
    }
    default:
        return false;
    }
}

void SimulatedDataPeer::dialerLeft()
{
    // A dialer closing its port drops DTR: the modem hangs up.
    line(proto::LineCmd::Hangup);
}

// ---- the far end ---------------------------------------------------------------------------

size_t SimulatedDataPeer::toLine(const char *bytes, size_t n)
{
    // Returns how many bytes were taken; the dialer keeps the rest and offers it again after
    // lineWritable.
    if (farEnd_ < 0)
        return 0; // nobody at the far end yet: the dialer's data waits
    const size_t pending = toFarEnd_.size() - toFarEndStart_;
    if (pending >= kMaxToFarEnd)
        return 0;
    // Takes only what fits under the cap: with 61440 bytes pending and 8192 offered, 4096 are
    // taken.
    const size_t take = std::min(n, kMaxToFarEnd - pending);
    toFarEnd_.append(bytes, take);
    flushFarEnd();
    return take;
}

bool SimulatedDataPeer::attachFarEnd(int fd, const std::string &early, std::string &why)
{
    // Only one far end can be attached at a time; another is refused with a reason, and its fd is
    // left with the caller.
    if (farEnd_ >= 0) {
        why = "the far end of the call is in use by another lorvexctl remote-data";
        return false;
    }
    farEnd_ = fd;
    ++farEndGeneration_;
    toFarEnd_.clear();
    toFarEndStart_ = 0;
    log_("data port: the far end of the line is attached");
    // Bytes that arrived before the attach are handed to the dialer first, then lineWritable lets
    // data the dialer was holding flow toward the new far end.
    if (!early.empty())
        path_.fromLine(early.data(), early.size());
    path_.lineWritable();
    return true;
}

void SimulatedDataPeer::detachFarEnd(const std::string &why)
{
    if (farEnd_ < 0)
        return;
    close(farEnd_);
    farEnd_ = -1;
    // Bytes not yet sent to the far end are discarded along with it.
    toFarEnd_.clear();
    toFarEndStart_ = 0;
    log_("data port: the far end of the line left (" + why + ")");
}

uint32_t SimulatedDataPeer::farEndEvents() const
{
    if (farEnd_ < 0)
        return 0;
    uint32_t events = 0;
    // Read interest is asked for only while the dialer's side has room, so a slow dialer holds
    // back the far end rather than being flooded.
    if (path_.roomFromLine() > 0)
        events |= EPOLLIN | EPOLLRDHUP;
    if (toFarEnd_.size() > toFarEndStart_)
        events |= EPOLLOUT;
    return events;
}

void SimulatedDataPeer::farEndReadable()
{
    if (farEnd_ < 0)
        return;
    char buffer[16 * 1024];
    const size_t room = path_.roomFromLine();
    if (room == 0)
        return;
    // Reads no more than the dialer's side can take. An interrupted or would-block read is left
    // for the next readiness call, while an end of stream or any other error detaches the far end.
    const ssize_t n = recv(farEnd_, buffer, std::min(room, sizeof buffer), MSG_DONTWAIT);
    if (n > 0)
        return path_.fromLine(buffer, static_cast<size_t>(n));
    if (n == 0)
        return detachFarEnd("its stream ended");
    if (errno != EAGAIN && errno != EINTR)
        detachFarEnd("its stream failed");
}

void SimulatedDataPeer::farEndWritable()
{
    flushFarEnd();
    // After the queue drains, the dialer's path is told it may write again, so data that toLine
    // turned away can be offered again.
    path_.lineWritable();
}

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
        // A zero-byte send or any error other than an interrupt or a full socket detaches the far
        // end, which also drops its queue.
        return detachFarEnd("it stopped taking data");
    }
    // The buffer is reset only once fully sent, so toFarEndStart_ always indexes into data that
    // has not gone out yet.
    if (toFarEndStart_ == toFarEnd_.size()) {
        toFarEnd_.clear();
        toFarEndStart_ = 0;
    }
}

} // namespace v92::lorvex
