// Spectrum transform of the line console: turns a block of signed 32-bit line samples into
// a power spectrum in whole decibels, in place.
//
// This header is the whole contract of the transform. It needs the C++ standard library
// and nothing else, so it builds and is tested on its own.
//
// The numbers are fixed to the bit: samples are loaded as single-precision floats, every
// butterfly is summed in double precision in a fixed order and stored back in single
// precision, the twiddles come from fixed single-precision tables, and decibel values are
// truncated toward zero. Two builds of this unit on the same C library give the same
// values for the same samples.
//
// Typical use (the console's plot, twenty times a second):
//
//     InitFftTables();                 // once, before the first transform
//     ...
//     int32_t block[kSpectrumCapacity];  // the caller owns the memory
//     int32_t count = ...;             // samples delivered, at most kSpectrumCapacity
//     ComputeSpectrum(block, count);   // block[i] is now bin i's power in whole decibels
//
// Not re-entrant across threads while InitFftTables runs: the tables are process-wide.
// ComputeSpectrum and Fft128 themselves keep no state between calls.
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
// numbers, as sine and cosine return them.
void InitFftTables();

// Unnormalised forward 128-point DFT (negative exponent, no division by 128), radix 2,
// decimation in time: natural order in, bit-reversed order out.
//
//     dst[m] == X[BitReverse7(m)],  X[k] = sum over n of src[n] * exp(-j 2 pi n k / 128)
//
// src: 128 points, only read. dst: 128 points, written. src and dst may be the same array
// (the transform then runs in place); otherwise they must not overlap. Returns dst.
// Requires InitFftTables.
FftPoint* Fft128(const FftPoint* src, FftPoint* dst);

// Turns count samples into decibel values, in place: afterwards values[i] is
// 10 * log10 of the power of frequency bin i mod 128 of the first 128 samples (missing
// samples are zeros), truncated toward zero. No window, no scaling by the block length:
// an impulse of 1000 gives 60 in every bin. A power of exactly zero gives 0.
//
// - count 0 or less: values are left untouched.
// - count below 128: the block is padded with zeros; only values[0..count-1] change.
// - count above 128: samples past the first 128 take no part in the transform; their
//   values become the decibels of bins 0, 1, 2 ... again (for a real block the mirror
//   images of bins 128, 127, 126 ..., which have the same power up to rounding).
// - count above kSpectrumCapacity: the same rule goes on (values[i] belongs to bin
//   i mod 128); nothing is read or written beyond values[count - 1], and the transform's
//   work memory never grows, so any count is safe.
//
// Samples of magnitude above 2^24 lose their low bits when loaded as floats.
// Requires InitFftTables. Allocates nothing; the work memory lives on the stack. The first
// call also builds the decibel table of PowersToDecibels (about a millisecond).
// Gives the same values as ComputeSpectrumReference, bit for bit, with a fraction of the
// work: four butterflies at a time where the CPU has AVX2 and FMA, no logarithms.
void ComputeSpectrum(int32_t* values, int32_t count);

// The same job as ComputeSpectrum, done step by step as defined: zeroed work arrays,
// Fft128, then PowerToDecibels for each value. Slower; kept as the yardstick that
// ComputeSpectrum is checked against bit for bit.
void ComputeSpectrumReference(int32_t* values, int32_t count);

// The power of each of the 128 bins, in natural order, as ComputeSpectrum has it just
// before the decibel step: powers[k] = re * re + im * im of bin k of the first
// min(count, 128) samples padded with zeros, in double precision. powers holds 128 values.
// Requires InitFftTables.
void SpectrumPowers(const int32_t* values, int32_t count, double* powers);

// Whole decibels of one power: 10 * (log2(power) * log10(2)) in double precision,
// truncated toward zero; 0 when power is exactly 0. power must be finite and not negative.
//
//     PowerToDecibels(1e6) == 60, PowerToDecibels(0.5) == -3, PowerToDecibels(0) == 0
int32_t PowerToDecibels(double power);

// PowerToDecibels for n powers at once, giving exactly the same values several times
// faster: no logarithm is taken for powers between 2^-340 and 2^301 (-1023 to +906 dB,
// which covers every power of ComputeSpectrum); their values come from a table of where
// the whole-decibel steps lie, built with PowerToDecibels itself on the first call (about
// a millisecond). Later calls allocate nothing. powers must be finite and not negative.
void PowersToDecibels(const double* powers, int32_t* decibels, int n);
