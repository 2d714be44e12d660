// Tests of the spectrum transform: the bit reversal, the twiddle tables, the transform
// against a plain DFT, and the decibel spectrum's documented examples, on both the fast
// and the step-by-step routine. (spectrum_fast_test.cpp holds them against each other.)
#include "spectrum.h"

#include "allocation_count.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

class SpectrumTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitFftTables(); }
};

// ---------------------------------------------------------------------------------------
// Bit reversal and tables

TEST_F(SpectrumTest, BitReverse7MirrorsTheLowSevenBits)
{
    for (int i = 0; i < 256; ++i) {
        const int r = BitReverse7(i);
        ASSERT_GE(r, 0) << i;
        ASSERT_LT(r, 128) << i;
        for (int bit = 0; bit < 7; ++bit)
            EXPECT_EQ((r >> bit) & 1, (i >> (6 - bit)) & 1) << "i=" << i << " bit=" << bit;
        if (i >= 128) {
            EXPECT_EQ(r, BitReverse7(i - 128)) << i;
        } else {
            EXPECT_EQ(BitReverse7(r), i) << "not its own inverse at " << i;
        }
    }
}

TEST_F(SpectrumTest, TablesHoldTwiddlesInBitReversedOrder)
{
    for (int m = 0; m < 128; ++m) {
        const long double angle = -2.0L * std::numbers::pi_v<long double> * BitReverse7(m) / 128;
        EXPECT_NEAR(g_fftCos[m], static_cast<double>(std::cos(angle)), 1e-7) << m;
        EXPECT_NEAR(g_fftSin[m], static_cast<double>(std::sin(angle)), 1e-7) << m;
    }
    // Entries 2m and 2m+1: a twiddle and its negative, half a turn apart.
    for (int m = 0; m < 128; m += 2) {
        EXPECT_NEAR(g_fftCos[m + 1], -g_fftCos[m], 1e-7) << m;
        EXPECT_NEAR(g_fftSin[m + 1], -g_fftSin[m], 1e-7) << m;
    }
}

TEST_F(SpectrumTest, NearZeroTwiddlesKeepTheResidueOfTheAngleStep)
{
    // A quarter, half and three quarters of a turn are not forced to exact zeros; their
    // residues come from pi cut to 14 decimals. Built from -2 pi / 128 instead, these three
    // entries would be different (0x1.1a6264p-54, -0x1.1a6264p-53, -0x1.a79394p-53).
    EXPECT_EQ(g_fftCos[BitReverse7(32)], 0x1.d1a626p-50f);
    EXPECT_EQ(g_fftCos[BitReverse7(96)], -0x1.4d3c9cp-48f);
    EXPECT_EQ(g_fftSin[BitReverse7(64)], -0x1.d1a626p-49f);
    EXPECT_EQ(g_fftCos[0], 1.0f);
    EXPECT_EQ(g_fftSin[0], 0.0f);
}

TEST_F(SpectrumTest, InitFftTablesAgainRebuildsIdenticalTables)
{
    float cosBefore[128];
    float sinBefore[128];
    std::memcpy(cosBefore, g_fftCos, sizeof cosBefore);
    std::memcpy(sinBefore, g_fftSin, sizeof sinBefore);
    InitFftTables();
    EXPECT_EQ(std::memcmp(cosBefore, g_fftCos, sizeof cosBefore), 0);
    EXPECT_EQ(std::memcmp(sinBefore, g_fftSin, sizeof sinBefore), 0);
}

// ---------------------------------------------------------------------------------------
// The transform

std::array<std::complex<long double>, 128> NaturalOrderDft(const FftPoint *x)
{
    std::array<std::complex<long double>, 128> out{};
    for (int k = 0; k < 128; ++k) {
        for (int n = 0; n < 128; ++n) {
            // Reduce n k first so the angle is exact to long double precision.
            const long double angle = -2.0L * std::numbers::pi_v<long double> * ((n * k) % 128) / 128;
            out[k] += std::complex<long double>(x[n].re, x[n].im) *
                std::complex<long double>(std::cos(angle), std::sin(angle));
        }
    }
    return out;
}

std::array<FftPoint, 128> RandomPoints(std::mt19937 &rng, float scale)
{
    std::uniform_real_distribution<float> d(-scale, scale);
    std::array<FftPoint, 128> x{};
    for (FftPoint &p : x)
        p = {d(rng), d(rng)};
    return x;
}

struct TransformCase {
    std::string name;
    std::function<std::array<FftPoint, 128>()> input;
};

