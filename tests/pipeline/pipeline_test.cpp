// The denoiser end to end through the host kit, with both pre-filters and the rounding
// correction off: the shipped (vector) pipeline against one built from the scalar twins,
// noise reduction on a static scene, thread counts, the temporal fit on identical frames,
// the chroma of odd pixels, and the round trip with every strength at zero.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver/kernel_tables.h"
#include "driver/filter_state.h"
#include "hostkit.h"
#include "kernel_compare.h"

namespace {

struct Settings {
    int tempra = 10, spatL = 25, spatH = 0;
    int perField = 0, animation = 1;
};

// A synthetic clip: smooth shading, a checkerboard of hard edges, a square moving four
// pixels a frame, and per-frame noise; chroma positive and negative.
struct Clip {
    int width, height, frames;
    float noise = 12.0f;      // amplitude of the uniform noise, all three components
    bool moving = true;       // the square moves; otherwise every frame is the same base
    bool frozenNoise = false; // the same noise in every frame
    bool scrambleOddChroma = false;

    static uint32_t Hash(uint32_t a, uint32_t b, uint32_t c) {
        uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
        h ^= h >> 15, h *= 0x2C1B3C6Du, h ^= h >> 12, h *= 0x297A2D39u, h ^= h >> 15;
        return h;
    }
    float Noise(int frame, int x, int y, int component) const {
        const uint32_t f = frozenNoise ? 0u : uint32_t(frame);
        const uint32_t h = Hash(f * 4u + uint32_t(component), uint32_t(x), uint32_t(y));
        return noise * (float(h & 0xFFFF) / 32767.5f - 1.0f);
    }
    YCPixel Clean(int frame, int x, int y) const {
        const int shift = moving ? 4 * frame : 0;
        float v = 1200.0f + 800.0f * std::sin(0.01f * x + 0.013f * y) + (((x / 40 + y / 40) % 2) ? 600.0f : 0.0f);
        if (x >= 100 + shift && x < 200 + shift && y >= 60 && y < 160) v += 500.0f;
        const float cb = 300.0f * std::sin(0.02f * x) - 200.0f;
        const float cr = -400.0f + 0.3f * float(y) + (((x / 64) % 2) ? 150.0f : -150.0f);
        return YCPixel{int16_t(std::lround(v)), int16_t(std::lround(cb)), int16_t(std::lround(cr))};
    }
    YCPixel Pixel(int frame, int x, int y) const {
        YCPixel p = Clean(frame, x, y);
        p.y = int16_t(std::lround(p.y + Noise(frame, x, y, 0)));
        p.cb = int16_t(std::lround(p.cb + Noise(frame, x, y, 1)));
        p.cr = int16_t(std::lround(p.cr + Noise(frame, x, y, 2)));
        if (scrambleOddChroma && (x & 1)) {
            const uint32_t h = Hash(uint32_t(frame) + 99u, uint32_t(x), uint32_t(y));
            p.cb = int16_t(int(h & 0xFFF) - 2048), p.cr = int16_t(int((h >> 12) & 0xFFF) - 2048);
        }
        return p;
    }
    hostkit::FrameLoader Loader() const {
        Clip c = *this;
        return [c](int frame, YCPixel* dst, int pitch) {
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) dst[size_t(y) * pitch + x] = c.Pixel(frame, x, y);
            return true;
        };
    }
};

// A host whose filter runs the given kernel tables (by default the ones InitFilter chose).
std::unique_ptr<hostkit::Host> MakeHost(int workers, const Settings& s, const Clip& clip,
                                        std::function<KernelTables(const KernelTables&)> tables = {}) {
    hostkit::HostOptions options;
    options.workers = workers;
    if (tables) options.afterInitFilter = [tables](FilterTable* r) { FilterStateOf(r)->kernels = tables(FilterStateOf(r)->kernels); };
    auto host = std::make_unique<hostkit::Host>(options);
    host->SetTrack(0, s.tempra);
    host->SetTrack(1, s.spatL);
    host->SetTrack(2, s.spatH);
    host->SetTrack(3, 0);  // no rounding correction
    host->SetCheck(0, s.perField);
    host->SetCheck(1, s.animation);
    host->SetCheck(2, 0);  // MpegNR off
    host->SetCheck(3, 0);  // mosquito NR off
    host->UpdateSettings();
    host->SetClip(clip.frames, clip.width, clip.height, clip.Loader());
    return host;
}

