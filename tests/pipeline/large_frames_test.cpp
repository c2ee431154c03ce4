// Frames beyond 1920 x 1088 through the kernels and through the whole filter: the stage
// entries of the wavelet and temporal tables on the geometries of the larger size classes
// (portrait 1088 x 1920, 2560 x 1440, 3840 x 2160, 4096 x 2160 and the largest, 4096 x 4096)
// at every offered level against the scalar twins; the round trip with every strength at
// zero; and frames within 1920 x 1088, which give the same bits whether the host asked
// for larger frames or not.
#include <gtest/gtest.h>
#include <pmmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "hostkit.h"
#include "kernel_compare.h"
#include "kernel_harness.h"
#include "temporal/temporal_kernels.h"
#include "wavelet/plane_geometry.h"
#include "wavelet/wavelet_kernels.h"

namespace {

using testsupport::GuardedBuffer;
using testsupport::KernelCheck;
using testsupport::Outputs;

// The frames of the larger classes, as given.
struct Frame {
    int width, height;
    std::string Name() const {
        const PlaneGeometry g = PlaneGeometryForFrame(width, height);
        return std::to_string(width) + "x" + std::to_string(height) + " in " + std::to_string(g.S) + "x" +
               std::to_string(g.R);
    }
};
const Frame kFrames[] = {{1088, 1920}, {2560, 1440}, {3840, 2160}, {4096, 2160}, {4096, 4096}};
constexpr size_t kLargest = 4;

// Runs `body` under the driver's control register (flush to zero, division by zero
// unmasked), as every stage runs in the filter.
template <class F>
void UnderDriverCsr(F body) {
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(0x9D80u);
    body();
    _mm_setcsr(saved);
}

// A quick generator for inputs of tens of millions of values (splitmix64).
struct Quick {
    uint64_t state;
    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int Int(int lo, int hi) { return lo + int(Next() % uint64_t(hi - lo + 1)); }
    float Uniform(float scale) { return scale * (float(Next() >> 40) / float(1 << 23) - 1.0f); }
};

// Pixels over the whole 16-bit range, or grey with small noise where the shrinkage acts.
std::vector<int16_t> PixelWords(size_t pixels, bool fullRange, uint32_t seed) {
    Quick rng{seed};
    std::vector<int16_t> v(3 * pixels);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = fullRange ? int16_t(rng.Int(-32768, 32767))
                         : int16_t((i % 3 == 0 ? 1000 : i % 3 == 1 ? 0 : -50) + rng.Int(-6, 6));
    return v;
}

std::vector<float> Floats(size_t count, float scale, uint32_t seed) {
    Quick rng{seed};
    std::vector<float> v(count);
    for (float& x : v) x = rng.Uniform(scale);
    return v;
}

std::vector<float> Thresholds() {
    std::vector<float> t(kThresholdCount);
    for (int g = 0; g < 2; ++g)
        for (int l = 0; l < 4; ++l) {
            t[8 * g + l] = 3.0f + float(g) + 2.0f * float(l);
            t[8 * g + 4 + l] = 4.0f * t[8 * g + l];
        }
    return t;
}

// A share [first, end) of a length: all of it, the first or the last of eight shares.
enum class Share { Whole, First, Last };
std::pair<int, int> Range(Share s, int length) {
    return s == Share::Whole ? std::pair{0, length}
           : s == Share::First ? std::pair{0, length / 8}
                               : std::pair{length - length / 8, length};
}
const char* Name(Share s) { return s == Share::Whole ? "whole" : s == Share::First ? "first eighth" : "last eighth"; }

struct StageCase {
    size_t frame;
    Share share;
    uint8_t perField;
    std::string Name() const {
        return kFrames[frame].Name() + ", " + ::Name(share) + (perField ? ", per field" : ", frame mode");
    }
};

// Each class whole in one mode and at an edge share in the other; the largest whole in
// both modes.
std::vector<StageCase> StageCases() {
    std::vector<StageCase> cases;
    for (size_t f = 0; f < std::size(kFrames); ++f) {
        cases.push_back({f, Share::Whole, uint8_t(f % 2)});
        cases.push_back({f, f % 2 ? Share::First : Share::Last, uint8_t(1 - f % 2)});
    }
    cases.push_back({kLargest, Share::Whole, uint8_t(1 - kLargest % 2)});
    return cases;
}

template <class Table>
KernelCheck<Table> MakeCheck(const std::string& entry, const std::vector<StageCase>& cases,
                             std::function<void(const Table&, const StageCase&, size_t, Outputs&)> run) {
    KernelCheck<Table> check{entry, {}, {}};
    for (const StageCase& c : cases) check.cases.push_back(c.Name());
    check.run = [cases, run](const Table& t, size_t i, Outputs& out) { run(t, cases[i], i, out); };
    return check;
}

// The RowScratch of a worker, with guards: a kernel that takes a row of S + 4 floats for a
// column signal of R > S + 4 samples writes past it.
struct Scratch {
    explicit Scratch(const PlaneGeometry& g) : buffer("RowScratch", 4, g.rowScratchFloats, true) {}
    ~Scratch() { EXPECT_EQ(buffer.GuardDamage(), "") << "the kernel wrote outside RowScratch"; }
    float* data() { return static_cast<float*>(buffer.data()); }
    GuardedBuffer buffer;
};

void UnifyNaNs(float* v, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (v[i] != v[i]) v[i] = __builtin_nanf("");
}

std::vector<KernelCheck<WaveletKernels>> WaveletChecks() {
    using T = WaveletKernels;
    const auto cases = StageCases();
    std::vector<KernelCheck<T>> checks;
    checks.push_back(MakeCheck<T>("TransformColumns", cases, [](const T& k, const StageCase& c, size_t i, Outputs& out) {
        const Frame& f = kFrames[c.frame];
        const PlaneGeometry g = PlaneGeometryForFrame(f.width, f.height);
        const int pitch = g.w + 8;
        const auto source = PixelWords(size_t(pitch) * g.h, i % 2 == 0, uint32_t(i + 1));
        const auto thresholds = Thresholds();
        float* luma = out.Floats("LumaPlane", g.N);
        float* rings[kChromaRings];
        const char* names[kChromaRings] = {"ChromaRing1A", "ChromaRing1B", "ChromaRing2A", "ChromaRing2B"};
        for (int r = 0; r < kChromaRings; ++r) rings[r] = out.Floats(names[r], 3 * g.chromaSlot);
        Scratch scratch(g);
        const auto [first, end] = Range(c.share, g.w);
        UnderDriverCsr([&] {
            k.TransformColumns(&g, source.data(), pitch, luma, rings, int32_t(i % 3), thresholds.data(), c.perField,
                               uint8_t(i % 2), first, end, scratch.data());
        });
    }));
    checks.push_back(MakeCheck<T>("WriteOutputRows", cases, [](const T& k, const StageCase& c, size_t i, Outputs& out) {
        const Frame& f = kFrames[c.frame];
        const PlaneGeometry g = PlaneGeometryForFrame(f.width, f.height);
        const int pitch = g.w + 16;
        const auto luma = Floats(g.N, 40000.0f, uint32_t(i + 3));
        const auto words = PixelWords(g.chromaOutSamples, true, uint32_t(i + 5));
        const std::vector<int16_t> cb(words.begin(), words.begin() + g.chromaOutSamples),
            cr(words.begin() + g.chromaOutSamples, words.begin() + 2 * g.chromaOutSamples);
        int16_t* image = out.Words("image", size_t(pitch) * g.h * 3);
        const auto [first, end] = Range(c.share, g.h);
        for (int part : {0, 1})
            k.WriteOutputRows(&g, luma.data(), cb.data(), cr.data(), image, pitch, c.perField, part, first, end);
    }));
    // Rows of the strides of the larger classes.
    std::vector<StageCase> rowCases;
    for (size_t f : {size_t(1), size_t(2), kLargest}) rowCases.push_back({f, Share::Whole, 0});
    checks.push_back(MakeCheck<T>("AnalyzeLumaRow", rowCases, [](const T& k, const StageCase& c, size_t i, Outputs& out) {
        const Frame& f = kFrames[c.frame];
        const int S = PlaneGeometryForFrame(f.width, f.height).S;
        auto row = Floats(size_t(S), 12.0f, uint32_t(S + i));
        const auto thresholds = Thresholds();
        float* a = out.Floats("ring A row", size_t(S));
        float* b = out.Floats("ring B row", size_t(S));
        float* x0 = out.Floats("x0", size_t(S) + 4);
        float* x1 = out.Floats("x1", size_t(S) + 4);
        k.AnalyzeLumaRow(row.data(), S, a, b, thresholds.data(), uint8_t(i % 2), x0, x1);
    }));
    return checks;
}

// Three ring slots; lines [first, end) of each (of `line` floats) random, the coarsest
// band of the previous and next slot near that of the current one, so that the fit takes
// some of them.
std::vector<float> RingOf(size_t slot, size_t line, RingSlots slots, int first, int end, uint32_t seed) {
    Quick rng{seed};
    std::vector<float> v(3 * slot + 4);
    const size_t coarse = line / 16;
    for (size_t k = size_t(first); k < size_t(end); ++k) {
        float* cur = v.data() + size_t(slots.current) * slot + k * line;
        for (size_t i = 0; i < line; ++i) cur[i] = rng.Uniform(500.0f);
        for (int32_t s : {slots.previous, slots.next}) {
            float* other = v.data() + size_t(s) * slot + k * line;
            for (size_t i = 0; i < line; ++i) other[i] = i < coarse ? cur[i] + rng.Uniform(20.0f) : rng.Uniform(500.0f);
        }
    }
    return v;
}

std::vector<KernelCheck<TemporalKernels>> TemporalChecks() {
    using T = TemporalKernels;
    // The tall and the 1440p class whole, the others at both edges.
    const std::vector<StageCase> cases = {{0, Share::Whole, 0}, {1, Share::Whole, 0}, {2, Share::Last, 0},
                                          {3, Share::First, 0}, {kLargest, Share::First, 0}, {kLargest, Share::Last, 0}};
    const RingSlots slots{2, 0, 1};
    std::vector<KernelCheck<T>> checks;
    checks.push_back(MakeCheck<T>("ReconstructLumaRows", cases,
                                  [slots](const T& t, const StageCase& c, size_t i, Outputs& out) {
        const Frame& f = kFrames[c.frame];
        const PlaneGeometry g = PlaneGeometryForFrame(f.width, f.height);
        const auto [first, end] = Range(c.share, g.R);
        const auto a = RingOf(g.lumaSlot, size_t(g.S), slots, first, end, uint32_t(i + 11));
        const auto b = RingOf(g.lumaSlot, size_t(g.S), slots, first, end, uint32_t(i + 12));
        const float limits[4] = {25.0f, 25.0f, 25.0f, 6.0f};
        Scratch scratch(g);
        float* plane = out.Floats("LumaPlane", g.N);
        UnderDriverCsr([&] {
            t.ReconstructLumaRows(&g, a.data(), b.data(), plane, slots, limits, first, end, scratch.data());
        });
        UnifyNaNs(plane, g.N);
    }));
    checks.push_back(MakeCheck<T>("ReconstructChromaColumns", cases,
                                  [slots](const T& t, const StageCase& c, size_t i, Outputs& out) {
        const Frame& f = kFrames[c.frame];
        const PlaneGeometry g = PlaneGeometryForFrame(f.width, f.height);
        const auto [first, end] = Range(c.share, g.S / 2);
        const auto low = RingOf(g.chromaSlot, size_t(g.R), slots, first, end, uint32_t(i + 21));
        const auto high = RingOf(g.chromaSlot, size_t(g.R), slots, first, end, uint32_t(i + 22));
        const float limits[4] = {50.0f, 50.0f, 50.0f, 12.0f};
        Scratch scratch(g);
        int16_t* plane = out.Words("ChromaOut", g.chromaOutSamples);
        UnderDriverCsr([&] {
            t.ReconstructChromaColumns(&g, low.data(), high.data(), plane, slots, limits, first, end, scratch.data());
        });
    }));
    checks.push_back(MakeCheck<T>("SynthesizeColumns", cases, [](const T& t, const StageCase& c, size_t i, Outputs& out) {
        const Frame& f = kFrames[c.frame];
        const PlaneGeometry g = PlaneGeometryForFrame(f.width, f.height);
        Scratch scratch(g);
        float* plane = out.CopyOf("LumaPlane", Floats(g.N, 4000.0f, uint32_t(i + 31)));
        const auto [first, end] = Range(c.share, g.S);
        UnderDriverCsr([&] {
            t.SynthesizeColumns(&g, plane, first, end, scratch.data(), scratch.data() + g.scratchRow);
        });
        UnifyNaNs(plane, g.N);
    }));
    return checks;
}

TEST(LargeFrameKernels, WaveletStagesMatchTheScalarTwins) {
    testsupport::RunKernelChecks(FillWaveletKernels, WaveletChecks());
}

TEST(LargeFrameKernels, TemporalStagesMatchTheScalarTwins) {
    testsupport::RunKernelChecks(FillTemporalKernels, TemporalChecks());
}

// ---- the whole filter ----

uint32_t Hash(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15, h *= 0x2C1B3C6Du, h ^= h >> 12, h *= 0x297A2D39u, h ^= h >> 15;
    return h;
}

// Shading, hard edges and noise of +-30 in every component (enough that "Tempra" 0 takes
// no neighbour).
YCPixel Pixel(int frame, int x, int y) {
    auto noise = [&](uint32_t k) { return int(Hash(uint32_t(frame) * 4 + k, uint32_t(x), uint32_t(y)) % 61) - 30; };
    const int v = 1200 + int(800.0f * std::sin(0.01f * float(x) + 0.013f * float(y))) + ((x / 40 + y / 40) % 2) * 600;
    return YCPixel{int16_t(v + noise(0)), int16_t(-200 + (x % 300) + noise(1)), int16_t(-400 + (y % 200) + noise(2))};
}

hostkit::FrameLoader Loader(int width, int height) {
    return [=](int frame, YCPixel* dst, int pitch) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) dst[size_t(y) * pitch + x] = Pixel(frame, x, y);
        return true;
    };
}

