// The simulated line's signal, seen as the console sees it: a 128-point unnormalised
// transform in whole decibels.
#include "line_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>

namespace v92::lorvex {
namespace {

// Whole-decibel power of bins 0..63 of the first 128 samples.
std::vector<int> spectrumDb(const std::vector<int32_t> &samples)
{
    std::vector<int> db;
    for (int k = 0; k < 64; ++k) {
        std::complex<double> x = 0;
        // Sums only the first 128 samples, and fewer when the vector is shorter, so a short input
        // acts as if padded with zeros; every bin uses the unnormalised kernel e^(-2πikn/128).
        for (size_t n = 0; n < 128 && n < samples.size(); ++n)
            x += static_cast<double>(samples[n]) * std::polar(1.0, -2 * M_PI * k * static_cast<double>(n) / 128);
        const double p = std::norm(x);
        // The cast truncates toward zero, so a power of 3.2e15 gives 155.05 and is reported as
        // 155; a bin with no power reports 0 instead of minus infinity.
        db.push_back(p > 0 ? static_cast<int>(10 * std::log10(p)) : 0);
    }
    return db;
}

// Counts the bins whose whole-decibel power lies in 140 to 200 inclusive, out of the 64 that
// spectrumDb returns.
int inPlotRange(const std::vector<int> &db)
{
    int n = 0;
    for (int v : db)
        n += v >= 140 && v <= 200;
    return n;
}

TEST(LineModel, LiveSpectrumFallsInThePlotRange)
{
    LineModel line(42);
    for (int round = 0; round < 20; ++round) {
        const auto samples = line.liveSamples(200);
        ASSERT_EQ(samples.size(), 200u);
        const auto db = spectrumDb(samples);
        // At least 60 of the 64 bins must plot; this is checked on each of 20 successive draws, so
        // every live block from one line is tested, not just the first.
        EXPECT_GE(inPlotRange(db), 60) << "round " << round;
        // The voice band stands well above the floor.
        EXPECT_GT(db[10], db[50] + 20);
    }
}

TEST(LineModel, SpectrumFollowsTheLineShape)
{
    LineModel line(3);
    const auto db = spectrumDb(line.liveSamples(128));
    // Each spot bin must come within 6 dB of the level the model aims for, after random phases and
    // jitter.
    for (int k : {5, 15, 25, 40, 60})
        EXPECT_NEAR(db[static_cast<size_t>(k)], LineModel::binLevelDb(k), 6) << "bin " << k;
}

TEST(LineModel, AtMostTwoHundredSamples)
{
    LineModel line(1);
    // A request above 200 is cut to 200, while a smaller request is met exactly.
    EXPECT_EQ(line.liveSamples(1000).size(), 200u);
    EXPECT_EQ(line.liveSamples(3).size(), 3u);
}

TEST(LineModel, ProfileBlockHoldsTheLineAtItsOffsets)
{
    LineModel line(9);
    const auto block = line.profileBlock();
    ASSERT_EQ(block.size(), profile::kBlockSize);
    size_t total = 0;
    // The value sizes must add up to the block size, so the listed values tile the block with no
    // gap or spare bytes.
    for (size_t s : profile::kValueSizes)
        total += s;
    EXPECT_EQ(total, profile::kBlockSize);
    EXPECT_EQ(std::memcmp(block.data(), profile::kMagic, 4), 0);
    std::vector<int32_t> samples(128);
    for (size_t i = 0; i < 128; ++i) {
        // Each sample is four bytes, least significant first.
        const uint8_t *p = block.data() + profile::kSamplesOffset + 4 * i;
        samples[i] =
            static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    }
    // The last sample byte sits at index 2098, so kSamplesOffset is 2098 + 1 - 512 = 1587.
    EXPECT_EQ(profile::kSamplesOffset + 4 * 128 - 1, 2098u);
    const auto db = spectrumDb(samples);
    EXPECT_GE(inPlotRange(db), 60);
}

TEST(LineModel, FigureCodes)
{
    EXPECT_EQ(figureForCode(14), Figure::LocalMse);
    EXPECT_EQ(figureForCode(200004), Figure::RemoteTxRate);
    // figureForCode's result is tested as a bool, so a code with no figure yields an empty result
    // here: 6, 200006 and 400014.
    EXPECT_FALSE(figureForCode(6));
    EXPECT_FALSE(figureForCode(200006));
    EXPECT_FALSE(figureForCode(400014));
}

} // namespace
} // namespace v92::lorvex