class Fft128AgainstDft : public SpectrumTest, public ::testing::WithParamInterface<TransformCase> {};

TEST_P(Fft128AgainstDft, AgreesWithinSinglePrecisionRounding)
{
    const std::array<FftPoint, 128> x = GetParam().input();
    std::array<FftPoint, 128> y{};
    EXPECT_EQ(Fft128(x.data(), y.data()), y.data());
    const auto expected = NaturalOrderDft(x.data());

    long double energy = 0;
    for (const FftPoint &p : x)
        energy += static_cast<long double>(p.re) * p.re + p.im * p.im;
    // Rounding of seven single-precision stages stays below 1e-6 of the signal's norm (a
    // few times 1e-7 on a pure tone); a wrong twiddle, sign or order is off by far more.
    const long double tolerance = 1e-6L * std::sqrt(energy);
    for (int m = 0; m < 128; ++m) {
        const auto want = expected[BitReverse7(m)];
        EXPECT_NEAR(y[m].re, static_cast<double>(want.real()), static_cast<double>(tolerance))
            << "point " << m << " (bin " << BitReverse7(m) << ")";
        EXPECT_NEAR(y[m].im, static_cast<double>(want.imag()), static_cast<double>(tolerance))
            << "point " << m << " (bin " << BitReverse7(m) << ")";
    }
}

std::array<FftPoint, 128> Impulse(int at, FftPoint value)
{
    std::array<FftPoint, 128> x{};
    x[at] = value;
    return x;
}

std::array<FftPoint, 128> ComplexTone(int bin)
{
    std::array<FftPoint, 128> x{};
    for (int n = 0; n < 128; ++n) {
        const double a = 2 * std::numbers::pi * ((n * bin) % 128) / 128;
        x[n] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
    }
    return x;
}

INSTANTIATE_TEST_SUITE_P(Inputs, Fft128AgainstDft,
    ::testing::Values(TransformCase{"ImpulseAt0",
                          [] {
                              return Impulse(0, {1, 0});
                          }},
        TransformCase{"ImpulseAt1",
            [] {
                return Impulse(1, {0, 1});
            }},
        TransformCase{"ImpulseAt77",
            [] {
                return Impulse(77, {3, -2});
            }},
        TransformCase{"ToneAtBin1", [] { return ComplexTone(1); }},
        TransformCase{"ToneAtBin37", [] { return ComplexTone(37); }},
        TransformCase{"ToneAtBin127", [] { return ComplexTone(127); }},
        TransformCase{"RandomSmall",
            [] {
                std::mt19937 rng(1);
                return RandomPoints(rng, 1.0f);
            }},
        TransformCase{"RandomLarge",
            [] {
                std::mt19937 rng(2);
                return RandomPoints(rng, 1e6f);
            }},
        TransformCase{"RandomRealOnly",
            [] {
                std::mt19937 rng(3);
                auto x = RandomPoints(rng, 1000.0f);
                for (FftPoint &p : x)
                    p.im = 0;
                return x;
            }}),
    [](const auto &info) { return info.param.name; });

TEST_F(SpectrumTest, Fft128InPlaceEqualsOutOfPlaceAndLeavesSourceAlone)
{
    std::mt19937 rng(4);
    for (int round = 0; round < 20; ++round) {
        const std::array<FftPoint, 128> x = RandomPoints(rng, 1e4f);
        std::array<FftPoint, 128> source = x;
        std::array<FftPoint, 128> outOfPlace{};
        Fft128(source.data(), outOfPlace.data());
        EXPECT_EQ(std::memcmp(source.data(), x.data(), sizeof x), 0) << "source was written";

        std::array<FftPoint, 128> inPlace = x;
        EXPECT_EQ(Fft128(inPlace.data(), inPlace.data()), inPlace.data());
        EXPECT_EQ(std::memcmp(inPlace.data(), outOfPlace.data(), sizeof x), 0) << "round " << round;
    }
}

// ---------------------------------------------------------------------------------------
// The decibel spectrum: the documented examples

constexpr int32_t kUntouched = 0x5a5a5a5a;

using SpectrumRoutine = void (*)(int32_t *, int32_t);

struct SpectrumExample {
    std::string name;
    std::vector<int32_t> samples; // the buffer handed over; longer than count where useful
    int32_t count;
    // Checks the buffer after the call; before is the buffer as handed over, compute the
    // routine under test.
    std::function<void(const std::vector<int32_t> &before, const std::vector<int32_t> &after, SpectrumRoutine compute)>
        check;
};