// The output frame, w x h pixels, and the working planes it came from.
struct Result {
    int width = 0, height = 0;
    std::vector<YCPixel> image;
    std::vector<float> lumaPlane;
    std::vector<int16_t> chromaOut1, chromaOut2;
    const YCPixel& at(int x, int y) const { return image[size_t(y) * width + x]; }
};

Result Render(hostkit::Host& host, int frame, const Clip& clip) {
    EXPECT_EQ(host.ProcessFrame(frame), 1);
    Result r;
    r.width = clip.width, r.height = clip.height;
    r.image.resize(size_t(clip.width) * clip.height);
    for (int y = 0; y < clip.height; ++y)
        std::memcpy(&r.image[size_t(y) * clip.width], host.EditImage() + size_t(y) * host.Pitch(),
                    size_t(clip.width) * sizeof(YCPixel));
    // The size class the driver chose for this frame (the buffers may be larger).
    const int w16 = (clip.width + 15) & ~15, h16 = (clip.height + 15) & ~15;
    const bool large = w16 > 720 || h16 > 480;
    const size_t s = large ? (w16 > 1440 ? 2048 : 1536) : 1024, rows = large ? 1280 : 512;
    r.lumaPlane.assign(SoleFilterState()->buffers.LumaPlane, SoleFilterState()->buffers.LumaPlane + s * rows);
    r.chromaOut1.assign(SoleFilterState()->buffers.ChromaOut1, SoleFilterState()->buffers.ChromaOut1 + s / 2 * rows);
    r.chromaOut2.assign(SoleFilterState()->buffers.ChromaOut2, SoleFilterState()->buffers.ChromaOut2 + s / 2 * rows);
    return r;
}

::testing::AssertionResult SameResult(const Result& expected, const Result& actual) {
    auto image = testsupport::SameImage(expected.image.data(), actual.image.data(), expected.width,
                                        expected.height, expected.width);
    if (!image) return image << " (output image)";
    if (auto r = testsupport::SameBits(expected.lumaPlane, actual.lumaPlane); !r) return r << " (LumaPlane)";
    if (auto r = testsupport::SameBits(expected.chromaOut1, actual.chromaOut1); !r) return r << " (ChromaOut1)";
    if (auto r = testsupport::SameBits(expected.chromaOut2, actual.chromaOut2); !r) return r << " (ChromaOut2)";
    return ::testing::AssertionSuccess();
}

// Every kernel of the pipeline replaced by its scalar twin.
KernelTables ScalarTwins(const KernelTables&) { return KernelTablesAt(platform::KernelLevel::Scalar); }

// The reconstruction stages with a zero threshold: no neighbour is ever accepted, the
// coarsest band of the current frame passes unchanged.
alignas(16) const float kZeroThresholds[4] = {0.0f, 0.0f, 0.0f, 0.0f};
TemporalKernels g_shippedTemporal;
void LumaRowsWithoutFit(const PlaneGeometry* g, const float* ringA, const float* ringB, float* plane,
                        RingSlots slots, const float*, int32_t first, int32_t end, float* scratch) {
    g_shippedTemporal.ReconstructLumaRows(g, ringA, ringB, plane, slots, kZeroThresholds, first, end, scratch);
}
void ChromaColumnsWithoutFit(const PlaneGeometry* g, const float* low, const float* high, int16_t* out,
                             RingSlots slots, const float*, int32_t first, int32_t end, float* scratch) {
    g_shippedTemporal.ReconstructChromaColumns(g, low, high, out, slots, kZeroThresholds, first, end, scratch);
}
KernelTables WithoutFit(const KernelTables& shipped) {
    KernelTables t = shipped;
    g_shippedTemporal = shipped.temporal;
    t.temporal.ReconstructLumaRows = &LumaRowsWithoutFit;
    t.temporal.ReconstructChromaColumns = &ChromaColumnsWithoutFit;
    return t;
}

