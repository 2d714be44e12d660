/*
 * Runs lorvexd in a temporary folder that holds its socket, data port and log, and drives it from
 * the test side. start waits until both paths exist and the log says "listening on", then connects
 * client_. line, status and waitStatus use client_, so they need a start that returned true. The
 * dialer helpers wait on poll against a deadline, and the copier of remoteLine moves bytes between
 * a terminal and a socket. Processes from spawn and remoteLine go into started_, so the destructor
 * can stop those still running before the service, then remove the folder.
 */
#include "data_rig.h"

#include "commands.h"
#include "processes.h"
#include "words.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace v92::lorvex::datatest {
namespace {

// Clamps at 0 because poll treats a negative timeout as waiting forever, so a passed deadline must
// make poll return at once.
int msLeft(std::chrono::steady_clock::time_point until)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

std::chrono::steady_clock::time_point deadline(int ms)
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

} // namespace

DataRig::DataRig()
{
    // mkdtemp fills the six X's in place and creates the folder; the socket, port and logs all
    // live inside it, so remove_all takes them together.
    char tmpl[] = "/tmp/lorvex-data-XXXXXX";
    dir_ = mkdtemp(tmpl);
    socket_ = dir_ + "/modem.sock";
    // The port path is a link to a terminal that can change between calls, which is why start
    // checks it with lstat rather than stat.
    port_ = dir_ + "/run/modem";
}

DataRig::~DataRig()
{
    // The client's connection is dropped before the service it talks to is stopped.
    client_.reset();
    // Signal 0 only probes whether the pid still exists, so programs that already ended are not
    // signalled again.
    for (pid_t p : started_)
        if (p > 0 && kill(p, 0) == 0)
            proc::stopProcess(p, SIGTERM);
    if (service_ > 0)
        proc::stopProcess(service_, SIGTERM);
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(dir_, ec);
}

bool DataRig::start(std::vector<std::string> extra, std::string &error)
{
    std::vector<std::string> args = {LORVEXD_PATH, "--socket", socket_, "--data-port", port_, "--lock-dir", dir_};
    args.insert(args.end(), extra.begin(), extra.end());
    service_ = proc::spawn(args, dir_ + "/lorvexd.log");
    if (service_ < 0) {
        error = "cannot start lorvexd";
        return false;
    }
    struct stat st {};
    // Up means all three at once within waitUntil's default limit: the socket exists, the port
    // link exists, and the log says "listening on".
    const bool up = proc::waitUntil([&] {
        return ::stat(socket_.c_str(), &st) == 0 && ::lstat(port_.c_str(), &st) == 0 &&
            serviceLog().find("listening on") != std::string::npos;
    });
    if (!up) {
        error = "lorvexd did not come up:\n" + serviceLog();
        return false;
    }
    // On a failed connect client_ is emptied again, so it is never left holding an unconnected
    // client.
    client_.emplace();
    if (!client_->connect(socket_, error)) {
        client_.reset();
        return false;
    }
    return true;
}

std::string DataRig::serviceLog() const { return proc::readFile(dir_ + "/lorvexd.log"); }

bool DataRig::logSays(const std::string &text) const
{
    return proc::waitUntil([&] { return serviceLog().find(text) != std::string::npos; });
}

// Each stage (shell-like splitting, command parsing, sending) turns its failure into "error: ...";
// a reply other than Done gets "refused: " before its message, so "call-waiting" yields "call
// waiting" when accepted.
std::string DataRig::line(const std::string &words)
{
    std::string error;
    const auto split = splitWords(words, error);
    if (!split)
        return "error: " + error;
    const ParsedCommand parsed = parseCommand(*split);
    if (!parsed.command)
        return "error: " + parsed.error;
    const auto r = client_->send(parsed.command->line, error);
    if (!r)
        return "error: " + error;
    return (r->status == proto::LineStatus::Done ? "" : "refused: ") + r->message;
}

std::optional<proto::StatusReply> DataRig::status()
{
    std::string error;
    return client_->status(error);
}

// A status call that fails counts as "not yet" rather than ending the wait.
bool DataRig::waitStatus(const std::function<bool(const proto::StatusReply &)> &condition, int limitMs)
{
    return proc::waitUntil(
        [&] {
            const auto s = status();
            return s && condition(*s);
        },
        std::chrono::milliseconds(limitMs));
}