std::vector<int32_t> Filled(size_t n, int32_t value) { return std::vector<int32_t>(n, value); }

std::vector<int32_t> Cosine(double amplitude, int bin)
{
    std::vector<int32_t> x(128);
    for (int n = 0; n < 128; ++n)
        x[n] = static_cast<int32_t>(std::lround(amplitude * std::cos(2 * std::numbers::pi * bin * n / 128)));
    return x;
}

std::vector<int32_t> RandomSamples(size_t n, uint32_t seed, int32_t limit)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> d(-limit, limit);
    std::vector<int32_t> x(n);
    for (int32_t &v : x)
        v = d(rng);
    return x;
}

// The given samples followed by zeros up to n.
std::vector<int32_t> Block(std::vector<int32_t> x, size_t n = 128)
{
    x.resize(n, 0);
    return x;
}

// The given samples followed by marker values that must survive the call.
std::vector<int32_t> WithTail(std::vector<int32_t> x, size_t total)
{
    x.resize(total, kUntouched);
    return x;
}

void ExpectAll(const std::vector<int32_t> &v, size_t from, size_t to, int32_t value)
{
    for (size_t i = from; i < to; ++i)
        EXPECT_EQ(v[i], value) << "value " << i;
}

void ExpectUntouchedFrom(const std::vector<int32_t> &before, const std::vector<int32_t> &after, size_t from)
{
    for (size_t i = from; i < before.size(); ++i)
        EXPECT_EQ(after[i], before[i]) << "value " << i << " past count was written";
}

std::vector<int32_t> Spectrum(std::vector<int32_t> x, int32_t count, SpectrumRoutine compute = &ComputeSpectrum)
{
    compute(x.data(), count);
    return x;
}

std::vector<SpectrumExample> Examples()
{
    return {
        {"ZerosGiveZero", Filled(128, 0), 128, [](const auto &, const auto &v, auto) { ExpectAll(v, 0, 128, 0); }},
        {"ImpulseOf1000Gives60Everywhere", Block({1000}), 128,
            [](const auto &, const auto &v, auto) { ExpectAll(v, 0, 128, 60); }},
        {"CosineAtBin8", Cosine(10000, 8), 128,
            [](const auto &, const auto &v, auto) {
                // Power (64 * 10000)^2 is 116.12 dB in bins 8 and 120; the rounding of the
                // samples leaves everything else far below.
                for (int i = 0; i < 128; ++i) {
                    if (i == 8 || i == 120)
                        EXPECT_EQ(v[i], 116) << "bin " << i;
                    else
                        EXPECT_LT(v[i], 20) << "bin " << i;
                }
            }},
        {"Count3IsZeroPadded", WithTail({1, 2, 3}, 200), 3,
            [](const auto &before, const auto &v, auto) {
                ExpectAll(v, 0, 3, 15);
                ExpectUntouchedFrom(before, v, 3);
            }},
        {"Count200MirrorsTheFirst72", RandomSamples(200, 5, 1 << 20), 200,
            [](const auto &before, const auto &v, SpectrumRoutine compute) {
                for (int i = 128; i < 200; ++i)
                    EXPECT_EQ(v[i], v[i - 128]) << "value " << i;
                // Samples 128 to 199 take no part in the transform.
                const auto first128 = Spectrum({before.begin(), before.begin() + 128}, 128, compute);
                for (int i = 0; i < 128; ++i)
                    EXPECT_EQ(v[i], first128[i]) << "value " << i;
            }},
        {"Count0LeavesValuesAlone", RandomSamples(128, 6, 1000), 0,
            [](const auto &before, const auto &v, auto) { ExpectUntouchedFrom(before, v, 0); }},
        {"NegativeCountLeavesValuesAlone", RandomSamples(128, 7, 1000), -5,
            [](const auto &before, const auto &v, auto) { ExpectUntouchedFrom(before, v, 0); }},
        {"NegativeDecibelsTruncateTowardZero", Block({1, -1}), 128,
            [](const auto &, const auto &v, auto) {
                // |1 - exp(-j 2 pi 14 / 128)|^2 = 0.454, that is -3.43 dB: -3, not -4.
                EXPECT_EQ(v[14], -3);
                EXPECT_EQ(v[114], -3);
                EXPECT_EQ(v[0], 0);  // exact zero power: no logarithm
                EXPECT_EQ(v[64], 6); // |1 + 1|^2 = 4: 6.02 dB
            }},
        {"SamplesAbove2To24LoseTheirLowBits", Block({(1 << 24) + 1}), 128,
            [](const auto &, const auto &v, SpectrumRoutine compute) {
                const auto exact = Spectrum(Block({1 << 24}), 128, compute);
                EXPECT_EQ(v, exact);
                ExpectAll(v, 0, 128, 144); // (2^24)^2 is 144.5 dB
            }},
    };
}

