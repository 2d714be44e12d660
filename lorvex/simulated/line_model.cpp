#include "line_model.h"

#include "line_model_synthesis.h"
#include "profile_block.h"

#include "lorvex_codes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace v92::lorvex {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Rates a V.92 connection settles on (PCM downstream and upstream run in steps of 8000/6 bps).
constexpr int32_t kDownRates[] = {28000, 29333, 30666, 32000, 33333, 34666, 36000, 37333, 38666, 40000, 41333, 42666,
    44000, 45333, 46666, 48000, 49333, 50666, 52000, 53333};
constexpr int32_t kUpRates[] = {24000, 25333, 26666, 28000, 29333, 30666, 32000, 33333, 34666, 36000, 37333, 38666,
    40000, 41333, 42666, 44000, 45333, 46666, 48000};

template <size_t N> int32_t rateFor(const int32_t (&table)[N], double snr, double snrLow, double perStep)
{
    const double steps = std::floor((snr - snrLow) / perStep);
    const auto i = static_cast<size_t>(std::clamp(steps, 0.0, static_cast<double>(N - 1)));
    return table[i];
}

} // namespace

std::optional<Figure> figureForCode(uint32_t monitorCode)
{
    const bool remote = monitorCode >= code::kMonRemoteOffset;
    const uint32_t local = remote ? monitorCode - code::kMonRemoteOffset : monitorCode;
    int index;
    switch (local) {
    case code::kMonMse:
        index = 0;
        break;
    case code::kMonSnr:
        index = 1;
        break;
    case code::kMonRxPower:
        index = 2;
        break;
    case code::kMonRxRate:
        index = 3;
        break;
    case code::kMonTxRate:
        index = 4;
        break;
    default:
        return std::nullopt;
    }
    return static_cast<Figure>(index + (remote ? 5 : 0));
}

bool figureIsRate(Figure f)
{
    return f == Figure::LocalRxRate || f == Figure::LocalTxRate || f == Figure::RemoteRxRate ||
        f == Figure::RemoteTxRate;
}

LineModel::LineModel(uint64_t seed) : rng_(seed) { connect(); }

void LineModel::connect()
{
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double localSnr = 34.0 + 8.0 * u(rng_);  // dB: a good analogue loop
    const double remoteSnr = 36.0 + 8.0 * u(rng_); // the server side sits on a digital trunk
    const double localPower = -24.0 + 10.0 * u(rng_);
    const double remotePower = -20.0 + 8.0 * u(rng_);
    auto set = [&](Figure f, double v) { base_[static_cast<size_t>(f)] = v; };
    set(Figure::LocalSnr, localSnr);
    set(Figure::LocalMse, -(localSnr - 0.6)); // equaliser error below the signal
    set(Figure::LocalRxPower, localPower);
    set(Figure::RemoteSnr, remoteSnr);
    set(Figure::RemoteMse, -(remoteSnr - 0.6));
    set(Figure::RemoteRxPower, remotePower);
    // We receive the PCM downstream and send the V.92 upstream; the remote the reverse.
    const int32_t down = rateFor(kDownRates, localSnr, 30.0, 0.6);
    const int32_t up = rateFor(kUpRates, remoteSnr, 30.0, 0.8);
    set(Figure::LocalRxRate, down);
    set(Figure::LocalTxRate, up);
    set(Figure::RemoteRxRate, up);
    set(Figure::RemoteTxRate, down);
    for (auto &p : phase_)
        for (auto &v : p)
            v = 2 * kPi * u(rng_);
}

double LineModel::figure(Figure f, Millis t) const
{
    const auto i = static_cast<size_t>(f);
    if (pinned_[i])
        return *pinned_[i];
    if (figureIsRate(f))
        return base_[i]; // a connection keeps its rates until it retrains
    // Slow wander plus a little fast jitter, as line noise and equaliser tracking give.
    const double s = static_cast<double>(t) / 1000.0;
    const auto &ph = phase_[i];
    double drift = 0.6 * std::sin(2 * kPi * s / 47.0 + ph[0]) + 0.3 * std::sin(2 * kPi * s / 13.0 + ph[1]) +
        0.15 * std::sin(2 * kPi * s / 3.7 + ph[2]);
    if (f == Figure::LocalMse || f == Figure::RemoteMse)
        drift = -drift; // the error rises as the SNR falls
    return base_[i] + drift;
}