TEST(Pipeline, ShippedKernelsMatchTheScalarTwins) {
    struct Case {
        int width, height, perField;
    };
    for (const Case& c : {Case{720, 480, 0}, Case{720, 480, 1}, Case{1280, 720, 1}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.perField ? " per field" : ""));
        Clip clip{c.width, c.height, 8};
        Settings s;
        s.perField = c.perField;
        s.spatH = 6;  // every level shrunk
        const int frames[] = {0, 1, 2, 6};  // start of the clip, steady playback, a jump
        std::vector<Result> shipped, twins;
        {
            auto host = MakeHost(4, s, clip);
            for (int f : frames) shipped.push_back(Render(*host, f, clip));
        }
        {
            auto host = MakeHost(4, s, clip, &ScalarTwins);
            for (int f : frames) twins.push_back(Render(*host, f, clip));
        }
        for (size_t i = 0; i < shipped.size(); ++i)
            ASSERT_TRUE(SameResult(twins[i], shipped[i])) << "frame " << frames[i];
    }
}

// Root-mean-square distance of the output from the clean scene, one component.
double RmsError(const Clip& clip, int frame, const Result* out, int component) {
    double sum = 0;
    for (int y = 0; y < clip.height; ++y) {
        for (int x = 0; x < clip.width; ++x) {
            const YCPixel clean = clip.Clean(frame, x, y);
            const YCPixel seen = out ? out->at(x, y) : clip.Pixel(frame, x, y);
            const double d = double((&seen.y)[component]) - double((&clean.y)[component]);
            sum += d * d;
        }
    }
    return std::sqrt(sum / (double(clip.width) * clip.height));
}

TEST(Pipeline, ReducesNoiseOfAStaticScene) {
    for (int perField : {0, 1}) {
        Clip clip{720, 480, 5};
        clip.moving = false;
        clip.noise = 24.0f;
        Settings s;
        s.perField = perField;
        s.spatH = 25;  // the finest level, where most of white noise lies, shrunk as well
        auto host = MakeHost(8, s, clip);
        const Result out = Render(*host, 2, clip);
        for (int component = 0; component < 3; ++component) {
            const double before = RmsError(clip, 2, nullptr, component);
            const double after = RmsError(clip, 2, &out, component);
            EXPECT_LT(after, 0.8 * before) << "component " << component << ", per field " << perField << ": "
                                           << before << " -> " << after;
        }
    }
}

