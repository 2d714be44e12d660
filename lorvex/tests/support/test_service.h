// A modem service of a test's own, as the service's tests and the programs' end-to-end tests
// start it: a private folder (0700) holding lorvexd's socket, its registry store and its log,
// with LORVEX_SOCKET and V92_REGISTRY pointing there while it lives; lorvexd on that socket,
// its line played with lorvexctl; for a real modem's back end, our AT modem emulator
// (lorvexemu) on a pseudo-terminal in the folder, fed commands on its standard input. What it
// started is stopped, and the folder removed, when it goes.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

namespace v92::lorvex::proc {

class TestService {
public:
    // Waits until the condition holds, or gives up (false): proc::waitUntil by default; a
    // program's test passes one that keeps its window thread running meanwhile.
    using Wait = std::function<bool(const std::function<bool()> &condition)>;

    // The folder is made under the temporary folder, named `prefix`-XXXXXX.
    explicit TestService(const std::string &prefix, Wait wait = {});
    ~TestService();
    TestService(const TestService &) = delete;
    TestService &operator=(const TestService &) = delete;

    const std::string &dir() const { return dir_; }
    const std::string &socket() const { return socket_; }
    const std::string &store() const { return store_; }
    std::string file(const std::string &name) const { return dir_ + "/" + name; }

    // lorvexd on the socket with `options`, its log in lorvexd.log; waits until it answers
    // lorvexctl, unless told not to. False when it did not start or answer.
    bool startService(const std::vector<std::string> &options = {}, bool waitForAnswer = true);
    // Ends lorvexd with `signal` (continued first: a test may have stopped it) and waits for it.
    void stopService(int signal = SIGTERM);
    pid_t service() const { return service_; }
    // lorvexd's log so far.
    std::string log() const;

    // lorvexemu with `options` on a pseudo-terminal linked at modem, publishing its lines in
    // lines and what it received in transcript; waits for the link. False when it did not start.
    bool startEmulator(const std::vector<std::string> &options = {});
    // lorvexd's options for the emulator's modem.
    std::vector<std::string> onTheEmulator() const;
    // One command line for the emulator (as its script has them).
    bool emulator(const std::string &command);
    // The commands the emulator received, in order.
    std::vector<std::string> received() const;
    bool received(const std::string &command) const;

    // lorvexctl with `args` on the service's socket: its exit status (-1 when it could not run);
    // what it wrote goes to `said` when given.
    int line(std::vector<std::string> args, std::string *said = nullptr) const;

    // lorvexd's log and the emulator's transcript, for a failure's message.
    std::string story() const;

private:
    bool waitFor(const std::function<bool()> &condition) const;

    Wait wait_;
    std::string dir_, socket_, store_;
    pid_t service_ = -1;
    pid_t emulator_ = -1;
    int emulatorInput_ = -1;
};

} // namespace v92::lorvex::proc
