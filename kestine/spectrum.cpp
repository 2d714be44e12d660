// Spectrum transform: bit reversal, twiddle tables, the 128-point transform and the
// decibel spectrum. Standard library only.
#include "spectrum.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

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


// ---------------------------------------------------------------------------------------
// The fast path. It does the same arithmetic on the same values as the routines above and
// so gives the same bits; it only avoids work that does not change them:
//
// - The decibel step takes no logarithm. Truncated decibels are a step function of the
//   power, so a table of the smallest power of each step, found once with
//   PowerToDecibels itself, gives the same values with two comparisons.
// - The transform runs four butterflies at a time in double precision where the CPU has
//   AVX2 and FMA. Each product of two single-precision numbers is exact in double
//   precision, so a fused multiply-add rounds exactly where the separate multiply and add
//   round: the sums come out the same to the bit, signed zeros included.
// - Values past the first 128 are copies: value i belongs to bin i mod 128.

namespace {

// Range of the boundary table, in decibels. Powers of a transform of 32-bit samples stay
// within -900 to +780 dB; anything outside (and zero) takes the logarithm.
constexpr int32_t kMinTableDb = -1000;
constexpr int32_t kMaxTableDb = 1000;
using DecibelBounds = std::array<double, kMaxTableDb - kMinTableDb + 1>;

double FromBits(uint64_t bits) { return std::bit_cast<double>(bits); }
uint64_t ToBits(double x) { return std::bit_cast<uint64_t>(x); }

// The smallest power whose truncated decibel value is at least d. Above 0 dB that is
// where 10 log10 P reaches d; at and below 0 dB, where it passes d - 1 (truncation runs
// toward zero, so the step for 0 spans -1 to +1 dB). Found by bisection over the bit
// patterns of positive doubles, which are ordered like the doubles.
double SmallestPowerWithDecibels(int32_t d) {
  const double edgeDb = d > 0 ? d : d - 1;
  const double guess = std::pow(10.0, edgeDb / 10.0);
  double lo = guess * (1 - 1e-9);
  double hi = guess * (1 + 1e-9);
  while (PowerToDecibels(lo) >= d) lo *= 1 - 1e-6;
  while (PowerToDecibels(hi) < d) hi *= 1 + 1e-6;
  uint64_t loBits = ToBits(lo);
  uint64_t hiBits = ToBits(hi);
  while (hiBits - loBits > 1) {
    const uint64_t mid = loBits + (hiBits - loBits) / 2;
    if (PowerToDecibels(FromBits(mid)) >= d)
      hiBits = mid;
    else
      loBits = mid;
  }
  return FromBits(hiBits);
}

const DecibelBounds& Bounds() {
  static const DecibelBounds bounds = [] {
    DecibelBounds b{};
    for (int32_t d = kMinTableDb; d <= kMaxTableDb; ++d)
      b[d - kMinTableDb] = SmallestPowerWithDecibels(d);
    return b;
  }();
  return bounds;
}

// The bit pattern of a positive double, read as an integer and scaled, is its base-2
// logarithm plus the mantissa's error (0 to 0.086). Times 10 log10(2) that is 10 log10 P
// low by at most 0.27 dB, good enough to pick which two boundaries to compare with.
const double kDbPerBit = 10.0 * std::log10(2.0) / 4503599627370496.0;  // / 2^52
const double kDbAtBitsZero = -1023.0 * 10.0 * std::log10(2.0);

inline int32_t TableDecibels(double power, const double* bounds) {
  const double estimate =
      static_cast<double>(std::bit_cast<int64_t>(power)) * kDbPerBit + kDbAtBitsZero;
  // The true value lies within one step of the estimate's: k, k + 1 or k + 2.
  const int32_t k = static_cast<int32_t>(estimate) - 1;
  if (k < kMinTableDb || k + 2 > kMaxTableDb) return PowerToDecibels(power);
  const double* b = bounds - kMinTableDb;
  return k + (power >= b[k + 1] ? 1 : 0) + (power >= b[k + 2] ? 1 : 0);
}

// Output point of the transform that holds bin i: BitReverse7(i), written out at compile
// time so the fast path needs no call.
constexpr std::array<uint8_t, kFftSize> kBinToPoint = [] {
  std::array<uint8_t, kFftSize> a{};
  for (int i = 0; i < kFftSize; ++i) {
    int r = 0;
    for (int k = 0; k < 7; ++k) r |= ((i >> k) & 1) << (6 - k);
    a[i] = static_cast<uint8_t>(r);
  }
  return a;
}();

// Powers the plain way, for CPUs without AVX2 and FMA.
void PowersPlain(const int32_t* values, int32_t count, double* powers) {
  FftPoint points[kFftSize] = {};
  const int32_t loaded = std::clamp(count, 0, kFftSize);
  for (int32_t i = 0; i < loaded; ++i) points[i] = {static_cast<float>(values[i]), 0.0f};
  Fft128(points, points);
  for (int i = 0; i < kFftSize; ++i) {
    const FftPoint p = points[kBinToPoint[i]];
    powers[i] = static_cast<double>(p.re) * p.re + static_cast<double>(p.im) * p.im;
  }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KESTINE_SPECTRUM_AVX2 1

// Where the last stage below leaves the power of output point m: the points 2j go to
// slot j, the points 2j + 1 to slot 64 + j.
constexpr std::array<uint8_t, kFftSize> kBinToSlot = [] {
  std::array<uint8_t, kFftSize> a{};
  for (int i = 0; i < kFftSize; ++i) a[i] = static_cast<uint8_t>((kBinToPoint[i] & 1) * 64 + (kBinToPoint[i] >> 1));
  return a;
}();

// Four butterflies: A + B W1 and A + B W2, each sum in the order the transform defines.
struct Butterflies {
  __m256d r1, i1, r2, i2;
};

__attribute__((target("avx2,fma"))) inline Butterflies Butterfly4(
    __m256d are, __m256d aim, __m256d bre, __m256d bim, __m256d w1re, __m256d w1im,
    __m256d w2re, __m256d w2im) {
  // (are + bre w1re) - bim w1im and (aim + bre w1im) + bim w1re, and the same with W2.
  return {_mm256_fnmadd_pd(bim, w1im, _mm256_fmadd_pd(bre, w1re, are)),
          _mm256_fmadd_pd(bim, w1re, _mm256_fmadd_pd(bre, w1im, aim)),
          _mm256_fnmadd_pd(bim, w2im, _mm256_fmadd_pd(bre, w2re, are)),
          _mm256_fmadd_pd(bim, w2re, _mm256_fmadd_pd(bre, w2im, aim))};
}

__attribute__((target("avx2,fma"))) inline __m256d Widen(__m128 x) { return _mm256_cvtps_pd(x); }

__attribute__((target("avx2,fma"))) void PowersAvx2(const int32_t* values, int32_t count,
                                                    double* powers) {
  // The points as separate real and imaginary arrays, so four neighbours load at once.
  alignas(32) float re[kFftSize];
  alignas(32) float im[kFftSize] = {};
  const int32_t loaded = std::clamp(count, 0, kFftSize);
  for (int32_t i = 0; i < loaded; ++i) re[i] = static_cast<float>(values[i]);
  for (int32_t i = loaded; i < kFftSize; ++i) re[i] = 0.0f;

  // Stages 0 to 4: groups of at least eight points, so four butterflies share a twiddle.
  for (int stage = 0; stage < 5; ++stage) {
    const int half = (kFftSize / 2) >> stage;
    for (int g = 0; g < (1 << stage); ++g) {
      const __m256d w1re = _mm256_set1_pd(g_fftCos[2 * g]);
      const __m256d w1im = _mm256_set1_pd(g_fftSin[2 * g]);
      const __m256d w2re = _mm256_set1_pd(g_fftCos[2 * g + 1]);
      const __m256d w2im = _mm256_set1_pd(g_fftSin[2 * g + 1]);
      const int first = g * 2 * half;
      for (int t = first; t < first + half; t += 4) {
        const Butterflies b = Butterfly4(
            Widen(_mm_load_ps(re + t)), Widen(_mm_load_ps(im + t)),
            Widen(_mm_load_ps(re + t + half)), Widen(_mm_load_ps(im + t + half)), w1re, w1im,
            w2re, w2im);
        _mm_store_ps(re + t, _mm256_cvtpd_ps(b.r1));
        _mm_store_ps(im + t, _mm256_cvtpd_ps(b.i1));
        _mm_store_ps(re + t + half, _mm256_cvtpd_ps(b.r2));
        _mm_store_ps(im + t + half, _mm256_cvtpd_ps(b.i2));
      }
    }
  }

  // Stage 5: groups of four points (A A B B), two groups per eight points.
  for (int k = 0; k < 16; ++k) {
    float* r = re + 8 * k;
    float* i = im + 8 * k;
    const __m128 c = _mm_loadu_ps(g_fftCos + 4 * k);
    const __m128 s = _mm_loadu_ps(g_fftSin + 4 * k);
    const __m128 rlo = _mm_load_ps(r), rhi = _mm_load_ps(r + 4);
    const __m128 ilo = _mm_load_ps(i), ihi = _mm_load_ps(i + 4);
    const Butterflies b = Butterfly4(
        Widen(_mm_shuffle_ps(rlo, rhi, _MM_SHUFFLE(1, 0, 1, 0))),
        Widen(_mm_shuffle_ps(ilo, ihi, _MM_SHUFFLE(1, 0, 1, 0))),
        Widen(_mm_shuffle_ps(rlo, rhi, _MM_SHUFFLE(3, 2, 3, 2))),
        Widen(_mm_shuffle_ps(ilo, ihi, _MM_SHUFFLE(3, 2, 3, 2))),
        Widen(_mm_shuffle_ps(c, c, _MM_SHUFFLE(2, 2, 0, 0))),
        Widen(_mm_shuffle_ps(s, s, _MM_SHUFFLE(2, 2, 0, 0))),
        Widen(_mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 1, 1))),
        Widen(_mm_shuffle_ps(s, s, _MM_SHUFFLE(3, 3, 1, 1))));
    const __m128 r1 = _mm256_cvtpd_ps(b.r1), r2 = _mm256_cvtpd_ps(b.r2);
    const __m128 i1 = _mm256_cvtpd_ps(b.i1), i2 = _mm256_cvtpd_ps(b.i2);
    _mm_store_ps(r, _mm_shuffle_ps(r1, r2, _MM_SHUFFLE(1, 0, 1, 0)));
    _mm_store_ps(r + 4, _mm_shuffle_ps(r1, r2, _MM_SHUFFLE(3, 2, 3, 2)));
    _mm_store_ps(i, _mm_shuffle_ps(i1, i2, _MM_SHUFFLE(1, 0, 1, 0)));
    _mm_store_ps(i + 4, _mm_shuffle_ps(i1, i2, _MM_SHUFFLE(3, 2, 3, 2)));
  }

