// Spectrum transform: bit reversal, twiddle tables, the 128-point transform and the
// decibel spectrum. Standard library only.
#include "spectrum.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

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

// log10(2) rounded to the nearest double, the value std::log10(2.0) returns. One unit
// lower turns the 60 dB of an impulse of 1000 into 59, so it must be exactly this value.
// Written out so it is a constant from the start, whatever static initialisation runs
// first.
constexpr double kLog10Of2 = 0x1.34413509f79ffp-2;

// The fast decibel step's table (below), built on first use.
struct DecibelTable;
const DecibelTable &Decibels();

} // namespace

int BitReverse7(int i)
{
    unsigned bits = static_cast<unsigned>(i);
    unsigned result = 0;
    for (int k = 0; k < 7; ++k) {
        result = result * 2 + (bits & 1u);
        bits >>= 1;
    }
    return static_cast<int>(result);
}

void InitFftTables()
{
    for (int i = 0; i < kFftSize; ++i) {
        const double a = i * kAngleStep;
        g_fftCos[BitReverse7(i)] = static_cast<float>(std::cos(a));
        g_fftSin[BitReverse7(i)] = static_cast<float>(std::sin(a));
    }
    // Build the decibel table now, at start-up, rather than in the first plot tick.
    Decibels();
}

FftPoint *Fft128(const FftPoint *src, FftPoint *dst)
{
    // Stage 0 reads src, every later stage reads what the one before wrote into dst. Each
    // butterfly reads and writes the same two points, so working in place is safe.
    // Every product below is of two single-precision values and so exact in double
    // precision: a compiler that fuses a multiply and an add changes no bit.
    const FftPoint *in = src;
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

int32_t PowerToDecibels(double power)
{
    if (power == 0.0)
        return 0;
    return static_cast<int32_t>(10.0 * (std::log2(power) * kLog10Of2));
}

void ComputeSpectrumReference(int32_t *values, int32_t count)
{
    FftPoint input[kWorkPoints] = {};
    FftPoint output[kWorkPoints] = {};
    // Samples past the work arrays would take no part in the transform anyway.
    const int32_t loaded = std::min(count, kWorkPoints);
    for (int32_t i = 0; i < loaded; ++i)
        input[i] = {static_cast<float>(values[i]), 0.0f};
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
//   power, so a table of where the steps are, found once with PowerToDecibels itself,
//   gives the same values with one comparison.
// - The transform runs four butterflies at a time in double precision where the CPU has
//   AVX2 and FMA. Each product of two single-precision numbers is exact in double
//   precision, so a fused multiply-add rounds exactly where the separate multiply and add
//   round: the sums come out the same to the bit. (Stage 0 drops the terms of the
//   imaginary parts, which are zero for real samples; that can change only the sign of
//   a zero, and no power depends on that.)
// - Values past the first 128 are copies: value i belongs to bin i mod 128.

namespace {

// The decibel table has one cell per power range with the same exponent and the same top
// two mantissa bits: the 13 bits of the double below the sign. A cell spans a factor of at
// most 1.25, under 1 dB, so at most one whole-decibel boundary lies inside it, and a
// power's value is the value at the start of its cell, plus one from that boundary on.
// Powers of a transform of 32-bit samples lie between 2^-298 (the smallest single-
// precision value, squared) and 2^77; the cells cover 2^-340 to 2^301 with room to
// spare, and everything outside them (and zero) takes the logarithm.
constexpr int kCellShift = 50;
constexpr int kMinCellExponent = -340;
constexpr int kMaxCellExponent = 300;
constexpr uint64_t kFirstCell = static_cast<uint64_t>(kMinCellExponent + 1023) << 2;
constexpr uint64_t kCells = (kMaxCellExponent - kMinCellExponent + 1) * 4;

struct DecibelTable {
    std::array<double, kCells> boundary; // smallest power of the cell one decibel up, or inf
    std::array<int16_t, kCells> base;    // the decibels at the start of the cell
};

double FromBits(uint64_t bits) { return std::bit_cast<double>(bits); }

// The smallest power in [lo, hi] whose decibels are at least d, given that lo's are below
// d and hi's are not. Bisection over the bit patterns: for positive doubles they are
// ordered like the doubles.
double SmallestPowerWithDecibels(double lo, double hi, int32_t d)
{
    uint64_t loBits = std::bit_cast<uint64_t>(lo);
    uint64_t hiBits = std::bit_cast<uint64_t>(hi);
    while (hiBits - loBits > 1) {
        const uint64_t mid = loBits + (hiBits - loBits) / 2;
        if (PowerToDecibels(FromBits(mid)) >= d)
            hiBits = mid;
        else
            loBits = mid;
    }
    return FromBits(hiBits);
}

// Built with PowerToDecibels itself, on this machine's logarithm, so the table and the
// logarithm cannot disagree about which side of a boundary a power falls on.
const DecibelTable &Decibels()
{
    static const DecibelTable table = [] {
        DecibelTable t{};
        for (uint64_t c = 0; c < kCells; ++c) {
            const double first = FromBits((kFirstCell + c) << kCellShift);
            const double last = FromBits(((kFirstCell + c + 1) << kCellShift) - 1);
            const int32_t base = PowerToDecibels(first);
            t.base[c] = static_cast<int16_t>(base);
            t.boundary[c] = PowerToDecibels(last) > base ? SmallestPowerWithDecibels(first, last, base + 1)
                                                         : std::numeric_limits<double>::infinity();
        }
        return t;
    }();
    return table;
}

inline int32_t TableDecibels(double power, const DecibelTable &table)
{
    const uint64_t cell = (std::bit_cast<uint64_t>(power) >> kCellShift) - kFirstCell;
    if (cell >= kCells)
        return PowerToDecibels(power);
    return table.base[cell] + (power >= table.boundary[cell] ? 1 : 0);
}

// Output point of the transform that holds bin i: BitReverse7(i), written out at compile
// time so the fast path needs no call.
constexpr std::array<uint8_t, kFftSize> kBinToPoint = [] {
    std::array<uint8_t, kFftSize> a{};
    for (int i = 0; i < kFftSize; ++i) {
        int r = 0;
        for (int k = 0; k < 7; ++k)
            r |= ((i >> k) & 1) << (6 - k);
        a[i] = static_cast<uint8_t>(r);
    }
    return a;
}();

// The two ways below leave the 128 powers in "slots" in the order their last stage
// produces them, and return where bin i's power is: powers[bin] = slots[order[bin]].
// The decibel step then reads them in bin order without a separate reordering pass.

// The plain way, for CPUs without AVX2 and FMA: slot m holds output point m.
const uint8_t *PowerSlotsPlain(const int32_t *values, int32_t count, double *slots)
{
    FftPoint points[kFftSize] = {};
    const int32_t loaded = std::clamp(count, 0, kFftSize);
    for (int32_t i = 0; i < loaded; ++i)
        points[i] = {static_cast<float>(values[i]), 0.0f};
    Fft128(points, points);
    for (int m = 0; m < kFftSize; ++m)
        slots[m] = static_cast<double>(points[m].re) * points[m].re + static_cast<double>(points[m].im) * points[m].im;
    return kBinToPoint.data();
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KESTINE_SPECTRUM_AVX2 1

// Where the last stage below leaves the power of output point m: the points 2j go to
// slot j, the points 2j + 1 to slot 64 + j.
constexpr std::array<uint8_t, kFftSize> kBinToSlot = [] {
    std::array<uint8_t, kFftSize> a{};
    for (int i = 0; i < kFftSize; ++i) {
        const int point = kBinToPoint[i];
        a[i] = static_cast<uint8_t>((point & 1) * 64 + (point >> 1));
    }
    return a;
}();

// Four butterflies: A + B W1 and A + B W2, each sum in the order the transform defines.
struct Butterflies {
    __m256d r1, i1, r2, i2;
};

__attribute__((target("avx2,fma"))) inline Butterflies Butterfly4(
    __m256d are, __m256d aim, __m256d bre, __m256d bim, __m256d w1re, __m256d w1im, __m256d w2re, __m256d w2im)
{
    // (are + bre w1re) - bim w1im and (aim + bre w1im) + bim w1re, and the same with W2.
    return {_mm256_fnmadd_pd(bim, w1im, _mm256_fmadd_pd(bre, w1re, are)),
        _mm256_fmadd_pd(bim, w1re, _mm256_fmadd_pd(bre, w1im, aim)),
        _mm256_fnmadd_pd(bim, w2im, _mm256_fmadd_pd(bre, w2re, are)),
        _mm256_fmadd_pd(bim, w2re, _mm256_fmadd_pd(bre, w2im, aim))};
}

__attribute__((target("avx2,fma"))) inline __m256d Widen(__m128 x) { return _mm256_cvtps_pd(x); }

__attribute__((target("avx2,fma"))) const uint8_t *PowerSlotsAvx2(const int32_t *values, int32_t count, double *slots)
{
    // The points as separate real and imaginary arrays, so four neighbours load at once.
    // im needs no zeroing: stage 0 below writes it without reading it.
    alignas(32) float re[kFftSize];
    alignas(32) float im[kFftSize];
    const int32_t loaded = std::clamp(count, 0, kFftSize);
    int32_t n = 0;
    for (; n + 8 <= loaded; n += 8)
        _mm256_store_ps(re + n, _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(values + n))));
    for (; n < loaded; ++n)
        re[n] = static_cast<float>(values[n]);
    for (; n < kFftSize; ++n)
        re[n] = 0.0f;

    // Stage 0: the samples are real, so A and B have no imaginary part. With bim = aim = 0
    // the butterfly's sums lose only terms of zero: (are + bre w1re) - 0 and (0 + bre w1im)
    // + 0 are are + bre w1re and bre w1im, apart from the sign of a zero result, which no
    // power depends on.
    {
        const __m256d w1re = _mm256_set1_pd(g_fftCos[0]);
        const __m256d w1im = _mm256_set1_pd(g_fftSin[0]);
        const __m256d w2re = _mm256_set1_pd(g_fftCos[1]);
        const __m256d w2im = _mm256_set1_pd(g_fftSin[1]);
        for (int t = 0; t < kFftSize / 2; t += 4) {
            const __m256d are = Widen(_mm_load_ps(re + t));
            const __m256d bre = Widen(_mm_load_ps(re + t + kFftSize / 2));
            _mm_store_ps(re + t, _mm256_cvtpd_ps(_mm256_fmadd_pd(bre, w1re, are)));
            _mm_store_ps(im + t, _mm256_cvtpd_ps(_mm256_mul_pd(bre, w1im)));
            _mm_store_ps(re + t + kFftSize / 2, _mm256_cvtpd_ps(_mm256_fmadd_pd(bre, w2re, are)));
            _mm_store_ps(im + t + kFftSize / 2, _mm256_cvtpd_ps(_mm256_mul_pd(bre, w2im)));
        }
    }

    // Stages 1 to 4: groups of at least eight points, so four butterflies share a twiddle.
    for (int stage = 1; stage < 5; ++stage) {
        const int half = (kFftSize / 2) >> stage;
        for (int g = 0; g < (1 << stage); ++g) {
            const __m256d w1re = _mm256_set1_pd(g_fftCos[2 * g]);
            const __m256d w1im = _mm256_set1_pd(g_fftSin[2 * g]);
            const __m256d w2re = _mm256_set1_pd(g_fftCos[2 * g + 1]);
            const __m256d w2im = _mm256_set1_pd(g_fftSin[2 * g + 1]);
            const int first = g * 2 * half;
            for (int t = first; t < first + half; t += 4) {
                const Butterflies b = Butterfly4(Widen(_mm_load_ps(re + t)), Widen(_mm_load_ps(im + t)),
                    Widen(_mm_load_ps(re + t + half)), Widen(_mm_load_ps(im + t + half)), w1re, w1im, w2re, w2im);
                _mm_store_ps(re + t, _mm256_cvtpd_ps(b.r1));
                _mm_store_ps(im + t, _mm256_cvtpd_ps(b.i1));
                _mm_store_ps(re + t + half, _mm256_cvtpd_ps(b.r2));
                _mm_store_ps(im + t + half, _mm256_cvtpd_ps(b.i2));
            }
        }
    }

    // Stage 5: groups of four points (A A B B), two groups per eight points.
    for (int k = 0; k < 16; ++k) {
        float *r = re + 8 * k;
        float *i = im + 8 * k;
        const __m128 c = _mm_loadu_ps(g_fftCos + 4 * k);
        const __m128 s = _mm_loadu_ps(g_fftSin + 4 * k);
        const __m128 rlo = _mm_load_ps(r), rhi = _mm_load_ps(r + 4);
        const __m128 ilo = _mm_load_ps(i), ihi = _mm_load_ps(i + 4);
        const Butterflies b = Butterfly4(Widen(_mm_shuffle_ps(rlo, rhi, _MM_SHUFFLE(1, 0, 1, 0))),
            Widen(_mm_shuffle_ps(ilo, ihi, _MM_SHUFFLE(1, 0, 1, 0))),
            Widen(_mm_shuffle_ps(rlo, rhi, _MM_SHUFFLE(3, 2, 3, 2))),
            Widen(_mm_shuffle_ps(ilo, ihi, _MM_SHUFFLE(3, 2, 3, 2))),
            Widen(_mm_shuffle_ps(c, c, _MM_SHUFFLE(2, 2, 0, 0))), Widen(_mm_shuffle_ps(s, s, _MM_SHUFFLE(2, 2, 0, 0))),
            Widen(_mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 1, 1))), Widen(_mm_shuffle_ps(s, s, _MM_SHUFFLE(3, 3, 1, 1))));
        const __m128 r1 = _mm256_cvtpd_ps(b.r1), r2 = _mm256_cvtpd_ps(b.r2);
        const __m128 i1 = _mm256_cvtpd_ps(b.i1), i2 = _mm256_cvtpd_ps(b.i2);
        _mm_store_ps(r, _mm_shuffle_ps(r1, r2, _MM_SHUFFLE(1, 0, 1, 0)));
        _mm_store_ps(r + 4, _mm_shuffle_ps(r1, r2, _MM_SHUFFLE(3, 2, 3, 2)));
        _mm_store_ps(i, _mm_shuffle_ps(i1, i2, _MM_SHUFFLE(1, 0, 1, 0)));
        _mm_store_ps(i + 4, _mm_shuffle_ps(i1, i2, _MM_SHUFFLE(3, 2, 3, 2)));
    }

    // Stage 6: groups of two points (A B), four groups per eight points. The results are
    // rounded to single precision as the transform stores them, then squared straight away.
    for (int k = 0; k < 16; ++k) {
        const float *r = re + 8 * k;
        const float *i = im + 8 * k;
        const __m128 clo = _mm_loadu_ps(g_fftCos + 8 * k), chi = _mm_loadu_ps(g_fftCos + 8 * k + 4);
        const __m128 slo = _mm_loadu_ps(g_fftSin + 8 * k), shi = _mm_loadu_ps(g_fftSin + 8 * k + 4);
        const __m128 rlo = _mm_load_ps(r), rhi = _mm_load_ps(r + 4);
        const __m128 ilo = _mm_load_ps(i), ihi = _mm_load_ps(i + 4);
        const Butterflies b = Butterfly4(Widen(_mm_shuffle_ps(rlo, rhi, _MM_SHUFFLE(2, 0, 2, 0))),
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
        _mm256_storeu_pd(slots + 4 * k, _mm256_fmadd_pd(r1, r1, _mm256_mul_pd(i1, i1)));
        _mm256_storeu_pd(slots + 64 + 4 * k, _mm256_fmadd_pd(r2, r2, _mm256_mul_pd(i2, i2)));
    }
    return kBinToSlot.data();
}

// KESTINE_SPECTRUM_PLAIN=1 in the environment takes the plain way on any CPU, so that
// its tests can run here too.
bool UseAvx2Fma()
{
    static const bool use = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
        std::getenv("KESTINE_SPECTRUM_PLAIN") == nullptr;
    return use;
}
#endif

} // namespace

