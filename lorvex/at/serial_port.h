// A serial port for a modem: opened the way serial programs on Linux share a port (a lock
// file LCK..NAME in the lock folder holding our process id, an exclusive flock on the
// device, and the tty's exclusive mode), configured raw with the user's line settings, and
// its modem-status lines (ring indicator, carrier detect) read when the port has them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace v92::lorvex {

struct LineSettings {
    unsigned baud = 115200;
    unsigned dataBits = 8; // 7 or 8
    char parity = 'N';     // N, E or O
    unsigned stopBits = 1; // 1 or 2
    enum class Flow { RtsCts, XonXoff, None } flow = Flow::RtsCts;
};

// Reads the settings as lorvexd takes them; an error text when they are not usable.
std::string parseBaud(const std::string &text, LineSettings &out);
std::string parseFrame(const std::string &text, LineSettings &out); // such as 8N1, 7E1
std::string parseFlow(const std::string &text, LineSettings &out);  // rtscts, xonxoff, none

// What the modem-status lines tell: how many times the ring indicator has pulsed since some
// moment (only differences count) and whether the carrier is detected.
struct ModemLines {
    uint32_t rings = 0;
    bool carrier = false;
};

// Where the lines are read from. A serial port reads its own; a pseudo-terminal has none,
// so a modem emulated on one publishes them in a file (see FileModemLines).
class ModemLinesSource {
public:
    virtual ~ModemLinesSource() = default;
    // Nothing when the lines cannot be read.
    virtual std::optional<ModemLines> lines() = 0;
};

// The lines as an emulator publishes them: a small file "ring N" / "carrier 0|1", replaced
// whole on every change.
class FileModemLines : public ModemLinesSource {
public:
    explicit FileModemLines(std::string path) : path_(std::move(path)) {}
    std::optional<ModemLines> lines() override;

private:
    std::string path_;
};

class SerialPort : public ModemLinesSource {
public:
    SerialPort() = default;
    ~SerialPort() override;
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    // Locks and opens `device` (a symbolic link such as /dev/serial/by-id/... is followed:
    // the lock is named after the device it leads to). Says what is wrong when it cannot.
    bool open(const std::string &device, const LineSettings &settings, const std::string &lockDir, std::string &error);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Non-blocking: bytes read (0 when none wait), or -1 when the port is gone.
    ssize_t read(char *buffer, size_t size);
    // Queues and sends what the port takes now; the rest goes with flush(). False when the
    // port is gone.
    bool write(const std::string &bytes);
    bool flush();
    bool pending() const { return !out_.empty(); }

    // The DTR circuit: a modem set with &D2 hangs up and returns to command mode when it
    // drops. Ports without modem-control lines ignore it.
    void setDtr(bool on);

    std::optional<ModemLines> lines() override;

    const std::string &lockPath() const { return lockPath_; }

private:
    bool takeLock(const std::string &device, const std::string &lockDir, std::string &error);
    void releaseLock();

    int fd_ = -1;
    std::string out_;
    std::string lockPath_; // ours while the port is open
    // Ports that count no ring pulses (TIOCGICOUNT) are sampled instead.
    bool sampledRing_ = false;
    bool lastRi_ = false;
    uint32_t sampledRings_ = 0;
};

} // namespace v92::lorvex
