// The line's samples from tables are the samples of the term-by-term sum, to the last bit: kept
// here as it was written, with the line's draws from its random engine, and followed through a
// line's life (connections, live samples of every size, profiles) for a table of seeds.
#include "line_model.h"
#include "line_model_synthesis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace v92::lorvex {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The line as it drew its figures and synthesised its samples with a cosine per sample and tone.
class ReferenceLine {
public:
    explicit ReferenceLine(uint64_t seed) : rng_(seed) { connect(); }

    void connect()
    {
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (int figure = 0; figure < 4; ++figure)
            u(rng_); // SNRs and powers
        for (int phase = 0; phase < 30; ++phase)
            u(rng_); // the figures' drift
    }

    std::vector<int32_t> liveSamples(size_t count) { return synthesise(std::min<size_t>(count, 200), 1.5); }

    // The samples a profile block carries, after the equaliser taps drawn before them.
    std::vector<int32_t> profileSamples()
    {
        std::normal_distribution<double> tap(0.0, 2000.0);
        for (size_t at = 32; at + 1 < profile::kSamplesOffset; at += 2)
            tap(rng_);
        std::vector<int32_t> samples = synthesise(profile::kSampleCount, 0.0);
        std::uniform_int_distribution<int> byte(0, 255);
        for (size_t at = profile::kSamplesOffset + 4 * profile::kSampleCount; at < profile::kBlockSize; ++at)
            byte(rng_);
        return samples;
    }

private:
    std::vector<int32_t> synthesise(size_t count, double jitterDb)
    {
        std::uniform_real_distribution<double> u(0.0, 1.0);
        std::normal_distribution<double> jitter(0.0, jitterDb);
        std::array<double, 64> amp{};
        std::array<double, 64> phase{};
        for (int k = 0; k < 64; ++k) {
            const double db = LineModel::binLevelDb(k) + (jitterDb > 0 ? jitter(rng_) : 0.0);
            const double magnitude = std::pow(10.0, db / 20.0);
            amp[static_cast<size_t>(k)] = (k == 0 ? 1.0 : 2.0) * magnitude / 128.0;
            phase[static_cast<size_t>(k)] = k == 0 ? 0.0 : 2 * kPi * u(rng_);
        }
        std::vector<int32_t> out(count);
        for (size_t n = 0; n < count; ++n) {
            double x = 0;
            for (size_t k = 0; k < 64; ++k)
                x += amp[k] * std::cos(2 * kPi * static_cast<double>(k * (n % 128)) / 128.0 + phase[k]);
            out[n] = static_cast<int32_t>(std::lround(std::clamp(x, -2147483647.0, 2147483647.0)));
        }
        return out;
    }

    std::mt19937_64 rng_;
};

std::vector<int32_t> profileSamplesOf(const std::vector<uint8_t> &block)
{
    std::vector<int32_t> samples(profile::kSampleCount);
    for (size_t i = 0; i < samples.size(); ++i) {
        const uint8_t *p = block.data() + profile::kSamplesOffset + 4 * i;
        samples[i] =
            static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    }
    return samples;
}

// One step of a line's life; both lines take it, and their samples must agree.
enum class Step { Live200, Live128, Live3, Live1000, Live129, Profile, Reconnect };

TEST(LineModelSynthesis, SamplesAreTheTermByTermSumsBitForBit)
{
    const std::vector<Step> life = [] {
        std::vector<Step> steps = {Step::Live200, Step::Live128, Step::Live3, Step::Live1000, Step::Live129,
            Step::Profile, Step::Reconnect, Step::Profile};
        for (int tick = 0; tick < 40; ++tick)
            steps.push_back(tick % 13 == 12 ? Step::Reconnect : Step::Live200);
        return steps;
    }();
    size_t compared = 0;
    for (const uint64_t seed :
        {0ull, 1ull, 2ull, 3ull, 9ull, 42ull, 1234567ull, 0x9e3779b97f4a7c15ull, 0xffffffffffffffffull}) {
        LineModel line(seed);
        ReferenceLine reference(seed);
        for (size_t i = 0; i < life.size(); ++i) {
            const std::string where = "seed " + std::to_string(seed) + ", step " + std::to_string(i);
            std::vector<int32_t> got, want;
            switch (life[i]) {
            case Step::Live200:
                got = line.liveSamples(200), want = reference.liveSamples(200);
                break;
            case Step::Live128:
                got = line.liveSamples(128), want = reference.liveSamples(128);
                break;
            case Step::Live3:
                got = line.liveSamples(3), want = reference.liveSamples(3);
                break;
            case Step::Live1000:
                got = line.liveSamples(1000), want = reference.liveSamples(1000);
                break;
            case Step::Live129:
                got = line.liveSamples(129), want = reference.liveSamples(129);
                break;
            case Step::Profile:
                got = profileSamplesOf(line.profileBlock()), want = reference.profileSamples();
                break;
            case Step::Reconnect:
                line.connect();
                reference.connect();
                continue;
            }
            ASSERT_EQ(got, want) << where;
            compared += got.size();
        }
    }
    EXPECT_GT(compared, 50000u);
}

// Phases and levels the line never draws, where rounding is at its hardest: phases near multiples
// of pi/2 and far up the double range's fine steps, levels from the floor to the clamp.
TEST(LineModelSynthesis, BlockAgreesWithTheSumForHardPhasesAndLevels)
{
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int round = 0; round < 200; ++round) {
        std::array<double, kBins> amp{}, phase{};
        const double level = std::pow(10.0, 3.0 + 7.0 * round / 200.0); // up to past the clamp
        for (size_t k = 0; k < kBins; ++k) {
            amp[k] = level * (0.5 + u(rng));
            const double quarter = std::floor(8 * u(rng)) * kPi / 2;
            phase[k] = round % 2 ? quarter + (u(rng) - 0.5) * 1e-9 : 2 * kPi * u(rng);
        }
        std::array<int32_t, kBlock> got{};
        synthesiseBlock(amp, phase, got.data(), kBlock);
        for (size_t n = 0; n < kBlock; ++n) {
            double x = 0;
            for (size_t k = 0; k < kBins; ++k)
                x += amp[k] * std::cos(2 * kPi * static_cast<double>(k * n) / 128.0 + phase[k]);
            const auto want = static_cast<int32_t>(std::lround(std::clamp(x, -2147483647.0, 2147483647.0)));
            ASSERT_EQ(got[n], want) << "round " << round << ", sample " << n;
        }
    }
}

} // namespace
} // namespace v92::lorvex