int DataRig::openDialer()
{
    // O_NOCTTY keeps the port from becoming the test's controlling terminal; O_NONBLOCK makes the
    // read helpers see EAGAIN instead of blocking.
    const int fd = ::open(port_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios tio{};
    tcgetattr(fd, &tio);
    // Raw mode drops echo, line editing and CR/NL translation, so bytes cross as written; errors
    // of tcgetattr and tcsetattr are not checked.
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

bool DataRig::expect(int fd, const std::string &text, int limitMs, std::string &got)
{
    const auto until = deadline(limitMs);
    // `got` is checked before any poll, so text already gathered by an earlier call returns true
    // at once.
    while (got.find(text) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, msLeft(until)) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // EAGAIN after a poll wake-up just loops; end of file or any other error, EINTR included,
        // ends with false.
        if (n <= 0 && !(n < 0 && errno == EAGAIN))
            return false;
        if (n > 0)
            got.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

bool DataRig::writeAll(int fd, const std::string &bytes, int limitMs)
{
    const auto until = deadline(limitMs);
    size_t done = 0;
    while (done < bytes.size()) {
        // The write is tried first; poll for room is used only after a short or refused write, and
        // the deadline covers the whole string.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, msLeft(until)) <= 0)
            return false;
    }
    return true;
}

std::string DataRig::readExactly(int fd, size_t n, int limitMs)
{
    const auto until = deadline(limitMs);
    std::string got;
    while (got.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, msLeft(until)) <= 0)
            break;
        char buffer[16384];
        // Never asks for more than the bytes still owed, so anything beyond n stays unread for the
        // next reader.
        const ssize_t k = ::read(fd, buffer, std::min(sizeof buffer, n - got.size()));
        if (k == 0 || (k < 0 && errno != EAGAIN && errno != EINTR))
            break;
        if (k > 0)
            got.append(buffer, static_cast<size_t>(k));
    }
    return got;
}

bool DataRig::hungUp(int fd, int limitMs, std::string &got)
{
    const auto until = deadline(limitMs);
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // Bytes that arrive first are kept in `got`; only silence until the deadline gives false.
        if (poll(&p, 1, msLeft(until)) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            got.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EAGAIN)
            continue;
        return true; // the end of the line: 0, or EIO from a terminal whose master closed
    }
}

pid_t DataRig::spawn(const std::vector<std::string> &args, int in, int out, const std::string &cwd)
{
    proc::Streams streams;
    streams.in = in;
    streams.out = out;
    streams.errFile = dir_ + "/programs.log";
    streams.folder = cwd;
    const pid_t pid = proc::spawn(args, streams);
    // Recorded so the destructor can stop it if the test leaves it running.
    if (pid > 0)
        started_.push_back(pid);
    return pid;
}

int DataRig::waitEnd(pid_t pid, int limitMs)
{
    int status = 0;
    // On timeout the program is killed and reaped with a blocking waitpid so no zombie remains;
    // death by a signal also gives -1.
    if (!proc::waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::milliseconds(limitMs))) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool DataRig::startFarEnd(const std::vector<std::string> &options, int &farIn, int &farOut)
{
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        return false;
    std::vector<std::string> args = {LORVEXCTL_PATH, "--socket", socket_, "remote-data"};
    args.insert(args.end(), options.begin(), options.end());
    const pid_t pid = spawn(args, in[0], out[1]);
    // The parent closes the child's ends so that reading farOut sees end of file once the program
    // exits.
    close(in[0]);
    close(out[1]);
    farIn = in[1];
    farOut = out[0];
    // The test's ends are non-blocking because the rig's helpers wait with poll and treat EAGAIN
    // as "not yet".
    fcntl(farOut, F_SETFL, fcntl(farOut, F_GETFL) | O_NONBLOCK);
    fcntl(farIn, F_SETFL, fcntl(farIn, F_GETFL) | O_NONBLOCK);
    if (pid < 0)
        return false;
    // Attached once the service says so.
    return logSays("far end of the line is attached");
}

