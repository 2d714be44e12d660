// The line's samples from its spectrum: one 128-point block, summed from precomputed tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace v92::lorvex {

constexpr size_t kBins = 64;   // the tones of a block: bins 0..63, 125 Hz apart
constexpr size_t kBlock = 128; // samples of a block, which then repeats itself

// out[n] = round(sum over k of amp[k] * cos(2 pi k n / 128 + phase[k])) for n < count (at most
// 128), exactly as that sum is evaluated term by term with a cosine each, but from tables: the
// cost of a sample no longer grows with a cosine per tone.
void synthesiseBlock(
    const std::array<double, kBins> &amp, const std::array<double, kBins> &phase, int32_t *out, size_t count);

} // namespace v92::lorvex
