// libFuzzer target: the scenario reader, which takes files from anywhere. Every step it
// accepts must be a command the service would take as it is.
#include "codec.h"
#include "scenario.h"

#include <cstdlib>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
    std::string error;
    const auto scenario = v92::lorvex::parseScenario(in, "fuzz", error);
    if (!scenario)
        return 0;
    double last = 0;
    for (const auto &step : scenario->steps) {
        if (step.at < last)
            std::abort();
        last = step.at;
        const auto &line = step.command.line;
        if (v92::lorvex::proto::getText(line.text).size() > v92::lorvex::proto::kMaxTextBytes)
            std::abort();
    }
    return 0;
}
