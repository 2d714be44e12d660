// The fast spectrum routines against the step-by-step ones, bit for bit: the transform's
// powers and the decibel values on a large corpus of blocks, and the decibel table at
// every whole-decibel boundary.
#include "spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace {

class FastSpectrumTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitFftTables(); }
};

#ifdef NDEBUG
constexpr int kCorpusBlocks = 250000;
constexpr int kUlpsAroundBoundary = 2048;
#else
// Unoptimised and sanitized builds are tens of times slower; a smaller corpus still
// walks every path.
constexpr int kCorpusBlocks = 12000;
constexpr int kUlpsAroundBoundary = 24;
#endif

// Blocks of every kind the line can deliver and some it should not: full-range noise,
// tiny values (exact zero bins, residues), single impulses and constant blocks whose
// powers are exact squares on or next to whole-decibel boundaries, pairs whose bin 32
// power is an exact odd power of ten, tones, sparse spikes, and counts around 0, 128
// and 200 and beyond.
class BlockCorpus {
public:
    explicit BlockCorpus(uint64_t seed) : rng_(seed) {}

    // Fills block (room for 260 values) and returns the count.
    int32_t Next(std::vector<int32_t> &block)
    {
        std::fill(block.begin(), block.end(), 0);
        const int kind = Uniform(0, 8);
        switch (kind) {
        case 0: // full 32-bit range
            for (int32_t &v : block)
                v = static_cast<int32_t>(rng_());
            break;
        case 1: // tiny values
            for (int32_t &v : block)
                v = Uniform(-3, 3);
            break;
        case 2: // impulse at 0: every bin has the power a^2
            block[0] = Sign() * BoundaryRoot();
            break;
        case 3: // constant block: bin 0 has (128 c)^2
            std::fill(block.begin(), block.end(), Sign() * (BoundaryRoot() / 128 + Uniform(0, 1)));
            break;
        case 4: { // a, 3a at samples 0 and 1: bin 32 power 10 a^2, for a = 10^k an exact 10^(2k+1)
            const int32_t a = Sign() * Pow10(Uniform(0, 8));
            block[0] = a;
            block[1] = static_cast<int32_t>(std::clamp<int64_t>(3LL * a, INT32_MIN, INT32_MAX));
            break;
        }
        case 5: { // tone over noise
            const double amplitude = std::pow(10.0, Uniform(0, 900) / 100.0);
            const int bin = Uniform(0, 64);
            const double phase = Uniform(0, 628) / 100.0;
            const int noise = Uniform(0, 50);
            for (size_t n = 0; n < block.size(); ++n)
                block[n] = static_cast<int32_t>(
                    std::lround(amplitude * std::cos(2 * std::numbers::pi * bin * n / 128 + phase)) +
                    Uniform(-noise, noise));
            break;
        }
        case 6: // sparse spikes
            for (int k = Uniform(1, 6); k > 0; --k)
                block[Uniform(0, 127)] = Sign() * Uniform(0, INT32_MAX >> Uniform(0, 30));
            break;
        case 7: { // alternating: bin 64 holds (128 c)^2
            const int32_t c = BoundaryRoot() / 128 + 1;
            for (size_t n = 0; n < block.size(); ++n)
                block[n] = n % 2 ? -c : c;
            break;
        }
        default: // moderate noise
            for (int32_t &v : block)
                v = Uniform(-100000, 100000);
            break;
        }
        switch (Uniform(0, 9)) {
        case 0:
            return Uniform(0, 260);
        case 1:
            return 200;
        case 2:
            return Uniform(120, 136);
        default:
            return 128;
        }
    }

private:
    int32_t Uniform(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng_); }
    int32_t Sign() { return Uniform(0, 1) ? 1 : -1; }
    static int32_t Pow10(int k)
    {
        int32_t p = 1;
        while (k-- > 0)
            p *= 10;
        return p;
    }
    // An integer whose square lies on a whole-decibel boundary (10^k) or next to one
    // (the integers either side of 10^(d/20)).
    int32_t BoundaryRoot()
    {
        if (Uniform(0, 3) == 0)
            return Pow10(Uniform(0, 9));
        const double root = std::pow(10.0, Uniform(0, 186) / 20.0);
        return static_cast<int32_t>(std::min(std::floor(root) + Uniform(0, 1), 2147483647.0));
    }

    std::mt19937_64 rng_;
};

