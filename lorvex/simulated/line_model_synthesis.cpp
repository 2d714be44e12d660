#include "line_model_synthesis.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace v92::lorvex {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The angle of tone k at sample n, rounded as the term-by-term sum rounds it.
inline double toneAngle(size_t k, size_t n) { return 2 * kPi * static_cast<double>(k * n) / 128.0; }

// cos and sin of every tone's angle at every sample of a block, measured once (128 KiB).
struct ToneTables {
    std::vector<double> cosine, sine; // [n * kBins + k]
    ToneTables() : cosine(kBlock * kBins), sine(kBlock * kBins)
    {
        for (size_t n = 0; n < kBlock; ++n)
            for (size_t k = 0; k < kBins; ++k) {
                cosine[n * kBins + k] = std::cos(toneAngle(k, n));
                sine[n * kBins + k] = std::sin(toneAngle(k, n));
            }
    }
};

const ToneTables &tables()
{
    static const ToneTables t;
    return t;
}

} // namespace

void synthesiseBlock(
    const std::array<double, kBins> &amp, const std::array<double, kBins> &phase, int32_t *out, size_t count)
{
    const ToneTables &t = tables();
    std::array<double, kBins> cosPhase{}, sinPhase{};
    for (size_t k = 0; k < kBins; ++k) {
        cosPhase[k] = std::cos(phase[k]);
        sinPhase[k] = std::sin(phase[k]);
    }
    for (size_t n = 0; n < std::min(count, kBlock); ++n) {
        const double *c = &t.cosine[n * kBins];
        const double *s = &t.sine[n * kBins];
        double x = 0;
        for (size_t k = 0; k < kBins; ++k) {
            // The sum's own term is cos(r) with r = angle + phase rounded to a double; the tables
            // give cos and sin of the unrounded angle + phase, and r's rounding error e (found
            // exactly, Knuth's two-sum) is put back to first order: cos(r) = cos(a + p) + e sin(a + p).
            // Without it the sum drifts from the term-by-term one by a millionth, enough to
            // round a sample the other way now and then.
            const double a = toneAngle(k, n);
            const double p = phase[k];
            const double r = a + p;
            const double pPart = r - a;
            const double e = (a - (r - pPart)) + (p - pPart);
            const double cosSum = c[k] * cosPhase[k] - s[k] * sinPhase[k];
            const double sinSum = s[k] * cosPhase[k] + c[k] * sinPhase[k];
            x += amp[k] * (cosSum + e * sinSum);
        }
        out[n] = static_cast<int32_t>(std::lround(std::clamp(x, -2147483647.0, 2147483647.0)));
    }
}

} // namespace v92::lorvex
