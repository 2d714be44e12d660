// Speed of the spectrum transform, side by side with the same whole job done by FFTW:
// samples in, whole-decibel values out, in place. Run with
//   kestine_spectrum_bench --benchmark_min_time=0.2
// and compare the Fftw/N line with the ComputeSpectrum/N line of the same N.
#include "spectrum.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Line-like samples: a few tones over noise, as 32-bit integers.
std::vector<int32_t> Samples(int count)
{
    std::mt19937 rng(42);
    std::normal_distribution<double> noise(0.0, 300.0);
    std::vector<int32_t> x(count);
    for (int n = 0; n < count; ++n) {
        const double t = n / 128.0 * 2 * 3.141592653589793;
        x[n] = static_cast<int32_t>(20000 * std::cos(5 * t) + 8000 * std::sin(23 * t + 1) + noise(rng));
    }
    return x;
}

void RunSpectrum(benchmark::State &state, void (*compute)(int32_t *, int32_t))
{
    InitFftTables();
    const int count = static_cast<int>(state.range(0));
    const std::vector<int32_t> samples = Samples(count);
    int32_t values[kSpectrumCapacity];
    for (auto _ : state) {
        std::memcpy(values, samples.data(), count * sizeof(int32_t));
        compute(values, count);
        benchmark::DoNotOptimize(values);
        benchmark::ClobberMemory();
    }
}

void ComputeSpectrumBench(benchmark::State &state) { RunSpectrum(state, &ComputeSpectrum); }
void ComputeSpectrumReferenceBench(benchmark::State &state) { RunSpectrum(state, &ComputeSpectrumReference); }

// The same job with FFTW: a single-precision 128-point real-to-complex plan made once,
// then the power of each of the 65 distinct bins in double precision and the same scalar
// decibel conversion. The upper bins of a real block mirror the lower ones, so their
// values are copied rather than computed again, as any FFTW user would do.
void FftwBench(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    const std::vector<int32_t> samples = Samples(count);
    float *in = fftwf_alloc_real(128);
    fftwf_complex *out = fftwf_alloc_complex(65);
    const fftwf_plan plan = fftwf_plan_dft_r2c_1d(128, in, out, FFTW_MEASURE);
    int32_t values[kSpectrumCapacity];
    for (auto _ : state) {
        std::memcpy(values, samples.data(), count * sizeof(int32_t));
        const int loaded = std::min(count, 128);
        for (int i = 0; i < loaded; ++i)
            in[i] = static_cast<float>(values[i]);
        for (int i = loaded; i < 128; ++i)
            in[i] = 0.0f;
        fftwf_execute(plan);
        int32_t bins[128];
        for (int k = 0; k <= 64; ++k) {
            const double re = out[k][0];
            const double im = out[k][1];
            bins[k] = PowerToDecibels(re * re + im * im);
        }
        for (int k = 65; k < 128; ++k)
            bins[k] = bins[128 - k];
        for (int i = 0; i < count; ++i)
            values[i] = bins[i % 128];
        benchmark::DoNotOptimize(values);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(out);
    fftwf_free(in);
}

// FFTW's transform alone: the rest of its whole job is the logarithms.
void FftwTransformBench(benchmark::State &state)
{
    const std::vector<int32_t> samples = Samples(128);
    float *in = fftwf_alloc_real(128);
    fftwf_complex *out = fftwf_alloc_complex(65);
    const fftwf_plan plan = fftwf_plan_dft_r2c_1d(128, in, out, FFTW_MEASURE);
    for (int i = 0; i < 128; ++i)
        in[i] = static_cast<float>(samples[i]);
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(out);
    fftwf_free(in);
}

// The parts of ComputeSpectrum alone, to see where the time goes.
void Fft128Bench(benchmark::State &state)
{
    InitFftTables();
    FftPoint x[128];
    const std::vector<int32_t> samples = Samples(128);
    for (int i = 0; i < 128; ++i)
        x[i] = {static_cast<float>(samples[i]), 0.0f};
    FftPoint y[128];
    for (auto _ : state) {
        benchmark::DoNotOptimize(Fft128(x, y));
        benchmark::ClobberMemory();
    }
}

void SpectrumPowersBench(benchmark::State &state)
{
    InitFftTables();
    const std::vector<int32_t> samples = Samples(128);
    double powers[128];
    for (auto _ : state) {
        SpectrumPowers(samples.data(), 128, powers);
        benchmark::DoNotOptimize(powers);
        benchmark::ClobberMemory();
    }
}

void DecibelsBench(benchmark::State &state, bool batch)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> exponent(-2.0, 14.0);
    double powers[128];
    for (double &p : powers)
        p = std::pow(10.0, exponent(rng));
    int32_t out[128];
    for (auto _ : state) {
        if (batch) {
            PowersToDecibels(powers, out, 128);
        } else {
            for (int i = 0; i < 128; ++i)
                out[i] = PowerToDecibels(powers[i]);
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(ComputeSpectrumBench)->Name("ComputeSpectrum")->Arg(128)->Arg(200);
BENCHMARK(FftwBench)->Name("Fftw")->Arg(128)->Arg(200);
BENCHMARK(ComputeSpectrumReferenceBench)->Name("ComputeSpectrumReference")->Arg(128)->Arg(200);
BENCHMARK(FftwTransformBench)->Name("FftwTransformOnly");
BENCHMARK(Fft128Bench)->Name("Fft128");
BENCHMARK(SpectrumPowersBench)->Name("SpectrumPowers");
BENCHMARK_CAPTURE(DecibelsBench, PowerToDecibels_x128, false);
BENCHMARK_CAPTURE(DecibelsBench, PowersToDecibels_128, true);

BENCHMARK_MAIN();