double LineModel::binLevelDb(int k)
{
    // Bins are 125 Hz wide. The voice band (300..3400 Hz, bins 3..27) carries the signal,
    // falling a little with frequency as loop loss does; outside it the level rolls off to
    // the noise floor.
    constexpr double kFloor = 148.0;
    constexpr double kBand = 182.0;
    if (k >= 3 && k <= 27)
        return kBand - 0.25 * (k - 3);
    const double distance = k < 3 ? 3 - k : k - 27;
    return std::max(kFloor, kBand - 6.0 - 7.0 * distance);
}

std::vector<int32_t> LineModel::synthesise(size_t count, double jitterDb)
{
    // Built from its spectrum: each bin k of the 128-point block gets magnitude M_k and a
    // random phase, so that the unnormalised transform of the samples gives back |X_k| = M_k.
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> jitter(0.0, jitterDb);
    std::array<double, kBins> amp{};
    std::array<double, kBins> phase{};
    for (int k = 0; k < static_cast<int>(kBins); ++k) {
        const double db = binLevelDb(k) + (jitterDb > 0 ? jitter(rng_) : 0.0);
        const double magnitude = std::pow(10.0, db / 20.0);
        amp[static_cast<size_t>(k)] = (k == 0 ? 1.0 : 2.0) * magnitude / 128.0;
        phase[static_cast<size_t>(k)] = k == 0 ? 0.0 : 2 * kPi * u(rng_);
    }
    std::vector<int32_t> out(count);
    const size_t period = std::min<size_t>(count, kBlock); // the block repeats itself
    synthesiseBlock(amp, phase, out.data(), period);
    for (size_t n = period; n < count; ++n)
        out[n] = out[n % kBlock];
    return out;
}

std::vector<int32_t> LineModel::liveSamples(size_t count) { return synthesise(std::min<size_t>(count, 200), 1.5); }

std::vector<uint8_t> LineModel::profileBlock()
{
    std::vector<uint8_t> block(profile::kBlockSize);
    // The parts the console does not read still look like a modem's: a small header, then
    // equaliser taps as 16-bit words.
    std::memcpy(block.data(), profile::kMagic, sizeof profile::kMagic);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int b = 0; b < 4; ++b)
            block[at + static_cast<size_t>(b)] = static_cast<uint8_t>(v >> (8 * b));
    };
    put32(4, 1); // layout version
    put32(8, static_cast<uint32_t>(base_[static_cast<size_t>(Figure::LocalRxRate)]));
    put32(12, static_cast<uint32_t>(base_[static_cast<size_t>(Figure::LocalTxRate)]));
    put32(16, static_cast<uint32_t>(std::lround(base_[static_cast<size_t>(Figure::LocalSnr)] * 10)));
    std::normal_distribution<double> tap(0.0, 2000.0);
    for (size_t at = 32; at + 1 < profile::kSamplesOffset; at += 2) {
        const auto v = static_cast<uint16_t>(static_cast<int16_t>(std::clamp(tap(rng_), -32768.0, 32767.0)));
        block[at] = static_cast<uint8_t>(v);
        block[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    const std::vector<int32_t> samples = synthesise(profile::kSampleCount, 0.0);
    for (size_t i = 0; i < samples.size(); ++i)
        put32(profile::kSamplesOffset + 4 * i, static_cast<uint32_t>(samples[i]));
    std::uniform_int_distribution<int> byte(0, 255);
    for (size_t at = profile::kSamplesOffset + 4 * profile::kSampleCount; at < block.size(); ++at)
        block[at] = static_cast<uint8_t>(byte(rng_));
    profile::seal(block);
    return block;
}

} // namespace v92::lorvex
