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
#include "driver/module_state.h"
#include "hostkit.h"
#include "kernel_harness.h"
#include "scenarios.h"

namespace {

// The estimate on a fixed set of inputs: every exponent, with mantissas spread over the
// whole range, both signs.
uint64_t ReciprocalFingerprint() {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (uint32_t exponent = 1; exponent < 255; ++exponent) {
        for (uint32_t m = 0; m < 64; ++m) {
            alignas(16) uint32_t in[4], out[4];
            for (uint32_t k = 0; k < 4; ++k)
                in[k] = (k & 1 ? 0x80000000u : 0) | exponent << 23 | ((m * 4 + k) * 0x8001u & 0x7FFFFFu);
            _mm_store_ps(reinterpret_cast<float*>(out), _mm_rcp_ps(_mm_load_ps(reinterpret_cast<float*>(in))));
            hash = scenarios::Fnv1a64(out, sizeof out, hash);
        }
    }
    return hash;
}

constexpr uint64_t kRecordedFingerprint = 0xb6e0c3ff41bf71b5ull;  // AMD EPYC (family 25)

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

uint64_t RenderDigest(const PinnedCase& c, platform::KernelLevel level) {
    hostkit::HostOptions options;
    options.workers = 8;
    options.recordCalls = false;
    options.afterInitFilter = [level] { Module.kernels = KernelTablesAt(level); };
    hostkit::Host host(options);
    const int tracks[4] = {c.tempra, c.spatL, c.spatH, c.rounding};
    const int checks[4] = {c.perField, c.anime, c.mpeg, c.mosquito};
    for (int i = 0; i < 4; ++i) host.SetTrack(i, tracks[i]), host.SetCheck(i, checks[i]);
    host.UpdateSettings();
    const uint32_t seed = c.seed;
    const int w = c.width, h = c.height;
    host.SetClip(8, w, h, [seed, w, h](int frame, YCPixel* dst, int pitch) {
        scenarios::FillSourceFrame(seed, frame, w, h, dst, pitch);
        return true;
    });
    uint64_t digest = 0xCBF29CE484222325ull;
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
        const uint64_t scalar = RenderDigest(c, platform::KernelLevel::Scalar);
        for (platform::KernelLevel level : levels) {
            const uint64_t d = level == platform::KernelLevel::Scalar ? scalar : RenderDigest(c, level);
            if (recordedFamily) {
                EXPECT_EQ(d, c.digest) << "level " << platform::KernelLevelName(level) << ": digest " << std::hex << d;
            } else {
                EXPECT_EQ(d, scalar) << "level " << platform::KernelLevelName(level);
            }
        }
    }
}

}  // namespace