struct Controls {
    int tempra, spatL, spatH, rounding, perField, mpeg, mosquito;
};

std::unique_ptr<hostkit::Host> MakeHost(int width, int height, const Controls& c, int frames) {
    hostkit::HostOptions options;
    options.maxWidth = RoundUpTo16(width);
    options.maxHeight = RoundUpTo16(height);
    options.recordCalls = false;
    auto host = std::make_unique<hostkit::Host>(options);
    const int tracks[4] = {c.tempra, c.spatL, c.spatH, c.rounding};
    const int checks[4] = {c.perField, 1, c.mpeg, c.mosquito};
    for (int i = 0; i < 4; ++i) host->SetTrack(i, tracks[i]), host->SetCheck(i, checks[i]);
    host->UpdateSettings();
    host->SetClip(frames, width, height, Loader(width, height));
    return host;
}

// Large frames on for one test, off again afterwards.
class LargeFrames : public ::testing::Test {
protected:
    void SetUp() override { EnableLargeFrames(true); }
    void TearDown() override { EnableLargeFrames(false); }
};

// With every strength at zero, every frame comes back within one unit (chroma of the even
// pixels, repeated on the odd ones), in frame and in per-field mode.
TEST_F(LargeFrames, StrengthsZeroReturnEveryFrameWithinOneUnit) {
    for (const Frame& f : {Frame{1088, 1920}, Frame{2560, 1440}, Frame{3840, 2160}, Frame{4096, 2160}}) {
        for (int perField : {0, 1}) {
            SCOPED_TRACE(f.Name() + (perField ? ", per field" : ", frame mode"));
            auto host = MakeHost(f.width, f.height, Controls{0, 0, 0, 0, perField, 0, 0}, 3);
            for (int n = 0; n < 3; ++n) {
                host->ProcessFrame(n);
                const YCPixel* out = host->EditImage();
                int worst = 0, wx = 0, wy = 0;
                for (int y = 0; y < f.height; ++y) {
                    for (int x = 0; x < f.width; ++x) {
                        const YCPixel in = Pixel(n, x, y), chroma = Pixel(n, x & ~1, y);
                        const YCPixel& o = out[size_t(y) * host->Pitch() + x];
                        const int d = std::max({std::abs(o.y - in.y), std::abs(o.cb - chroma.cb),
                                                std::abs(o.cr - chroma.cr)});
                        if (d > worst) worst = d, wx = x, wy = y;
                    }
                }
                EXPECT_LE(worst, 1) << "frame " << n << ", at x " << wx << ", y " << wy;
            }
        }
    }
}