namespace {

const uint8_t *PowerSlots(const int32_t *values, int32_t count, double *slots)
{
#ifdef KESTINE_SPECTRUM_AVX2
    if (UseAvx2Fma())
        return PowerSlotsAvx2(values, count, slots);
#endif
    return PowerSlotsPlain(values, count, slots);
}

} // namespace

void SpectrumPowers(const int32_t *values, int32_t count, double *powers)
{
    alignas(32) double slots[kFftSize];
    const uint8_t *order = PowerSlots(values, count, slots);
    for (int bin = 0; bin < kFftSize; ++bin)
        powers[bin] = slots[order[bin]];
}

void PowersToDecibels(const double *powers, int32_t *decibels, int n)
{
    const DecibelTable &table = Decibels();
    for (int i = 0; i < n; ++i)
        decibels[i] = TableDecibels(powers[i], table);
}

void ComputeSpectrum(int32_t *values, int32_t count)
{
    if (count <= 0)
        return;
    const DecibelTable &table = Decibels();
    alignas(32) double slots[kFftSize];
    const uint8_t *order = PowerSlots(values, count, slots);
    const int32_t bins = std::min(count, kFftSize);
    for (int32_t bin = 0; bin < bins; ++bin)
        values[bin] = TableDecibels(slots[order[bin]], table);
    // Value i belongs to bin i mod 128: the same power, so the same decibels.
    for (int32_t i = kFftSize; i < count; ++i)
        values[i] = values[i - kFftSize];
}
