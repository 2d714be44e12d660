// The data tests' common ground: a dialer on lorvexd's data port (on the simulated modem or
// on lorvexd --device with our AT modem emulator), and what they wait for.
#pragma once

#include "data_rig.h"

#include "lorvex_codes.h"
#include "processes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace v92::lorvex::datatest {

inline bool connected(const proto::StatusReply &s) { return s.connState == code::kConnected; }
inline bool idle(const proto::StatusReply &s) { return s.connState == code::kIdle; }
inline auto holdState(int32_t state)
{
    return [state](const proto::StatusReply &s) { return s.holdState == state; };
}

// What a remote (or a web page, a mail, a chat message inside PPP with its default async map)
// may hold that a modem also says.
inline const std::vector<std::string> &resultWordPayloads()
{
    static const std::vector<std::string> payloads = {
        "\r\nNO CARRIER\r\n",
        "\r\nOK\r\n",
        "\r\nRING\r\n",
        "\r\nCONNECT 48000\r\n",
        "\r\nERROR\r\n",
        "\r\nBUSY\r\n",
        "3\r",
        "\r\nDATE = 0321\r\nNMBR = 5550666\r\nNAME = Mallory\r\n",
        "8018010830333231313430350307353535303139390703416E6E2C\r\n",
        "\r\n+PMHR: 13\r\n",
        "\r\n+MCR: V90\r\n",
        "+++",
        "\r\n+++\r\nATH\r\n",
    };
    return payloads;
}

// A dialer on the data port with a data call it dialled itself.
struct Online {
    DataRig rig;
    int dialer = -1;
    std::string got;

    explicit Online(std::vector<std::string> extra = {"--time-scale", "0.02"})
    {
        std::string error;
        if (!rig.start(extra, error)) {
            ADD_FAILURE() << error;
            return;
        }
        dialer = rig.openDialer();
        EXPECT_GE(dialer, 0) << std::strerror(errno);
    }
    ~Online()
    {
        if (dialer >= 0)
            close(dialer);
    }
    bool dial() { return DataRig::writeAll(dialer, "ATD5550100\r") && DataRig::expect(dialer, "CONNECT", 15000, got); }
};

// lorvexemu on a pseudo-terminal at `dir`/device with the call's far end at `dir`/far,
// carried at a line's pace; its control lines go to `commands`, what it received and did to
// `dir`/emu.log.
inline void startEmulator(DataRig &emulatorRig, int &commands)
{
    const std::string dir = emulatorRig.dir();
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    const int transcript = ::open((dir + "/emu.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const pid_t emulator = emulatorRig.spawn({LORVEXEMU_PATH, "--lines", dir + "/lines", "--link", dir + "/device",
                                                 "--far-end", dir + "/far", "--line-rate", "200000"},
        pipeEnds[0], transcript);
    close(pipeEnds[0]);
    close(transcript);
    commands = pipeEnds[1];
    ASSERT_GT(emulator, 0);
    struct stat st {};
    ASSERT_TRUE(proc::waitUntil([&] { return lstat((dir + "/device").c_str(), &st) == 0; }));
}

inline std::vector<std::string> onTheEmulator(const std::string &dir)
{
    return {"--device", dir + "/device", "--modem-lines", dir + "/lines", "--lock-dir", dir, "--guard-time", "200",
        "--decision-time", "30"};
}

// A dialer on lorvexd --device with the emulator, the modem set up: `emulatorSetup` is played
// on the emulator first, `extra` added to lorvexd's options.
struct OnTheAtModem {
    DataRig emulatorRig; // only for its folder and its process handling
    int commands = -1;
    std::unique_ptr<Online> online;

    explicit OnTheAtModem(const std::vector<std::string> &emulatorSetup = {}, std::vector<std::string> extra = {})
    {
        startEmulator(emulatorRig, commands);
        if (commands < 0)
            return;
        for (const auto &words : emulatorSetup)
            emu(words);
        auto options = onTheEmulator(emulatorRig.dir());
        options.insert(options.end(), extra.begin(), extra.end());
        online = std::make_unique<Online>(options);
        EXPECT_TRUE(online->rig.logSays("modem: ready")) << online->rig.serviceLog();
    }
    ~OnTheAtModem()
    {
        online.reset();
        if (commands >= 0)
            close(commands);
    }
    bool ready() const { return online && online->dialer >= 0; }
    void emu(const std::string &words) { EXPECT_TRUE(DataRig::writeAll(commands, words + "\n")) << words; }
    // What the emulator received and did so far.
    std::string transcript() const { return proc::readFile(emulatorRig.dir() + "/emu.log"); }
    std::string far() const { return emulatorRig.dir() + "/far"; }
};

} // namespace v92::lorvex::datatest