// Powers in natural bin order the plain way: Fft128, then BitReverse7 to find each bin.
std::array<double, 128> StepByStepPowers(const std::vector<int32_t> &block, int32_t count)
{
    FftPoint in[128] = {};
    FftPoint out[128];
    for (int32_t i = 0; i < std::clamp(count, 0, 128); ++i)
        in[i] = {static_cast<float>(block[i]), 0.0f};
    Fft128(in, out);
    std::array<double, 128> powers{};
    for (int k = 0; k < 128; ++k) {
        const FftPoint p = out[BitReverse7(k)];
        powers[k] = static_cast<double>(p.re) * p.re + static_cast<double>(p.im) * p.im;
    }
    return powers;
}

bool IsExactPowerOfTen(double p)
{
    for (double ten = 1.0; ten <= 1e22; ten *= 10) // every power of ten up to 1e22 is exact
        if (p == ten)
            return true;
    return false;
}

TEST_F(FastSpectrumTest, CorpusFastPowersAndDecibelsMatchTheStepByStepOnes)
{
    BlockCorpus corpus(20261214);
    std::vector<int32_t> block(260);
    int wholeDecibelPowers = 0;
    int failures = 0;
    for (int n = 0; n < kCorpusBlocks && failures < 5; ++n) {
        const int32_t count = corpus.Next(block);

        if (n % 4 == 0) { // the transform on its own, on a quarter of the blocks
            std::array<double, 128> fast{};
            SpectrumPowers(block.data(), count, fast.data());
            const std::array<double, 128> expected = StepByStepPowers(block, count);
            for (int k = 0; k < 128; ++k) {
                wholeDecibelPowers += IsExactPowerOfTen(fast[k]);
                if (std::bit_cast<uint64_t>(fast[k]) != std::bit_cast<uint64_t>(expected[k])) {
                    ADD_FAILURE() << "block " << n << " bin " << k << ": " << fast[k] << " instead of " << expected[k];
                    ++failures;
                    break;
                }
            }
        }

        std::vector<int32_t> fast = block;
        std::vector<int32_t> expected = block;
        ComputeSpectrum(fast.data(), count);
        ComputeSpectrumReference(expected.data(), count);
        if (fast != expected) {
            for (size_t i = 0; i < fast.size(); ++i) {
                if (fast[i] != expected[i]) {
                    ADD_FAILURE() << "block " << n << " count " << count << " value " << i << ": " << fast[i]
                                  << " instead of " << expected[i];
                    break;
                }
            }
            ++failures;
        }
    }
    // The corpus must really reach the boundaries it is meant to test.
    RecordProperty("powers_exactly_on_whole_decibels", wholeDecibelPowers);
    EXPECT_GT(wholeDecibelPowers, kCorpusBlocks / 100);
}

// The decibel table against the logarithm right at every boundary: the powers within a
// few hundred units in the last place either side of 10^(d/10), for every d the table
// covers (-1023 to +906 dB) and some beyond it, where the logarithm is taken instead.
// Further from a boundary than that, the logarithm's rounding cannot change the value.
TEST_F(FastSpectrumTest, PowersToDecibelsMatchesAtEveryBoundary)
{
    std::vector<double> powers;
    for (int d = -1040; d <= 1000; ++d) {
        powers.clear();
        const double edge = std::pow(10.0, d / 10.0);
        double below = edge;
        double above = edge;
        powers.push_back(edge);
        for (int k = 0; k < kUlpsAroundBoundary; ++k) {
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, HUGE_VAL);
            powers.push_back(below);
            powers.push_back(above);
        }
        std::vector<int32_t> fast(powers.size());
        PowersToDecibels(powers.data(), fast.data(), static_cast<int>(powers.size()));
        for (size_t i = 0; i < powers.size(); ++i)
            ASSERT_EQ(fast[i], PowerToDecibels(powers[i])) << "power " << powers[i] << " near " << d << " dB";
    }
}

TEST_F(FastSpectrumTest, PowersToDecibelsMatchesAcrossTheWholeRange)
{
    std::vector<double> powers = {0.0, std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
        std::numeric_limits<double>::max()};
    // Exact squares of integers, as a block's bin 0 gives them, and every binade.
    for (int64_t s = 1; s < 100000; ++s)
        powers.push_back(static_cast<double>(s * s));
    std::mt19937_64 rng(99);
    for (int i = 0; i < kCorpusBlocks; ++i) {
        // A uniformly random finite positive double pattern.
        powers.push_back(std::bit_cast<double>(rng() % std::bit_cast<uint64_t>(HUGE_VAL)));
    }
    std::vector<int32_t> fast(powers.size());
    PowersToDecibels(powers.data(), fast.data(), static_cast<int>(powers.size()));
    for (size_t i = 0; i < powers.size(); ++i)
        ASSERT_EQ(fast[i], PowerToDecibels(powers[i])) << "power " << powers[i];
}

} // namespace
