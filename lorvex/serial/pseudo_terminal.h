// Pseudo-terminals, as the data port (a modem for dialers) and the emulator (a modem, and the far
// end of its call) make them.
#pragma once

#include <string>

namespace v92::lorvex {

// A new pseudo-terminal: its master (ours) close-on-exec, never our controlling terminal, and
// non-blocking when asked, and the name of its slave (/dev/pts/N). False with errno's text in
// `why`, nothing left open.
bool openPseudoTerminal(bool nonBlocking, int &master, std::string &slave, std::string &why);

// A pseudo-terminal whose slave side we hold open, raw (no echo, no line editing, eight bits a
// byte), while programs come and go there: the master never sees a hang-up between them. Both
// sides close with it.
class HeldPseudoTerminal {
public:
    HeldPseudoTerminal() = default;
    ~HeldPseudoTerminal();
    HeldPseudoTerminal(const HeldPseudoTerminal &) = delete;
    HeldPseudoTerminal &operator=(const HeldPseudoTerminal &) = delete;

    // False with why: "cannot open `what`: ..." or "cannot open <slave>: ...".
    bool open(bool nonBlocking, const std::string &what, std::string &why);

    int master() const { return master_; }
    int heldSlave() const { return slaveFd_; }
    const std::string &slave() const { return slave_; }

private:
    int master_ = -1;
    int slaveFd_ = -1;
    std::string slave_;
};

} // namespace v92::lorvex
