// Spectrum transform of the line console: turns a block of signed 32-bit line samples into
// a power spectrum in whole decibels, in place.
//
// This header is the whole contract of the transform. It needs the C++ standard library
// and nothing else, so it builds and is tested on its own.
//
// The numbers are fixed to the bit: samples are loaded as single-precision floats, every
// butterfly is summed in double precision in a fixed order and stored back in single
// precision, the twiddles come from fixed single-precision tables, and decibel values are
// truncated toward zero. The same samples give the same values on every call and on
// every path through the code.
//
// Typical use (the console's plot, twenty times a second):
//
//     InitFftTables();                     // once, before the first transform
//     ...
//     int32_t block[kSpectrumCapacity];    // the caller owns the memory
//     int32_t count = ...;                 // samples delivered, at most kSpectrumCapacity
//     ComputeSpectrum(block, count);       // block[i]: bin i's power in whole decibels
//
// Threads: the tables are process-wide and written only by InitFftTables; run it before
// any other thread uses the transform. The transform and the spectrum routines keep
// nothing from one call to the next.
#pragma once

#include <cstdint>

// One complex point: the real part followed by the imaginary part. Arrays of points are
// contiguous, so an array of n points is 2n floats.
struct FftPoint {
    float re;
    float im;
};

// Points in one transform.
inline constexpr int kFftSize = 128;

// Largest block the plot hands over: the modem delivers at most 200 live samples.
inline constexpr int32_t kSpectrumCapacity = 200;

// Twiddle tables, in bit-reversed order: entry m holds the cosine and the sine of
// BitReverse7(m) times the angle step -3.14159265358979 / 64, rounded to single
// precision. Entries 2m and 2m+1 are a twiddle and (up to rounding) its negative.
// Zero until InitFftTables runs.
extern float g_fftCos[kFftSize];
extern float g_fftSin[kFftSize];

// The low 7 bits of i in reverse order, 0 to 127. Higher bits do not contribute, so
// BitReverse7(i) == BitReverse7(i - 128) for i from 128 to 255.
//
//     BitReverse7(1) == 64, BitReverse7(3) == 96, BitReverse7(64) == 1
int BitReverse7(int i);

// Fills g_fftCos and g_fftSin. Call once before the first transform; calling it again
// rebuilds identical tables. Nothing is forced to an exact value: the cosines of a
// quarter and three quarters of a turn and the sine of half a turn stay tiny non-zero
// numbers, as sine and cosine return them. The first call also builds the decibel table
// of PowersToDecibels (about 2 ms), so that no spectrum call has to.
void InitFftTables();

// Unnormalised forward 128-point DFT (negative exponent, no division by 128), radix 2,
// decimation in time: natural order in, bit-reversed order out.
//
//     dst[m] == X[BitReverse7(m)],  X[k] = sum over n of src[n] * exp(-j 2 pi n k / 128)
//
// src: 128 points, only read. dst: 128 points, written. src and dst may be the same array
// (the transform then runs in place); otherwise they must not overlap. Returns dst.
// Requires InitFftTables.
FftPoint *Fft128(const FftPoint *src, FftPoint *dst);

// Turns count samples into decibel values, in place: afterwards values[i] is
// 10 * log10 of the power of frequency bin i mod 128 of the first 128 samples (missing
// samples count as zeros), truncated toward zero. No window, no scaling by the block
// length: an impulse of 1000 gives 60 in every bin. A power of exactly zero gives 0.
//
// - count 0 or less: values are left untouched.
// - count below 128: the block is padded with zeros; only values[0..count-1] change.
// - count from 129 to kSpectrumCapacity: samples past the first 128 take no part in the
//   transform; values[128..] become the decibels of bins 0, 1, 2 ... again, equal to
//   values[0..] (for a real block, the mirror images of bins 128, 127, 126 ...).
// - count above kSpectrumCapacity, which the plot never passes: the same rule goes on,
//   values[i] = values[i mod 128]. Only values[0..count-1] are read or written, and the
//   work memory stays the same fixed size, so no count can overrun it.
//
// Samples of magnitude above 2^24 lose their low bits when loaded as floats.
// Requires InitFftTables. Allocates nothing; the work memory lives on the stack.
// Gives exactly the values of ComputeSpectrumReference, with a fraction of its work:
// four butterflies at a time where the CPU has AVX2 and FMA, and no logarithms.
// (KESTINE_SPECTRUM_PLAIN set in the environment makes it take its portable path on any
// CPU, so the tests can check that path too.)
void ComputeSpectrum(int32_t *values, int32_t count);

// The same job as ComputeSpectrum, done step by step as defined: zeroed work arrays,
// Fft128, then PowerToDecibels for each value. Several times slower; kept as the
// yardstick that ComputeSpectrum is checked against bit for bit.
void ComputeSpectrumReference(int32_t *values, int32_t count);

// The power of each bin as ComputeSpectrum has it just before the decibel step:
// powers[k] = re * re + im * im, in double precision, of bin k of the transform of the
// first min(count, 128) samples padded with zeros. powers: room for 128 values, written
// in natural bin order. Requires InitFftTables.
void SpectrumPowers(const int32_t *values, int32_t count, double *powers);

// Whole decibels of one power: 10 * (log2(power) * log10(2)) in double precision,
// truncated toward zero; 0 when power is exactly 0. power must be finite and not negative.
//
//     PowerToDecibels(1e6) == 60, PowerToDecibels(0.5) == -3, PowerToDecibels(0) == 0
int32_t PowerToDecibels(double power);

// PowerToDecibels for n powers at once, giving exactly the same values several times
// faster: no logarithm is taken for powers from 2^-340 to 2^301 (-1023 to +906 dB,
// every power ComputeSpectrum can meet). Their values come from a table of where the
// whole-decibel steps lie, built with PowerToDecibels itself on first use (about 2 ms;
// InitFftTables does it up front). Allocates nothing. powers must be finite and not
// negative.
void PowersToDecibels(const double *powers, int32_t *decibels, int n);