uint64_t Digest(const YCPixel* image, int pitch, int width, int height) {
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < height; ++y) {
        const auto* p = reinterpret_cast<const unsigned char*>(image + size_t(y) * pitch);
        for (size_t i = 0; i < size_t(width) * sizeof(YCPixel); ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
    return h;
}

// Frames within 1920 x 1088 in every classic class give the same bits whether the host
// asked for larger frames or not: every stage on (both pre-filters, rounding mode 2), in
// both modes, across a change of size.
TEST(LargeFramesOff, FramesWithinTheClassicLimitGiveTheSameBitsEitherWay) {
    struct Size {
        int width, height;
    };
    const Size sizes[] = {{720, 480}, {1280, 720}, {1920, 1080}, {1920, 1088}, {1440, 1088}};
    auto run = [&](bool large) {
        EnableLargeFrames(large);
        std::vector<uint64_t> digests;
        for (int perField : {0, 1}) {
            auto host = MakeHost(1920, 1088, Controls{12, 30, 20, 2, perField, 1, 1}, 4);
            for (const Size& s : sizes) {
                host->SetClip(4, s.width, s.height, Loader(s.width, s.height));
                for (int n = 0; n < 4; ++n) {
                    host->ProcessFrame(n);
                    digests.push_back(Digest(host->EditImage(), host->Pitch(), s.width, s.height));
                }
            }
        }
        EnableLargeFrames(false);
        return digests;
    };
    const std::vector<uint64_t> off = run(false), on = run(true);
    ASSERT_EQ(off.size(), on.size());
    for (size_t i = 0; i < off.size(); ++i) EXPECT_EQ(off[i], on[i]) << "frame " << i;
}

}  // namespace