int DataRig::remoteLine(const std::string &terminal)
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return -1;
    const int line = ::open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    // With no terminal nothing is forked and pid is -1, so the code below closes the pair and
    // returns -1.
    const pid_t pid = line < 0 ? -1 : fork();
    if (pid == 0) {
        // The copier: only system calls from here on (the test runs threads). It ends once
        // the program's end is closed and all it wrote is on the terminal, which it leaves
        // without flushing; the rig ends it otherwise.
        close(pair[0]);
        const int prog = pair[1];
        // Nothing else of the test's stays open here: a dialer's terminal kept by the copier
        // would never see its dialer leave.
        const unsigned low = static_cast<unsigned>(std::min(prog, line)),
                       high = static_cast<unsigned>(std::max(prog, line));
        syscall(SYS_close_range, 3u, low - 1, 0u);
        syscall(SYS_close_range, low + 1, high - 1, 0u);
        syscall(SYS_close_range, high + 1, ~0u, 0u);
        // Non-blocking so a read that finds nothing returns EAGAIN instead of stalling the loop.
        fcntl(prog, F_SETFL, fcntl(prog, F_GETFL) | O_NONBLOCK);
        char toLine[16384], toProg[16384];
        size_t lineLen = 0, progLen = 0;
        bool progOpen = true;
        // Each direction has one buffer, and a side is read only when its buffer is empty, so a
        // slow reader holds back its writer instead of growing memory.
        while (progOpen || lineLen > 0) {
            // A descriptor of -1 is ignored by poll: prog is left out once closed, or while toLine
            // is full and nothing waits to go to it.
            pollfd fds[2] = {
                {progOpen && (lineLen == 0 || progLen > 0) ? prog : -1,
                    static_cast<short>((progOpen && lineLen == 0 ? POLLIN : 0) | (progLen ? POLLOUT : 0)), 0},
                {line, static_cast<short>((lineLen ? POLLOUT : 0) | (progLen == 0 ? POLLIN : 0)), 0}};
            if (poll(fds, 2, 120000) <= 0)
                _exit(1); // nothing moved for two minutes: the test is long over
            if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))
                _exit(1); // the emulator is gone: nothing more is carried
            // POLLHUP and POLLERR also lead to a read, so the program's end of file or error is
            // seen and ends progOpen.
            if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && progOpen && lineLen == 0) {
                const ssize_t n = ::read(prog, toLine, sizeof toLine);
                if (n > 0)
                    lineLen = static_cast<size_t>(n);
                else if (n == 0 || errno != EAGAIN)
                    progOpen = false;
            }
            if (lineLen > 0) {
                // A partial write moves the rest to the front: 100 bytes with 60 written leaves 40
                // at toLine's start for the next round.
                const ssize_t n = ::write(line, toLine, lineLen);
                if (n > 0) {
                    lineLen -= static_cast<size_t>(n);
                    memmove(toLine, toLine + n, lineLen);
                }
            }
            if (progLen == 0 && (fds[1].revents & POLLIN)) {
                const ssize_t n = ::read(line, toProg, sizeof toProg);
                if (n > 0)
                    progLen = static_cast<size_t>(n);
            }
            if (progLen > 0) {
                // MSG_NOSIGNAL turns a vanished reader into EPIPE instead of a SIGPIPE that would
                // end the copier.
                const ssize_t n = ::send(prog, toProg, progLen, MSG_NOSIGNAL);
                if (n > 0) {
                    progLen -= static_cast<size_t>(n);
                    memmove(toProg, toProg + n, progLen);
                } else if (n < 0 && errno != EAGAIN) {
                    progLen = 0; // the program is gone: what the line sends it goes nowhere
                }
            }
        }
        _exit(0);
    }
    // The parent closes its copies of the terminal and of the child's end, leaving the terminal to
    // the copier alone.
    if (line >= 0)
        close(line);
    close(pair[1]);
    if (pid < 0) {
        close(pair[0]);
        return -1;
    }
    started_.push_back(pid);
    return pair[0];
}

bool pppAvailable(std::string &why)
{
    // /dev/ppp must open read-write; then pppd must be executable in either place, and `why` names
    // the first check that failed.
    const int fd = ::open("/dev/ppp", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        why = "the kernel offers no PPP here (/dev/ppp: " + std::string(std::strerror(errno)) + ")";
        return false;
    }
    close(fd);
    for (const char *p : {"/usr/sbin/pppd", "/sbin/pppd"})
        if (access(p, X_OK) == 0)
            return true;
    why = "pppd is not installed";
    return false;
}

} // namespace v92::lorvex::datatest
