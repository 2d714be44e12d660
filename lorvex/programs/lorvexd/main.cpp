// lorvexd: the simulated modem service.
#include "async_log.h"
#include "at_modem.h"
#include "data_port.h"
#include "paths.h"
#include "profile_store.h"
#include "scenario.h"
#include "scenario_files.h"
#include "server.h"
#include "socket_activation.h"
#include "version.h"

#include <registry.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace {

// Set just before the signal handlers are installed and cleared once run() returns, so onSignal
// finds it null outside that span.
v92::lorvex::Server *g_server = nullptr;

// Installed for SIGINT and SIGTERM; it asks the running server to stop.
void onSignal(int)
{
    if (g_server)
        g_server->stop();
}

const char *kUsage = "usage: lorvexd [OPTIONS]\n"
                     "  --socket PATH            listen here (default: $LORVEX_SOCKET, else\n"
                     "                           $XDG_RUNTIME_DIR/lorvex/modem.sock, else /tmp/lorvex-UID/modem.sock)\n"
                     "                           or, started by the service manager (lorvexd.socket), on the\n"
                     "                           socket it hands over\n"
                     "  --time-scale X           scale every duration by X (0.1 runs ten times faster); default 1\n"
                     "  --scenario FILE|NAME     play a scenario from the start: a file, or an installed one by name\n"
                     "  --instance NNNN          registry instance of the modem key (default 0000)\n"
                     "  --access-code-file FILE  the privileged access code, first line of FILE (default Wren53)\n"
                     "  --seed N                 the same simulated line every run\n"
                     "  --max-clients N          connections at once (default 4096, or what the descriptor\n"
                     "                           limit allows); more are refused with a message\n"
                     "  --data-port PATH         offer the modem to a dialer (pppd, wvdial, minicom) at PATH,\n"
                     "                           a link to a pseudo-terminal (default:\n"
                     "                           $XDG_RUNTIME_DIR/v92desk/modem, else /tmp/v92desk-UID/modem)\n"
                     "  --no-data-port           offer no data port\n"
                     "  --lock-dir DIR           where serial lock files go: the modem's port's, and the data\n"
                     "                           port's in the name of a dialer who took none (default /run/lock)\n"
                     "  --quiet                  log nothing\n"
                     "  --version                say which lorvexd this is\n"
                     "A real V.92 modem instead of the simulated one (man lorvexd tells more):\n"
                     "  --device PATH            the modem's serial port, such as /dev/ttyACM0 or /dev/ttyS0\n"
                     "  --baud N                 line speed (default 115200)\n"
                     "  --frame 8N1|7E1|...      data bits, parity, stop bits (default 8N1)\n"
                     "  --flow rtscts|xonxoff|none   flow control (default rtscts)\n"
                     "  --init STRING            sent after our own set-up, for what a maker does differently\n"
                     "  --number NUMBER          dialled by 'lorvexctl dial' when it names none\n"
                     "  --guard-time MS          the escape's guard time, as the modem's S12 has it (default 1000)\n"
                     "  --decision-time S        seconds to decide about a waiting call (default 20)\n"
                     "  --modem-lines FILE       ring indicator and carrier from FILE (an emulated modem on a\n"
                     "                           pseudo-terminal, which has no such lines)\n"
                     "  --no-carrier-line        the modem or its cable has no carrier line (DCD): read the end\n"
                     "                           of a call from NO CARRIER in the data (which the data can fake)\n"
                     "The quick-connect profile goes to the registry store ($V92_REGISTRY, else\n"
                     "$XDG_DATA_HOME/v92desk/registry.sqlite).\n";

// Prints the reason and a pointer to --help, and returns 2, the exit status for a bad command
// line, so main can return usage(...) directly.
int usage(const std::string &why)
{
    std::fprintf(stderr, "lorvexd: %s\nsee lorvexd --help\n", why.c_str());
    return 2;
}

