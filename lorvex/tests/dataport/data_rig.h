// lorvexd with its data port in a temporary folder, a dialer on the port (the test), and
// programs around it (lorvexctl remote-data, sz, rz, pppd) wired to descriptors of the
// test's choosing. Real processes and real time: every wait has a deadline and blocks on
// the event it waits for.
#pragma once

#include "line_client.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace v92::lorvex::datatest {

class DataRig {
public:
    DataRig();
    ~DataRig();
    DataRig(const DataRig &) = delete;
    DataRig &operator=(const DataRig &) = delete;

    // Starts lorvexd (the simulated modem, or `extra` such as --device) and waits for its
    // socket and data port; false with why.
    bool start(std::vector<std::string> extra, std::string &error);

    const std::string &dir() const { return dir_; }
    const std::string &port() const { return port_; }
    const std::string &socket() const { return socket_; }
    std::string serviceLog() const;
    // Whether the service's log says `text`: its log is written by a thread of its own, a
    // moment after what it tells, so this waits for it (a few seconds at most).
    bool logSays(const std::string &text) const;

    // A line command as lorvexctl takes it ("call-waiting --caller Ann"); its result text, or
    // "refused: ..." / "error: ...".
    std::string line(const std::string &words);
    std::optional<proto::StatusReply> status();
    bool waitStatus(const std::function<bool(const proto::StatusReply &)> &condition, int limitMs = 15000);

    // Opens the data port raw and non-blocking, as a dialer does; -1 with errno.
    int openDialer();
    // Reads from `fd` until `text` has come (true) or `limitMs` passed; what came is added
    // to `got`.
    static bool expect(int fd, const std::string &text, int limitMs, std::string &got);
    // Writes all of `bytes`, waiting on the descriptor when it is full.
    static bool writeAll(int fd, const std::string &bytes, int limitMs = 10000);
    // Reads exactly `n` bytes (or fewer when the deadline passes).
    static std::string readExactly(int fd, size_t n, int limitMs);
    // Whether the line of `fd` hung up (the far side closed) within `limitMs`; what came
    // before goes to `got`.
    static bool hungUp(int fd, int limitMs, std::string &got);

    // Starts a program with the given descriptors as its standard input and output (-1:
    // /dev/null; its errors go to programs.log in the rig's folder), in `cwd` when given.
    pid_t spawn(const std::vector<std::string> &args, int in, int out, const std::string &cwd = {});
    // Waits for a program started here to end; its exit status, or -1 after `limitMs` (it
    // is killed then).
    static int waitEnd(pid_t pid, int limitMs);

    // lorvexctl remote-data with pipes: what the test writes to `farIn` reaches the dialer,
    // what the dialer sends comes out of `farOut`.
    bool startFarEnd(const std::vector<std::string> &options, int &farIn, int &farOut);

    // A line for the remote's program on the emulator's far-end terminal at `terminal`: a
    // socket whose bytes a helper process copies to and from that terminal; -1 when it
    // cannot be made. The program must not have the terminal itself: a pseudo-terminal's
    // tcdrain does not wait for the other side to read, so a program that drains and then
    // flushes its line as it exits (lrzsz's sz does, after its last "OO") discards what it
    // wrote last, where a serial line would have sent it. A socket keeps it.
    int remoteLine(const std::string &terminal);

private:
    std::string dir_, socket_, port_;
    pid_t service_ = -1;
    std::vector<pid_t> started_;
    std::optional<LineClient> client_;
};

// The kernel offers PPP (a /dev/ppp that opens) and pppd is installed.
bool pppAvailable(std::string &why);

} // namespace v92::lorvex::datatest
