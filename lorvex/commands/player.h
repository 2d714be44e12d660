// Plays a scenario through the line channel, step by step, as `lorvexctl play` does.
#pragma once

#include "line_client.h"
#include "scenario.h"

#include <functional>
#include <string>

namespace v92::lorvex {

struct PlayHooks {
    std::function<void(double seconds)> waitUntil;  // returns once the step's time has come
    std::function<void(const std::string &)> print; // one step's outcome, or a status report
};

// Returns lorvexctl's exit status: 0 every step done, 1 a step refused or the service
// lost (the rest still played while it answers), 2 a step the service found malformed.
int playScenario(LineClient &client, const Scenario &scenario, const PlayHooks &hooks);

} // namespace v92::lorvex
