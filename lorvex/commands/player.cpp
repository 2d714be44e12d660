/*
 * Plays a scenario's steps in order through one LineClient. Before each step it waits through
 * hooks.waitUntil until that step's time, and it prints each outcome through hooks.print, prefixed
 * with the time.
 */
#include "player.h"

#include "status_text.h"

#include <cstdio>

namespace v92::lorvex {

int playScenario(LineClient &client, const Scenario &scenario, const PlayHooks &hooks)
{
    // Becomes 1 once a step is refused. A step that cannot be sent ends the play at once with 1,
    // and a step the service finds malformed ends it with 2.
    int worst = 0;
    for (const ScenarioStep &step : scenario.steps) {
        hooks.waitUntil(step.at);
        char stamp[32];
        // Seven columns with two decimals: a step at 3.5 s prints as "[   3.50] ".
        std::snprintf(stamp, sizeof stamp, "[%7.2f] ", step.at);
        std::string error;
        if (step.command.kind == Command::Kind::Status) {
            const auto s = client.status(error);
            if (!s) {
                hooks.print(stamp + std::string("status -> ") + error);
                return 1;
            }
            hooks.print(stamp + std::string("status\n") + formatStatus(*s));
            continue;
        }
        const auto r = client.send(step.command.line, error);
        if (!r) {
            hooks.print(stamp + step.command.text + " -> " + error);
            return 1;
        }
        switch (r->status) {
        case proto::LineStatus::Done:
            hooks.print(stamp + step.command.text + " -> " + r->message);
            break;
        case proto::LineStatus::Refused:
            hooks.print(stamp + step.command.text + " -> refused: " + r->message);
            worst = 1;
            break;
        case proto::LineStatus::BadRequest:
            hooks.print(stamp + step.command.text + " -> bad request: " + r->message);
            return 2;
        }
    }
    return worst;
}

} // namespace v92::lorvex
