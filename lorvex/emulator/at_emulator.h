// An AT modem of our own, for running and testing the AT back end without hardware. It
// answers as the public command references describe a V.92 modem: V.250 basic commands
// (E V Q X Z &F &C &D H O D S I), extended parameters (+MR +VCID #CID +PMH +PCW +PMHT +PQC
// +PIG +PSS), the modem-on-hold actions +PMHR and +PMHF, verbose or numeric result codes,
// the escape "+++" with its guard times, and the ring-indicator pulse of a waiting call in
// data mode. It has no clock and no port of its own: bytes come in through feed(), leave
// through the output function, and its owner tells it the time.
//
// The telephone line and the remote modem are played with control(), in words:
//   call-waiting [--caller TEXT] [--lines TEXT]
//                                      a second call arrives (ring indicator, caller id;
//                                      --lines: what the modem says of the caller instead,
//                                      lines split at \r\n)
//   ring [--caller TEXT] [--lines TEXT]
//                                      a call to the idle line: RING and its caller id
//   remote grant SECONDS|unlimited     the remote grants hold (a V.92 hold time)
//   remote refuse                      the remote refuses hold
//   remote no-moh                      the remote is a V.90 server: no modem-on-hold
//   remote hangup                      the remote drops the call
//   dial-result connect|busy|no-carrier|no-dialtone|no-answer
//   modem no-plus                      the modem knows no +P command (answers ERROR)
//   modem pmhr-error                   the modem answers ERROR to +PMHR
//   modem silent-after TEXT            the modem stops answering once a command holding
//                                      TEXT arrives (a modem that hangs mid-procedure)
//   modem numeric                      results in digits (V0), also after ATZ and AT&F (a
//                                      stored profile)
//   modem quiet                        no results at all (Q1), the same way
//   modem connect-ms MS                dialling takes this long from now on
//   modem say TEXT                     writes TEXT as a line of its own now, in whatever
//                                      mode (a stray result, garbage); \r \n \e \\ and \xHH
//                                      stand for those bytes
//   modem long-line BYTES              writes a line of BYTES letters
//   modem slow MS                      writes one byte every MS milliseconds from now on
//                                      (0: at once again)
//   modem no-dcd                       a cable without the carrier line: it never rises
//   modem caller-id-first              a waiting call's caller id comes before the escape's OK
//
// Its carrier line (DCD) is as &C sets it: always on (&C0, the factory setting here) or
// following the carrier (&C1). The caller id is presented as +VCID (or #CID) asks: 1 the
// formatted lines, 2 the whole message in hex.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace v92::lorvex::emu {

using Millis = int64_t;

struct EmulatorTiming {
    Millis connect = 500;     // ATD until CONNECT
    Millis retrain = 500;     // ATO after hold until CONNECT
    Millis remoteReply = 200; // +PMHR until the remote's answer
    Millis flash = 100;       // +PMHF: on-hook and back
};

class AtEmulator {
public:
    using Output = std::function<void(const std::string &bytes)>;
    using Note = std::function<void(const std::string &line)>;

    // `out` gets the bytes for the DTE; `note` a line for each command received ("ATD123",
    // "+++") and for what the line did, so a test can read what the DTE sent.
    AtEmulator(Output out, Note note, EmulatorTiming timing = {});

    void feed(const char *bytes, size_t n, Millis now);
    void advanceTo(Millis now);
    std::optional<Millis> nextDeadline() const;

    // Plays the line and the remote (words above). An error text, or empty when done.
    std::string control(const std::vector<std::string> &words);

    // The modem-status lines: ring-indicator pulses so far, and the carrier line (DCD).
    uint32_t rings() const { return rings_; }
    bool carrier() const { return carrier_; }
    bool dcd() const;
    bool inData() const { return mode_ == Mode::Data; }

    // The call's data: what the DTE sends in data mode goes to `fn` (the remote); what the
    // remote sends reaches the DTE while the call carries data (connected, in data mode,
    // not on hold).
    void onData(Output fn) { toRemote_ = std::move(fn); }
    bool carrying() const { return mode_ == Mode::Data && call_ == Call::Connected && !held_; }
    void fromRemote(const std::string &bytes)
    {
        if (carrying())
            send(bytes);
    }

private:
    enum class Mode { Command, Data, OnlineCommand };
    enum class Call { Idle, Dialling, Connected };

    void commandLine(const std::string &line);
    bool runCommands(const std::string &body); // false: ERROR already given
    bool extended(const std::string &name, const std::string &rest);
    void dial(const std::string &number);
    void result(const char *verbose, int numeric);
    void info(const std::string &text);
    void send(const std::string &bytes);
    void later(Millis after, std::function<void()> fn);
    void enterData();
    void hangUp();
    void setCarrier(bool on);
    void trickle();
    void dataByte(char c);
    void resetSettings();
    bool plusCommand(const std::string &name) const;
    // at_emulator_control.cpp
    static std::string unescaped(const std::string &text);
    std::string caller(const std::vector<std::string> &words, size_t from);
    std::vector<std::string> callerIdLines();

    // The hold times of a grant, seconds, for answers 1..13 (13: no limit).
    static constexpr int kGrantSeconds[] = {10, 20, 30, 40, 60, 120, 180, 240, 360, 480, 720, 960, -1};

    Output out_;
    Output toRemote_;
    Note note_;
    EmulatorTiming timing_;
    Millis now_ = 0;
    std::multimap<Millis, std::function<void()>> timers_;

    // Settings.
    bool echo_ = true;
    bool verbose_ = true;
    bool quiet_ = false;
    std::map<int, int> sregs_;
    int ampC_ = 0, ampD_ = 0;
    std::map<std::string, int> params_; // +MR, +VCID, #CID, +PMH, +PCW, +PMHT, +PQC, +PIG, +PSS

    // The modem as the script made it.
    bool knowsPlus_ = true;
    bool pmhrError_ = false;
    std::string silentAfter_;
    bool silent_ = false;
    std::string dialResult_ = "connect";
    bool noDcd_ = false;
    bool callerIdFirst_ = false;
    bool storedVerbose_ = true; // what ATZ and AT&F bring back
    bool storedQuiet_ = false;
    Millis slowMs_ = 0;   // a byte every slowMs_, or everything at once
    std::string slowOut_; // bytes waiting for their turn
    std::optional<Millis> trickleAt_;

    // The remote modem.
    int remoteGrant_ = 5; // +PMHR answer: 0 refused, 1..13 granted (5: one minute)
    bool remoteV92_ = true;

    // The call.
    Mode mode_ = Mode::Command;
    Call call_ = Call::Idle;
    std::string input_;
    std::string lastLine_;
    bool carrier_ = false;
    uint32_t rings_ = 0;
    bool held_ = false;    // the remote granted hold: the data call rests
    bool onVoice_ = false; // flashed over to the other call
    bool waiting_ = false; // a waiting call was signalled and not yet dealt with
    std::string callerName_, callerNumber_;
    std::vector<std::string> callerLines_; // what the modem says of the caller instead (--lines)
    uint64_t callId_ = 0;                  // timers of a call that ended do nothing

    // The escape in data mode.
    Millis lastByte_ = 0;
    int pluses_ = 0;
    std::optional<Millis> escapeAt_;
};

} // namespace v92::lorvex::emu