void PrintTo(const SpectrumExample &e, std::ostream *os) { *os << e.name; }
void PrintTo(const TransformCase &c, std::ostream *os) { *os << c.name; }

class SpectrumExamples : public SpectrumTest, public ::testing::WithParamInterface<SpectrumExample> {};

TEST_P(SpectrumExamples, FastRoutine)
{
    const SpectrumExample &e = GetParam();
    std::vector<int32_t> v = e.samples;
    ComputeSpectrum(v.data(), e.count);
    e.check(e.samples, v, &ComputeSpectrum);
}

TEST_P(SpectrumExamples, StepByStepRoutine)
{
    const SpectrumExample &e = GetParam();
    std::vector<int32_t> v = e.samples;
    ComputeSpectrumReference(v.data(), e.count);
    e.check(e.samples, v, &ComputeSpectrumReference);
}

INSTANTIATE_TEST_SUITE_P(
    Documented, SpectrumExamples, ::testing::ValuesIn(Examples()), [](const auto &info) { return info.param.name; });

// Counts above the plot's 200: values[i] keeps belonging to bin i mod 128, and nothing past
// values[count - 1] is touched. (Under the sanitizer build a write past the work arrays
// or the buffer would also stop the test.)
TEST_F(SpectrumTest, CountAbove200GoesOnMirroringAndStaysInsideTheBuffer)
{
    const std::vector<int32_t> samples = WithTail(RandomSamples(1000, 8, 1 << 30), 1010);
    for (int32_t count : {201, 256, 300, 1000}) {
        for (auto *compute : {&ComputeSpectrum, &ComputeSpectrumReference}) {
            std::vector<int32_t> v = samples;
            compute(v.data(), count);
            const auto first128 = Spectrum({samples.begin(), samples.begin() + 128}, 128, compute);
            for (int32_t i = 0; i < count; ++i)
                ASSERT_EQ(v[i], first128[i % 128]) << "value " << i;
            ExpectUntouchedFrom(samples, v, count);
        }
    }
}

TEST_F(SpectrumTest, SpectrumCallsAllocateNothing)
{
    std::vector<int32_t> block = RandomSamples(kSpectrumCapacity, 9, 1 << 24);
    double powers[128];
    ComputeSpectrum(block.data(), kSpectrumCapacity); // any one-time set-up happens here
    const long before = AllocationCount();
    for (int32_t count : {0, 3, 128, 200}) {
        ComputeSpectrum(block.data(), count);
        ComputeSpectrumReference(block.data(), count);
        SpectrumPowers(block.data(), count, powers);
        PowersToDecibels(powers, block.data(), 128);
    }
    EXPECT_EQ(AllocationCount(), before);
}

// ---------------------------------------------------------------------------------------
// Power to decibels

TEST_F(SpectrumTest, PowerToDecibelsExamples)
{
    struct Case {
        double power;
        int32_t decibels;
    };
    const Case cases[] = {
        {0.0, 0},   // exact zero: no logarithm
        {0.5, -3},  // -3.01 dB truncates toward zero
        {0.79, -1}, // -1.02
        {0.8, 0},   // -0.97
        {1.0, 0},   //
        {1.25, 0},  // 0.97
        {1.26, 1},  // 1.004
        {10.0, 10}, // exactly on a boundary
        {1e6, 60},  // the impulse of 1000: log10(2) one unit lower gives 59
        {9.999999e5, 59},
        {0x1.95bb8f6d46052p+0, 1}, // next to 2 dB: log10(2) one unit higher gives 2
        {0x1.fec982d5bb8afp+0, 3}, // next to 3 dB: log10(2) one unit lower gives 2
        {4.096e11, 116},           // the cosine of amplitude 10000: (64 * 10000)^2
        {1e20, 200},
        {1e-30, -300},
        {std::numeric_limits<double>::max(), 3082},
        {std::numeric_limits<double>::denorm_min(), -3233},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PowerToDecibels(c.power), c.decibels) << "power " << c.power;
        int32_t fast = 12345;
        PowersToDecibels(&c.power, &fast, 1);
        EXPECT_EQ(fast, c.decibels) << "power " << c.power;
    }
}

} // namespace
