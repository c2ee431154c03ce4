// Pinned results: whole frames through the host kit, for fixed sizes, controls and seeded
// content, at every kernel level this processor offers, against digests recorded once
// (FNV-1a 64 of the visible frame, as the Windows scenarios take them).
//
// The temporal fit and the MPEG noise filter use the processor's reciprocal estimate,
// whose last bits differ between processor families. The digests were recorded on a
// processor whose estimate has the fingerprint below; on another one the levels are
// compared with each other instead, and the test says so.
#include <gtest/gtest.h>

#include <pmmintrin.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/kernel_tables.h"
#include "driver/filter_state.h"
#include "platform/aligned_memory.h"
#include "hostkit.h"
#include "kernel_harness.h"
#include "scenarios.h"

namespace {

// The estimate on a fixed set of inputs: every exponent, with mantissas spread over the
// whole range, both signs.
uint64_t ReciprocalFingerprint() {
    // This starting value is the FNV-1a 64 offset basis, which RenderDigest and Digest also start
    // from.
    uint64_t hash = 0xCBF29CE484222325ull;
    // Exponents 0 and 255 are left out, so no input is a zero, a denormal, an infinity or a NaN.
    for (uint32_t exponent = 1; exponent < 255; ++exponent) {
        // m * 4 + k runs from 0 to 255, and 255 * 0x8001 is 0x7F80FF, so the mask cuts nothing off
        // and the 256 mantissas are distinct.
        for (uint32_t m = 0; m < 64; ++m) {
            alignas(16) uint32_t in[4], out[4];
            // Odd lanes are negative: exponent 1, m 0, k 1 gives 0x80808001.
            for (uint32_t k = 0; k < 4; ++k)
                in[k] = (k & 1 ? 0x80000000u : 0) | exponent << 23 | ((m * 4 + k) * 0x8001u & 0x7FFFFFu);
            // The aligned load and store need the 16-byte alignment of both arrays.
            _mm_store_ps(reinterpret_cast<float*>(out), _mm_rcp_ps(_mm_load_ps(reinterpret_cast<float*>(in))));
            // Passing the running hash back in makes the result depend on the order of the inputs
            // as well as on their bits.
            hash = scenarios::Fnv1a64(out, sizeof out, hash);
        }
    }
    return hash;
}

// Tied to the digest column of kCases: if those digests are recorded again on another processor
// family, this value has to be replaced with them.
constexpr uint64_t kRecordedFingerprint = 0xb6e0c3ff41bf71b5ull;  // AMD EPYC (family 25)

// One row of kCases, filled by position. RenderDigest sends tempra to rounding to tracks 0 to 3,
// and perField to mosquito to checks 0 to 3, so the field order matters twice.
struct PinnedCase {
    const char* name;
    int width, height;
    int tempra, spatL, spatH, rounding;
    int perField, anime, mpeg, mosquito;
    uint32_t seed;
    uint64_t digest;  // of frames 0, 1, 2 and 5 in that order, chained
};

const PinnedCase kCases[] = {
    {"defaults_720x480", 720, 480, 10, 25, 0, 1, 1, 1, 1, 0, 11, 0xa470d61619bfdfbbull},
    {"everything_on_1280x720", 1280, 720, 20, 50, 12, 2, 1, 1, 1, 1, 12, 0x2268e61dbb4fd91dull},
    {"progressive_filter_only_1920x1088", 1920, 1088, 10, 25, 6, 0, 0, 1, 0, 0, 13, 0x30941b97f5825580ull},
    {"live_action_mosquito_704x576", 704, 576, 6, 18, 3, 1, 0, 0, 0, 1, 14, 0x952135de2dca0111ull},
    {"small_odd_size_200x120", 200, 120, 15, 30, 10, 2, 1, 0, 1, 1, 15, 0x9c784d140fed55acull},
};

// Builds a fresh host for one case and one kernel level, renders four frames on it and folds their
// digests into one value.
uint64_t RenderDigest(const PinnedCase& c, platform::KernelLevel level) {
    hostkit::HostOptions options;
    options.workers = 8;
    options.recordCalls = false;
    // The hook swaps in the tables of the wanted level after the filter has set itself up, so the
    // level under test replaces the one chosen there. It holds its own copy of level.
    options.afterInitFilter = [level](FilterTable* r) { FilterStateOf(r)->kernels = KernelTablesAt(level); };
    hostkit::Host host(options);
    const int tracks[4] = {c.tempra, c.spatL, c.spatH, c.rounding};
    const int checks[4] = {c.perField, c.anime, c.mpeg, c.mosquito};
    for (int i = 0; i < 4; ++i) host.SetTrack(i, tracks[i]), host.SetCheck(i, checks[i]);
    host.UpdateSettings();
    // Plain copies let the frame loader capture values instead of a reference to the case.
    const uint32_t seed = c.seed;
    const int w = c.width, h = c.height;
    host.SetClip(8, w, h, [seed, w, h](int frame, YCPixel* dst, int pitch) {
        scenarios::FillSourceFrame(seed, frame, w, h, dst, pitch);
        return true;
    });
    uint64_t digest = 0xCBF29CE484222325ull;
    // One host serves all four frames, so what it carries from frame to frame is part of the
    // result. Frames 0 to 2 play in sequence and 5 is a jump; another order would need new
    // digests.
    for (int n : {0, 1, 2, 5}) {
        EXPECT_EQ(host.ProcessFrame(n), 1);
        const uint64_t frame = scenarios::FrameDigest(host.EditImage(), host.Pitch(), w, h);
        digest = scenarios::Fnv1a64(&frame, sizeof frame, digest);
    }
    return digest;
}

TEST(PinnedDigests, EveryLevelGivesTheRecordedFrames) {
    const uint64_t fingerprint = ReciprocalFingerprint();
    const bool recordedFamily = fingerprint == kRecordedFingerprint;
    if (!recordedFamily)
        std::printf("reciprocal estimate fingerprint %016" PRIx64 " differs from the recorded %016" PRIx64
                    ": comparing the levels with each other only\n",
                    fingerprint, kRecordedFingerprint);
    std::vector<platform::KernelLevel> levels = {platform::KernelLevel::Scalar};
    for (platform::KernelLevel l : testsupport::OfferedVectorLevels()) levels.push_back(l);
    for (const PinnedCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // The scalar result is rendered once per case, then serves both as a level of its own and
        // as the reference for the others.
        const uint64_t scalar = RenderDigest(c, platform::KernelLevel::Scalar);
        for (platform::KernelLevel level : levels) {
            const uint64_t d = level == platform::KernelLevel::Scalar ? scalar : RenderDigest(c, level);
            if (recordedFamily) {
                EXPECT_EQ(d, c.digest) << "level " << platform::KernelLevelName(level) << ": digest " << std::hex << d;
            } else {
                // The scalar level equals itself here, so only a vector level can fail this
                // comparison.
                EXPECT_EQ(d, scalar) << "level " << platform::KernelLevelName(level);
            }
        }
    }
}

// The stages that do not use the estimate, each alone through the tables on seeded input
// from the same source frames: these digests hold on every processor.
struct Block {
    // Owns one zero-filled buffer for its lifetime. Pointers taken through as() are borrowed and
    // must not outlive it.
    explicit Block(size_t bytes) : p(platform::AllocateZeroed(bytes)) {}
    ~Block() { platform::FreeAligned(p); }
    // A copy would free the same buffer twice.
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    template <class T>
    T* as() const { return static_cast<T*>(p); }
    void* p;
};

// Hashes the object bytes of count elements, so even 0.0f and -0.0f differ. Passing an earlier
// digest as hash chains several arrays into one value.
template <class T>
uint64_t Digest(const T* data, size_t count, uint64_t hash = 0xCBF29CE484222325ull) {
    return scenarios::Fnv1a64(data, count * sizeof(T), hash);
}

struct StageDigests {
    uint64_t mosquito, rounding1, rounding2, columns, rows, synthesis, output;
};

// Runs the stages at one level. The mosquito filter and both rounding modes start from the source
// frames. The later stages build on each other: the plane from TransformColumns feeds the row
// analysis and the synthesis, and the synthesised plane feeds the output. A difference in columns
// can therefore show up in rows, synthesis and output too, so look at the first failing field.
StageDigests RunStages(platform::KernelLevel level) {
    const KernelTables k = KernelTablesAt(level);
    constexpr int w = 1920, h = 1088;
    const size_t pixels = size_t(w) * h;
    std::vector<YCPixel> frames[3];
    for (int t = 0; t < 3; ++t) {
        frames[t].resize(pixels);
        scenarios::FillSourceFrame(21, t, w, h, frames[t].data(), w);
    }
    auto words = [](std::vector<YCPixel>& f) { return reinterpret_cast<int16_t*>(f.data()); };
    StageDigests d{};

    std::vector<YCPixel> out(pixels);
    k.prefilter.MosquitoNoiseFilter(words(frames[1]), words(frames[0]), words(frames[2]), words(out), w, w, h, 2, 1,
                                    0, h);
    d.mosquito = Digest(out.data(), pixels);

    Block correction(PlaneGeometry::kCorrectionScratchBytes);
    // The correction works in place, so each mode gets a fresh copy of frame 1 and the second does
    // not see the result of the first.
    std::vector<YCPixel> image = frames[1];
    k.rounding.CorrectRoundingMode1(words(image), w, w, 1, 1, 0, h, correction.p);
    d.rounding1 = Digest(image.data(), pixels);
    image = frames[1];
    k.rounding.CorrectRoundingMode2(words(image), w, w, 1, 1, 0, h, correction.p);
    d.rounding2 = Digest(image.data(), pixels);

    // The vertical stage into slot 1 of the largest class, per field, every level shrunk.
    const PlaneGeometry g = WithFrame(PlaneGeometryFor(2048, 1280), w, h);
    Block luma(g.lumaBlockFloats * sizeof(float)), cb(g.chromaBlockFloats * sizeof(float)),
        cr(g.chromaBlockFloats * sizeof(float)), scratch(g.rowScratchFloats * sizeof(float));
    // Ring A, ring B and the plane share the luma block, with ring A at its start.
    float* ringA = luma.as<float>();
    float* ringB = ringA + g.lumaRingBOffset;
    float* plane = ringA + g.lumaPlaneOffset;
    float* rings[kChromaRings] = {cb.as<float>(), cb.as<float>() + g.chromaRingBOffset, cr.as<float>(),
                                  cr.as<float>() + g.chromaRingBOffset};
    // All sixteen values differ, so a kernel that picks the wrong one can change the digest.
    alignas(16) const float thresholds[kThresholdCount] = {6, 10, 14, 18, 24, 40, 56, 72,
                                                           8, 12, 16, 20, 32, 48, 64, 80};
    k.wavelet.TransformColumns(&g, words(frames[1]), w, plane, rings, 1, thresholds, 1, 1, 0, w, scratch.as<float>());
    uint64_t columns = Digest(plane, g.N);
    // Three times Nc floats are hashed per ring, more than the one slot written. The rest started
    // as zeros, so a stray write there changes the digest.
    for (float* ring : rings) columns = Digest(ring, 3 * g.Nc, columns);
    d.columns = columns;

    float* x0 = scratch.as<float>();
    // Each row of S floats goes to slot 1 of both rings at the same row offset. The two halves of
    // the scratch start at x0 and x0 + scratchRow.
    for (int y = 0; y < g.R; ++y)
        k.wavelet.AnalyzeLumaRow(plane + size_t(y) * g.S, g.S, ringA + g.LumaSlotOffset(1) + size_t(y) * g.S,
                                 ringB + g.LumaSlotOffset(1) + size_t(y) * g.S, thresholds, 1, x0, x0 + g.scratchRow);
    // The inner call runs first, so ring B is hashed before ring A.
    d.rows = Digest(ringA + g.LumaSlotOffset(1), g.N, Digest(ringB + g.LumaSlotOffset(1), g.N));

    // Overwrites the plane, so it has to come after the columns digest and the row analysis, which
    // need the earlier content.
    k.temporal.SynthesizeColumns(&g, plane, 0, g.S, x0, x0 + g.scratchRow);
    d.synthesis = Digest(plane, g.N);

    // The output from the synthesised plane and chroma planes made of the source's chroma.
    std::vector<int16_t> chroma[2];
    for (int c = 0; c < 2; ++c) {
        chroma[c].resize(g.chromaOutSamples);
        // Values run from -8000 to 12110 and fit int16_t. For i = 541, 20017 % 20000 is 17, giving
        // -7983 in the first plane and -7872 in the second.
        for (size_t i = 0; i < chroma[c].size(); ++i) chroma[c][i] = int16_t(int(i * 37 % 20000) - 8000 + c * 111);
    }
    // Both parts write into the buffer that held the mosquito result, whose digest is already
    // taken. The output is hashed only after the second part.
    for (int part = 0; part < 2; ++part)
        k.wavelet.WriteOutputRows(&g, plane, chroma[0].data(), chroma[1].data(), words(out), w, 1, part, 0, h);
    d.output = Digest(out.data(), pixels);
    return d;
}

TEST(PinnedDigests, StagesWithoutTheEstimateGiveTheRecordedResultsOnEveryProcessor) {
    // Filled by position in the field order of StageDigests, so reordering that struct means
    // reordering these values.
    const StageDigests recorded{0xfdc9e130b6ab4859ull, 0x13c6401b5e17c8d2ull, 0xa392845d5c46de85ull,
                                0xf3dbc04c96590559ull, 0xb806987bde69722aull, 0xe0cefc8e66393dc5ull,
                                0x54729264e453f056ull};
    std::vector<platform::KernelLevel> levels = {platform::KernelLevel::Scalar};
    for (platform::KernelLevel l : testsupport::OfferedVectorLevels()) levels.push_back(l);
    for (platform::KernelLevel level : levels) {
        SCOPED_TRACE(platform::KernelLevelName(level));
        const StageDigests d = RunStages(level);
        // Separate EXPECT checks let one run report every differing stage, each with its new
        // digest in hex.
        EXPECT_EQ(d.mosquito, recorded.mosquito) << std::hex << d.mosquito;
        EXPECT_EQ(d.rounding1, recorded.rounding1) << std::hex << d.rounding1;
        EXPECT_EQ(d.rounding2, recorded.rounding2) << std::hex << d.rounding2;
        EXPECT_EQ(d.columns, recorded.columns) << std::hex << d.columns;
        EXPECT_EQ(d.rows, recorded.rows) << std::hex << d.rows;
        EXPECT_EQ(d.synthesis, recorded.synthesis) << std::hex << d.synthesis;
        EXPECT_EQ(d.output, recorded.output) << std::hex << d.output;
    }
}

}  // namespace
