// A relay between the programs and lorvexd, listening on a socket of its own: everything passes,
// and the service's answers are held back as a test asks (a slow service, or one answer late), as
// the program sees a service that is slow to answer. Each connection to the relay is one of its own
// to the service; the relay answers nothing itself.
#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace v92::lorvex::proc {

class AnswerRelay {
public:
    AnswerRelay(const std::string &listenPath, const std::string &servicePath);
    ~AnswerRelay();
    AnswerRelay(const AnswerRelay &) = delete;
    AnswerRelay &operator=(const AnswerRelay &) = delete;

    bool listening() const;
    // Every frame the service sends waits this long before it is passed on.
    void delayEveryAnswer(int ms);
    // The query answer (MonitorReply) after the next `skip` ones waits `ms` before it is passed on,
    // and what follows it on its connection waits behind it, as in any stream.
    void delayOneAnswer(int skip, int ms);
    // Whether an answer is held back now.
    bool holding() const;
    // Connections made to the service so far.
    int connections() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace v92::lorvex::proc