TEST(Pipeline, ThreadCountsGiveIdenticalPlanesAndOutput) {
    struct Case {
        int width, height, perField;
    };
    for (const Case& c : {Case{720, 480, 1}, Case{1920, 1080, 0}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Clip clip{c.width, c.height, 6};
        Settings s;
        s.perField = c.perField;
        s.spatH = 4;
        std::vector<Result> reference;
        for (int workers : {1, 2, 3, 8, 12}) {
            auto host = MakeHost(workers, s, clip);
            std::vector<Result> results;
            for (int f : {0, 1, 2}) results.push_back(Render(*host, f, clip));
            if (workers == 1) {
                reference = std::move(results);
                continue;
            }
            for (size_t i = 0; i < results.size(); ++i)
                ASSERT_TRUE(SameResult(reference[i], results[i])) << workers << " workers, frame " << i;
        }
    }
}

TEST(Pipeline, ThreeIdenticalFramesMatchOneFrameWithoutTheFit) {
    for (int perField : {0, 1}) {
        Clip clip{720, 480, 3};
        clip.moving = false;
        clip.frozenNoise = true;
        Settings s;
        s.perField = perField;
        Result fused, alone;
        {
            auto host = MakeHost(8, s, clip);
            fused = Render(*host, 1, clip);
        }
        {
            auto host = MakeHost(8, s, clip, &WithoutFit);
            alone = Render(*host, 1, clip);
        }
        // The fit's rounding may move a sample across a rounding boundary, never further.
        size_t moved = 0;
        for (size_t i = 0; i < fused.image.size(); ++i) {
            const int16_t* a = &fused.image[i].y;
            const int16_t* b = &alone.image[i].y;
            for (int k = 0; k < 3; ++k) {
                ASSERT_LE(std::abs(a[k] - b[k]), 1) << "pixel " << i << ", component " << k;
                moved += a[k] != b[k];
            }
        }
        EXPECT_LT(moved, fused.image.size() * 3 / 100) << "per field " << perField;
        for (size_t i = 0; i < fused.lumaPlane.size(); ++i)
            ASSERT_NEAR(fused.lumaPlane[i], alone.lumaPlane[i], 0.01) << "LumaPlane element " << i;
    }
}

TEST(Pipeline, ChromaOfOddPixelsChangesNothing) {
    for (int perField : {0, 1}) {
        Clip clip{720, 480, 4};
        Settings s;
        s.perField = perField;
        Clip scrambled = clip;
        scrambled.scrambleOddChroma = true;
        std::vector<Result> plain, changed;
        {
            auto host = MakeHost(8, s, clip);
            for (int f : {0, 1, 2}) plain.push_back(Render(*host, f, clip));
        }
        {
            auto host = MakeHost(8, s, scrambled);
            for (int f : {0, 1, 2}) changed.push_back(Render(*host, f, scrambled));
        }
        for (size_t i = 0; i < plain.size(); ++i)
            ASSERT_TRUE(SameResult(plain[i], changed[i])) << "per field " << perField << ", frame " << i;
    }
}

// With every strength at zero no band is shrunk and, with "Tempra" 0, the threshold
// 0.01 accepts no neighbour of a noisy clip: the frame comes back within one unit.
// Chroma returns at the even pixels and is repeated on the odd ones.
class RoundTrip : public ::testing::TestWithParam<std::tuple<int, int, int>> {};

TEST_P(RoundTrip, FrameComesBackWithinOneUnit) {
    const auto [width, height, perField] = GetParam();
    Clip clip{width, height, 3};
    clip.noise = 30.0f;
    Settings s;
    s.tempra = 0, s.spatL = 0, s.spatH = 0, s.perField = perField;
    auto host = MakeHost(8, s, clip);
    const Result out = Render(*host, 1, clip);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const YCPixel in = clip.Pixel(1, x, y), chroma = clip.Pixel(1, x & ~1, y);
            const YCPixel& o = out.at(x, y);
            const int d[3] = {std::abs(o.y - in.y), std::abs(o.cb - chroma.cb), std::abs(o.cr - chroma.cr)};
            for (int k = 0; k < 3; ++k) {
                ASSERT_LE(d[k], 1) << "x " << x << ", y " << y << ", component " << k << ": in "
                                   << (k == 0 ? in.y : k == 1 ? chroma.cb : chroma.cr) << ", out "
                                   << (&o.y)[k];
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SizeClasses, RoundTrip,
                         ::testing::Combine(::testing::Values(720), ::testing::Values(480), ::testing::Values(0, 1)));
INSTANTIATE_TEST_SUITE_P(Hd, RoundTrip,
                         ::testing::Combine(::testing::Values(1280), ::testing::Values(720), ::testing::Values(0, 1)));
INSTANTIATE_TEST_SUITE_P(FullHd, RoundTrip,
                         ::testing::Combine(::testing::Values(1920), ::testing::Values(1080), ::testing::Values(0, 1)));

}  // namespace
