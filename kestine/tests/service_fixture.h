// The console beside a real lorvexd on a private socket and registry, its line played with
// lorvexctl: what the end-to-end tests share. The line runs ten times faster than a real one.
#pragma once

#include "processes.h"
#include "seams_fixture.h"

#include <signal.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class KestineWithService : public KestineSeams {
protected:
    void SetUp() override
    {
        KestineSeams::SetUp();
        socket = registryDir + "/modem.sock";
        ::setenv("LORVEX_SOCKET", socket.c_str(), 1);
        daemon = v92::lorvex::proc::spawn({LORVEXD_PATH, "--socket", socket, "--time-scale", "0.1", "--quiet"});
        ASSERT_GT(daemon, 0);
        // The socket's file is there a moment before the service listens: it has started once it answers.
        ASSERT_TRUE(v92::lorvex::proc::waitUntil([&] { return Line({"status"}) == 0; })) << "lorvexd did not start";
    }

    void TearDown() override
    {
        if (daemon > 0) {
            ::kill(daemon, SIGCONT); // a test may have stopped it
            v92::lorvex::proc::stopProcess(daemon, SIGTERM);
        }
        ::unsetenv("LORVEX_SOCKET");
        KestineSeams::TearDown();
    }

    int Line(std::vector<std::string> args)
    {
        args.insert(args.begin(), {LORVEXCTL_PATH, "--socket", socket});
        return v92::lorvex::proc::runToEnd(args);
    }

    // What lorvexctl says.
    std::string LineSays(std::vector<std::string> args)
    {
        const std::string output = registryDir + "/lorvexctl.out";
        std::filesystem::remove(output);
        args.insert(args.begin(), {LORVEXCTL_PATH, "--socket", socket});
        v92::lorvex::proc::runToEnd(args, output);
        return v92::lorvex::proc::readFile(output);
    }

    // Lets a tenth of a second of the console's time and of real time pass, so the line moves on
    // and the console sees it; until `done`, within the guard.
    bool Until(const std::function<bool()> &done)
    {
        for (int i = 0; i < 400; ++i) {
            if (done())
                return true;
            Tick(100);
            v92::platform::testing::pumpUntil([] { return false; }, 25);
        }
        return done();
    }

    std::string StateText() { return Text(PageItem(QuickConnectPage(), IDC_STATE_TEXT)); }

    std::string socket;
    pid_t daemon = -1;
};
