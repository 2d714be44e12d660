// The simulated telephone line: its spectrum, the line figures of a connection and how they
// drift, the live samples the modem delivers, and the quick-connect profile block.
#pragma once

#include "model_time.h"
#include "profile_block.h"

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace v92::lorvex {

// One figure of the line statistics, by its monitor code.
enum class Figure {
    LocalMse,
    LocalSnr,
    LocalRxPower,
    LocalRxRate,
    LocalTxRate,
    RemoteMse,
    RemoteSnr,
    RemoteRxPower,
    RemoteRxRate,
    RemoteTxRate
};
constexpr size_t kFigureCount = 10;
std::optional<Figure> figureForCode(uint32_t monitorCode);
bool figureIsRate(Figure f);

class LineModel {
public:
    explicit LineModel(uint64_t seed);

    // A new connection: picks the line's figures (as training would find them).
    void connect();

    // The figure's value at model time `t` (ms since connecting): a plausible drift around
    // what training found, unless pinned by pin().
    double figure(Figure f, Millis t) const;
    void pin(Figure f, double value) { pinned_[static_cast<size_t>(f)] = value; }
    void unpin(Figure f) { pinned_[static_cast<size_t>(f)].reset(); }

    // Received line samples (at most 200): the line's spectrum with fresh noise each call.
    std::vector<int32_t> liveSamples(size_t count);

    // A quick-connect profile block of this line, as a full training would store it.
    std::vector<uint8_t> profileBlock();

    // The expected power of frequency bin k (0..63) of a 128-point block, in dB.
    static double binLevelDb(int k);

private:
    std::vector<int32_t> synthesise(size_t count, double jitterDb);

    std::mt19937_64 rng_;
    std::array<double, kFigureCount> base_{};
    std::array<std::array<double, 3>, kFigureCount> phase_{};
    std::array<std::optional<double>, kFigureCount> pinned_{};
};

} // namespace v92::lorvex
