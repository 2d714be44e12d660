// Spectrum transform: bit reversal, twiddle tables, the 128-point transform and the
// decibel spectrum. Standard library only.
#include "spectrum.h"

#include <algorithm>
#include <cmath>

float g_fftCos[kFftSize];
float g_fftSin[kFftSize];

namespace {

// pi / 64 with pi cut to 14 decimals, negated. Not -2 pi / 128: its last digits differ,
// and with them three of the single-precision twiddles. The tables must come from this
// value for the spectra to match the console's to the bit.
constexpr double kAngleStep = -0.04908738521234047;

// Work arrays of the step-by-step routine: room for the largest block the plot passes.
constexpr int32_t kWorkPoints = kSpectrumCapacity;

// log10(2) as the nearest double. One unit lower turns the 60 dB of an impulse of 1000
// into 59, so it must be exactly this value.
const double kLog10Of2 = std::log10(2.0);

}  // namespace

int BitReverse7(int i) {
  unsigned bits = static_cast<unsigned>(i);
  unsigned result = 0;
  for (int k = 0; k < 7; ++k) {
    result = result * 2 + (bits & 1u);
    bits >>= 1;
  }
  return static_cast<int>(result);
}

void InitFftTables() {
  for (int i = 0; i < kFftSize; ++i) {
    const double a = i * kAngleStep;
    g_fftCos[BitReverse7(i)] = static_cast<float>(std::cos(a));
    g_fftSin[BitReverse7(i)] = static_cast<float>(std::sin(a));
  }
}

FftPoint* Fft128(const FftPoint* src, FftPoint* dst) {
  // Stage 0 reads src, every later stage reads what the one before wrote into dst. Each
  // butterfly reads and writes the same two points, so working in place is safe.
  const FftPoint* in = src;
  for (int stage = 0; stage < 7; ++stage) {
    const int half = (kFftSize / 2) >> stage;
    const int groups = 1 << stage;
    for (int g = 0; g < groups; ++g) {
      // One twiddle and its negative, shared by every butterfly of the group.
      const double w1re = g_fftCos[2 * g];
      const double w1im = g_fftSin[2 * g];
      const double w2re = g_fftCos[2 * g + 1];
      const double w2im = g_fftSin[2 * g + 1];
      const int first = g * 2 * half;
      for (int t = first; t < first + half; ++t) {
        const double are = in[t].re;
        const double aim = in[t].im;
        const double bre = in[t + half].re;
        const double bim = in[t + half].im;
        dst[t].re = static_cast<float>((are + bre * w1re) - bim * w1im);
        dst[t].im = static_cast<float>((aim + bre * w1im) + bim * w1re);
        dst[t + half].re = static_cast<float>((are + bre * w2re) - bim * w2im);
        dst[t + half].im = static_cast<float>((aim + bre * w2im) + bim * w2re);
      }
    }
    in = dst;
  }
  return dst;
}

int32_t PowerToDecibels(double power) {
  if (power == 0.0) return 0;
  return static_cast<int32_t>(10.0 * (std::log2(power) * kLog10Of2));
}

void PowersToDecibels(const double* powers, int32_t* decibels, int n) {
  for (int i = 0; i < n; ++i) decibels[i] = PowerToDecibels(powers[i]);
}

void ComputeSpectrumReference(int32_t* values, int32_t count) {
  FftPoint input[kWorkPoints] = {};
  FftPoint output[kWorkPoints] = {};
  // Samples past the work arrays would take no part in the transform anyway.
  const int32_t loaded = std::min(count, kWorkPoints);
  for (int32_t i = 0; i < loaded; ++i) input[i] = {static_cast<float>(values[i]), 0.0f};
  Fft128(input, output);
  for (int32_t i = 0; i < count; ++i) {
    const FftPoint p = output[BitReverse7(i)];
    const double power = static_cast<double>(p.re) * p.re + static_cast<double>(p.im) * p.im;
    values[i] = PowerToDecibels(power);
  }
}

void ComputeSpectrum(int32_t* values, int32_t count) { ComputeSpectrumReference(values, count); }
