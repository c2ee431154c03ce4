// Seeded noise for scripts/quality.sh: reads 8-bit 4:2:0 Y4M on standard input, adds noise
// to every plane and writes the same stream, header unchanged, to standard output.
//
//   quality_noise gauss SIGMA SEED    white Gaussian noise, new in every frame
//   quality_noise tgrain SIGMA SEED   grain that lingers: each pixel's noise is
//                                     0.8 * its previous frame's + new noise (sigma kept)
//   quality_noise sgrain SIGMA SEED   grain in clumps: white noise smoothed by a 5x5
//                                     binomial kernel (1 4 6 4 1 each way), scaled back to
//                                     SIGMA, new in every frame
//
// Values are rounded to the nearest code and clamped to 0..255. The generator is
// std::mt19937_64 with a Box-Muller transform written here, so the noise is the same on
// every machine and library.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct Gauss {
    std::mt19937_64 rng;
    bool spare = false;
    double next = 0;
    explicit Gauss(uint64_t seed) : rng(seed) {}
    double Uniform() { return (double(rng() >> 11) + 0.5) * (1.0 / 9007199254740992.0); }  // (0, 1)
    double operator()() {
        if (spare) {
            spare = false;
            return next;
        }
        const double r = std::sqrt(-2.0 * std::log(Uniform())), a = 6.283185307179586 * Uniform();
        next = r * std::sin(a);
        spare = true;
        return r * std::cos(a);
    }
};

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "quality_noise: %s\n", what.c_str());
    std::exit(1);
}

// 5-tap binomial smoothing of a w x h field, edges repeated.
void Smooth(std::vector<double>& f, int w, int h) {
    static const double k[5] = {1 / 16.0, 4 / 16.0, 6 / 16.0, 4 / 16.0, 1 / 16.0};
    std::vector<double> t(f.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int i = -2; i <= 2; ++i) s += k[i + 2] * f[size_t(y) * w + std::clamp(x + i, 0, w - 1)];
            t[size_t(y) * w + x] = s;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int i = -2; i <= 2; ++i) s += k[i + 2] * t[size_t(std::clamp(y + i, 0, h - 1)) * w + x];
            f[size_t(y) * w + x] = s;
        }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) Fail("usage: quality_noise gauss|tgrain|sgrain SIGMA SEED < in.y4m > out.y4m");
    const std::string mode = argv[1];
    const double sigma = std::atof(argv[2]);
    if (mode != "gauss" && mode != "tgrain" && mode != "sgrain") Fail("unknown mode " + mode);
    Gauss gauss(std::strtoull(argv[3], nullptr, 10));

    std::string header;
    for (int c; (c = std::getchar()) != '\n';) {
        if (c == EOF) Fail("no Y4M header");
        header += char(c);
    }
    if (header.rfind("YUV4MPEG2 ", 0) != 0) Fail("not Y4M");
    int w = 0, h = 0;
    std::string colour = "420";
    for (size_t p = 0; (p = header.find(' ', p)) != std::string::npos;) {
        ++p;
        if (header[p] == 'W') w = std::atoi(&header[p + 1]);
        if (header[p] == 'H') h = std::atoi(&header[p + 1]);
        if (header[p] == 'C') colour = header.substr(p + 1, header.find(' ', p) - p - 1);
    }
    if (colour != "420" && colour != "420jpeg" && colour != "420mpeg2" && colour != "420paldv") Fail("only 8-bit 4:2:0, not C" + colour);
    if (w <= 0 || h <= 0) Fail("no size in the header");
    std::printf("%s\n", header.c_str());

    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    const int pw[3] = {w, cw, cw}, ph[3] = {h, ch, ch};
    const double rho = 0.8, fresh = std::sqrt(1 - rho * rho);
    const double sgrainGain = 256.0 / 70.0;  // the kernel scales the standard deviation by 70/256 (its 1-D taps' squares sum to 70/256)
    std::vector<double> carry[3], field;
    std::vector<uint8_t> plane;
    std::string line;
    for (bool first = true;; first = false) {
        line.clear();
        int c;
        while ((c = std::getchar()) != '\n' && c != EOF) line += char(c);
        if (c == EOF && line.empty()) break;
        if (line.rfind("FRAME", 0) != 0) Fail("expected FRAME");
        std::printf("%s\n", line.c_str());
        for (int k = 0; k < 3; ++k) {
            const size_t n = size_t(pw[k]) * ph[k];
            plane.resize(n);
            if (std::fread(plane.data(), 1, n, stdin) != n) Fail("short frame");
            field.resize(n);
            for (double& v : field) v = gauss();
            if (mode == "gauss") {
                for (double& v : field) v *= sigma;
            } else if (mode == "tgrain") {
                if (first) carry[k] = field;
                else
                    for (size_t i = 0; i < n; ++i) carry[k][i] = rho * carry[k][i] + fresh * field[i];
                for (size_t i = 0; i < n; ++i) field[i] = sigma * carry[k][i];
            } else {
                Smooth(field, pw[k], ph[k]);
                for (double& v : field) v *= sigma * sgrainGain;
            }
            for (size_t i = 0; i < n; ++i)
                plane[i] = uint8_t(std::clamp(std::lround(plane[i] + field[i]), 0L, 255L));
            std::fwrite(plane.data(), 1, n, stdout);
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