  // Stage 6: groups of two points (A B), four groups per eight points. The results are
  // rounded to single precision as the transform stores them, then squared straight away.
  alignas(32) double slots[kFftSize];
  for (int k = 0; k < 16; ++k) {
    const float* r = re + 8 * k;
    const float* i = im + 8 * k;
    const __m128 clo = _mm_loadu_ps(g_fftCos + 8 * k), chi = _mm_loadu_ps(g_fftCos + 8 * k + 4);
    const __m128 slo = _mm_loadu_ps(g_fftSin + 8 * k), shi = _mm_loadu_ps(g_fftSin + 8 * k + 4);
    const __m128 rlo = _mm_load_ps(r), rhi = _mm_load_ps(r + 4);
    const __m128 ilo = _mm_load_ps(i), ihi = _mm_load_ps(i + 4);
    const Butterflies b = Butterfly4(
        Widen(_mm_shuffle_ps(rlo, rhi, _MM_SHUFFLE(2, 0, 2, 0))),
        Widen(_mm_shuffle_ps(ilo, ihi, _MM_SHUFFLE(2, 0, 2, 0))),
        Widen(_mm_shuffle_ps(rlo, rhi, _MM_SHUFFLE(3, 1, 3, 1))),
        Widen(_mm_shuffle_ps(ilo, ihi, _MM_SHUFFLE(3, 1, 3, 1))),
        Widen(_mm_shuffle_ps(clo, chi, _MM_SHUFFLE(2, 0, 2, 0))),
        Widen(_mm_shuffle_ps(slo, shi, _MM_SHUFFLE(2, 0, 2, 0))),
        Widen(_mm_shuffle_ps(clo, chi, _MM_SHUFFLE(3, 1, 3, 1))),
        Widen(_mm_shuffle_ps(slo, shi, _MM_SHUFFLE(3, 1, 3, 1))));
    const __m256d r1 = Widen(_mm256_cvtpd_ps(b.r1)), i1 = Widen(_mm256_cvtpd_ps(b.i1));
    const __m256d r2 = Widen(_mm256_cvtpd_ps(b.r2)), i2 = Widen(_mm256_cvtpd_ps(b.i2));
    // re re + im im: both squares are exact, so one rounding either way.
    _mm256_store_pd(slots + 4 * k, _mm256_fmadd_pd(r1, r1, _mm256_mul_pd(i1, i1)));
    _mm256_store_pd(slots + 64 + 4 * k, _mm256_fmadd_pd(r2, r2, _mm256_mul_pd(i2, i2)));
  }
  for (int bin = 0; bin < kFftSize; ++bin) powers[bin] = slots[kBinToSlot[bin]];
}

bool CpuHasAvx2Fma() {
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return has;
}
#endif

}  // namespace

void SpectrumPowers(const int32_t* values, int32_t count, double* powers) {
#ifdef KESTINE_SPECTRUM_AVX2
  if (CpuHasAvx2Fma()) {
    PowersAvx2(values, count, powers);
    return;
  }
#endif
  PowersPlain(values, count, powers);
}

void PowersToDecibels(const double* powers, int32_t* decibels, int n) {
  const double* bounds = Bounds().data();
  for (int i = 0; i < n; ++i) decibels[i] = TableDecibels(powers[i], bounds);
}

void ComputeSpectrum(int32_t* values, int32_t count) {
  if (count <= 0) return;
  double powers[kFftSize];
  SpectrumPowers(values, count, powers);
  PowersToDecibels(powers, values, std::min(count, kFftSize));
  for (int32_t i = kFftSize; i < count; ++i) values[i] = values[i - kFftSize];
}
