// Writes vek's own sounds as 16-bit mono WAV files: the ring of a waiting call and the
// chime of the time-out notification. Run at build time; the files land beside vek.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int RATE = 22050;
constexpr double PI = 3.14159265358979323846;

void writeWav(const std::string &path, const std::vector<double> &samples)
{
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char *>(&v), 2); };
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(RATE);
    u32(RATE * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    for (double s : samples) {
        const auto v = static_cast<int16_t>(std::lround(std::clamp(s, -1.0, 1.0) * 32000.0));
        u16(static_cast<uint16_t>(v));
    }
}

// A telephone ring: the 440 Hz and 480 Hz pair, warbled at 20 Hz, in two short bursts.
std::vector<double> ring()
{
    std::vector<double> s;
    for (double burst : {0.0, 0.55}) {
        (void)burst;
        for (int i = 0; i < RATE * 4 / 10; ++i) {
            const double t = static_cast<double>(i) / RATE;
            const double warble = 0.5 + 0.5 * std::sin(2 * PI * 20 * t);
            const double fade = std::min(1.0, std::min(t, 0.4 - t) * 100);
            s.push_back(0.35 * fade * warble * (std::sin(2 * PI * 440 * t) + std::sin(2 * PI * 480 * t)));
        }
        s.insert(s.end(), RATE * 15 / 100, 0.0);
    }
    return s;
}

// A chime: three bell notes falling a third at a time, each dying away.
std::vector<double> chimes()
{
    const double notes[] = {1046.5, 880.0, 698.5};
    std::vector<double> s(static_cast<size_t>(RATE * 1.4), 0.0);
    for (int n = 0; n < 3; ++n) {
        const size_t start = static_cast<size_t>(n * RATE * 0.25);
        for (size_t i = 0; start + i < s.size(); ++i) {
            const double t = static_cast<double>(i) / RATE;
            const double env = std::exp(-t * 4.0) * std::min(1.0, t * 400);
            s[start + i] +=
                0.3 * env * (std::sin(2 * PI * notes[n] * t) + 0.3 * std::sin(2 * PI * 2.76 * notes[n] * t));
        }
    }
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sounds OUTPUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    writeWav(dir + "/VEKRing.wav", ring());
    writeWav(dir + "/chimes.wav", chimes());
    return 0;
}