// Only the first line of the file is the code. An unreadable or empty file fails at getline. A
// trailing CR from a file with CRLF line ends is dropped before the checks. Every byte must be
// above 0x20 and not 0x7f, so "abc def" is refused for its space.
bool readAccessCode(const std::string &path, std::string &code, std::string &error)
{
    std::ifstream in(path);
    if (!in || !std::getline(in, code)) {
        error = "cannot read the access code file " + path;
        return false;
    }
    if (!code.empty() && code.back() == '\r')
        code.pop_back();
    if (code.empty() || code.size() > 63) {
        error = "the access code must be 1 to 63 characters";
        return false;
    }
    for (char c : code)
        if (static_cast<unsigned char>(c) < 0x21 || c == 0x7f) {
            error = "the access code must be printable, without blanks";
            return false;
        }
    return true;
}

} // namespace

// Options are read left to right, and the first bad one ends the program with status 2. For
// options that set the same thing, the later one wins, so --no-data-port after --data-port turns
// the port off. After that come the checks between options, the socket, the log, the descriptor
// limit, the store and the server, and last the signal handlers.
int main(int argc, char **argv)
{
    v92::lorvex::ServerOptions options;
    std::string socketPath, instance = "0000";
    bool quiet = false;
    // Keeps an explicit --max-clients from being lowered to fit the descriptor limit.
    bool maxClientsGiven = false;
    // Created by the first real-modem option; whether it exists is what chooses AtModem over the
    // simulated modem.
    std::optional<v92::lorvex::AtSettings> at;
    // Remembered only so they can be refused together with a real modem.
    bool timeScaleGiven = false, seedGiven = false;
    // Unset means the default path; an empty string, from --no-data-port, means none.
    std::optional<std::string> dataPort;
    auto atSettings = [&]() -> v92::lorvex::AtSettings & {
        if (!at)
            at.emplace();
        return *at;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the option's value, or returns false when there is none; an
        // empty value is accepted, so options that need text also test v.empty().
        auto value = [&](std::string &out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--version") {
            std::fputs(v92::VersionText("lorvexd").c_str(), stdout);
            return 0;
        } else if (arg == "--quiet") {
            quiet = true;
        } else if (arg == "--data-port") {
            // A trailing '/' is refused because the path names the link itself, not a folder.
            if (!value(v) || v.empty() || v.back() == '/')
                return usage("--data-port needs a path for the link, such as /run/user/1000/v92desk/modem");
            dataPort = v;
        } else if (arg == "--no-data-port") {
            dataPort = std::string();
        } else if (arg == "--socket") {
            if (!value(socketPath) || socketPath.empty())
                return usage("--socket needs a path");
        } else if (arg == "--time-scale") {
            // The comma expression stores the number and then tests for leftover text. An empty
            // value parses as 0 and fails the range, "abc" leaves *end on 'a', and the !(…) form
            // also refuses NaN.
            char *end = nullptr;
            if (!value(v) || (options.timeScale = std::strtod(v.c_str(), &end), *end) ||
                !(options.timeScale >= 0.001 && options.timeScale <= 100))
                return usage("--time-scale needs a number from 0.001 to 100");
            timeScaleGiven = true;
        } else if (arg == "--scenario") {
            if (!value(v))
                return usage("--scenario needs a file");
            std::string error;
            // findScenario is given both the argument and the installed folder, so a name or a
            // file path both work; an empty result carries the reason in error.
            options.scenario =
                v92::lorvex::loadScenario(v92::lorvex::findScenario(v, v92::lorvex::installedScenarioFolder()), error);
            if (!options.scenario) {
                std::fprintf(stderr, "lorvexd: %s\n", error.c_str());
                return 2;
            }
        } else if (arg == "--instance") {
            if (!value(instance) || !v92::lorvex::RegistryProfileStore::validInstance(instance))
                return usage("--instance needs four digits, such as 0000 or 0001");
        } else if (arg == "--access-code-file") {
            std::string error;
            if (!value(v))
                return usage("--access-code-file needs a file");
            if (!readAccessCode(v, options.accessCode, error)) {
                std::fprintf(stderr, "lorvexd: %s\n", error.c_str());
                return 2;
            }
        } else if (arg == "--max-clients") {
            char *end = nullptr;
            // Only digits get this far, so a sign never reaches strtoull; "0" is refused, and a
            // value too long for strtoull saturates and fails the 1000000 bound.
            if (!value(v) || v.empty() || v.find_first_not_of("0123456789") != std::string::npos ||
                (options.maxClients = std::strtoull(v.c_str(), &end, 10), *end) || options.maxClients == 0 ||
                options.maxClients > 1000000)
                return usage("--max-clients needs a whole number from 1 to 1000000");
            maxClientsGiven = true;
        } else if (arg == "--seed") {
            // 0 is refused as a seed.
            char *end = nullptr;
            // strtoull would take "-3" as a huge number: only digits are a seed.
            if (!value(v) || v.empty() || v.find_first_not_of("0123456789") != std::string::npos ||
                (options.seed = std::strtoull(v.c_str(), &end, 10), *end) || options.seed == 0)
                return usage("--seed needs a positive whole number");
            seedGiven = true;
        } else if (arg == "--device") {
            if (!value(v) || v.empty())
                return usage("--device needs the modem's serial port");
            atSettings().device = v;
        } else if (arg == "--baud" || arg == "--frame" || arg == "--flow") {
            if (!value(v))
                return usage(arg + " needs a value");
            auto &line = atSettings().line;
            // The three parsers write into the same line settings and return an empty string on
            // success, otherwise the reason given to usage.
            const std::string why = arg == "--baud" ? v92::lorvex::parseBaud(v, line)
                : arg == "--frame"                  ? v92::lorvex::parseFrame(v, line)
                                                    : v92::lorvex::parseFlow(v, line);
            if (!why.empty())
                return usage(why);
        } else if (arg == "--init") {
            // Blank, over-long or multi-line values are refused before initRefusal checks the
            // commands themselves.
            if (!value(v) || v.empty() || v.size() > 200 || v.find_first_of("\r\n") != std::string::npos)
                return usage("--init needs one line of AT commands (at most 200 characters)");
            if (const std::string why = v92::lorvex::initRefusal(v); !why.empty())
                return usage("--init: " + why);
            atSettings().init = v;
        } else if (arg == "--number") {
            std::string dialString;
            if (!value(v))
                return usage("--number needs a number to dial");
            // The converted dialString is not kept; the number is stored as it was typed.
            if (const std::string why = v92::lorvex::checkDialNumber(v, dialString); !why.empty())
                return usage("--number: " + why);
            atSettings().number = v;
        } else if (arg == "--guard-time" || arg == "--decision-time") {
            char *end = nullptr;
            // end stays null when the value is missing or empty, which fails the test below; "abc"
            // leaves *end non-zero. --guard-time 1500 stores 1500 ms, and --decision-time 20
            // stores 20000 ms.
            const long n = value(v) && !v.empty() ? std::strtol(v.c_str(), &end, 10) : -1;
            const bool guard = arg == "--guard-time";
            if (!end || *end || n < (guard ? 20 : 1) || n > (guard ? 5100 : 600))
                return usage(guard ? "--guard-time needs milliseconds from 20 to 5100"
                                   : "--decision-time needs seconds from 1 to 600");
            if (guard)
                atSettings().timing.guard = n;
            else
                atSettings().timing.decision = n * 1000;
        } else if (arg == "--lock-dir") {
            if (!value(v) || v.empty())
                return usage("--lock-dir needs a folder");
            options.lockDir = v;
        } else if (arg == "--no-carrier-line") {
            atSettings().noCarrierLine = true;
        } else if (arg == "--modem-lines") {
            if (!value(v) || v.empty())
                return usage("--modem-lines needs a file");
            atSettings().linesFile = v;
        } else {
            return usage("unknown option " + arg);
        }
    }
    // Copied after the loop so --lock-dir may come before or after the real-modem options.
    if (at)
        at->lockDir = options.lockDir;
    // Any real-modem option without --device is refused.
    if (at && at->device.empty())
        return usage("the settings of a real modem need --device PATH");
    if (at && (timeScaleGiven || seedGiven))
        return usage("--time-scale and --seed are for the simulated modem; a real one runs in real time");
    if (at) {
        // The factory holds its own copy of the settings and leaves the profile keeper unused.
        options.makeModem = [settings = *at](v92::lorvex::ProfileKeeper &, v92::lorvex::ModemBackend::EventFn emit,
                                v92::lorvex::ModemBackend::LogFn log) {
            return std::make_unique<v92::lorvex::AtModem>(settings, std::move(emit), std::move(log));
        };
    }
    // Started by the service manager on a program's first connection: its socket is ours.
    if (std::string error; !v92::lorvex::takeHandedSocket(socketPath, options.listenFd, error)) {
        std::fprintf(stderr, "lorvexd: %s\n", error.c_str());
        return 1;
    }
    // When no socket was handed over and --socket was not given, the default location is used; an
    // empty path there means none could be found, and p.error says why.
    if (socketPath.empty()) {
        const v92::lorvex::SocketPath p = v92::lorvex::socketPath(true);
        if (p.path.empty()) {
            std::fprintf(stderr, "lorvexd: %s\n", p.error.c_str());
            return 1;
        }
        socketPath = p.path;
    }
    options.socketPath = socketPath;
    options.dataPortPath = dataPort ? *dataPort : v92::lorvex::defaultDataPortPath();
    // With a real modem the data port's guard time follows --guard-time; otherwise options keeps
    // its own default.
    if (at)
        options.dataGuardMs = at->timing.guard;
    // Whoever reads stderr may be slow or gone: the log never holds up the modem.
    std::unique_ptr<v92::lorvex::AsyncLog> log;
    if (!quiet) {
        // The lambda captures the pointer by reference; log is declared before server, so it is
        // destroyed after it. Each line is prefixed "lorvexd ". With --quiet, options.log is left
        // unset.
        log = std::make_unique<v92::lorvex::AsyncLog>(STDERR_FILENO);
        options.log = [&log](const std::string &line) { log->write("lorvexd " + line); };
    }
    // Every client is a descriptor: take what the system allows, and keep some for ourselves.
    rlimit files{};
    // Raises the soft limit to the hard one and reads it back, because setrlimit may refuse. A
    // limit of 1024 caps maxClients at 992. Nothing changes when --max-clients was given, the
    // limit is unlimited, or it is 64 or less.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
        getrlimit(RLIMIT_NOFILE, &files);
        if (!maxClientsGiven && files.rlim_cur != RLIM_INFINITY && files.rlim_cur > 64)
            options.maxClients = std::min<size_t>(options.maxClients, files.rlim_cur - 32);
    }
    // The store is used from a thread of its own; a lock held by another program is waited
    // for a second at most at a time.
    v92::registry::SetBusyTimeout(1000);

    // store is declared before server, which keeps a reference to it, so it outlives the server.
    v92::lorvex::RegistryProfileStore store(instance);
    v92::lorvex::Server server(std::move(options), store);
    std::string error;
    // Fails before any handler is installed, so a signal at that point still has its default
    // effect.
    if (!server.start(error)) {
        std::fprintf(stderr, "lorvexd: %s\n", error.c_str());
        return 1;
    }
    g_server = &server;
    // With SIGPIPE ignored, writing to a client that has gone returns an error instead of ending
    // the program.
    std::signal(SIGPIPE, SIG_IGN);
    // sa_flags stays zero, so no SA_RESTART is set.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // Blocks until stop() is called from onSignal.
    server.run();
    g_server = nullptr;
    return 0;
}
