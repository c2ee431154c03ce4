// The two pre-filters over a whole 1920x1080 frame (1088 rows once rounded up, as the
// driver passes it) on one thread, at every kernel level.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "kernel_bench.h"
#include "prefilter/prefilter_kernels.h"

namespace {

// Times the two pre-filter kernels on synthetic frames, one call per iteration over the whole
// picture. A static initializer registers the cases, and each run fetches its clip before the
// timed loop, so generating the pictures is not measured. The kernels take the source frames as
// const and write to dest, so iterations need no reset between them.
constexpr int kWidth = 1920;
constexpr int kHeight = 1088;

// A moving picture: smooth shading, edges, light coding noise and a few outliers. The
// neighbouring frames are the picture moved by one pixel with their own noise, or (for
// the still case) the picture itself, where the mosquito filter stops after its first pair.
struct Clip {
    // The other buffers take their size from current, so current must stay the first declared
    // member. The fixed seed gives the moving and still clips the same current frame.
    explicit Clip(bool still)
        : current(size_t(kWidth) * kHeight * 3), previous(current.size()), next(current.size()),
          dest(current.size()) {
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> noise(-20, 20), pick(0, 99), any(-2048, 4096);
        auto value = [&](int x, int y, int c) {
            // The coordinates only feed formulas and never index a buffer, so the shifted x may be
            // -1 or 1920.
            const double shade = std::sin(x / 37.0) * 700 + std::cos(y / 23.0) * 400;
            const int edge = ((x / 64 + y / 48) % 2) ? 600 : 0;
            // Drawn separately for each component, so about 2 in 100 samples are outliers, not 2
            // in 100 pixels.
            if (pick(rng) < 2) return int16_t(any(rng));
            if (c == 0) return int16_t(1800 + shade + edge + noise(rng));
            return int16_t((c == 1 ? shade : -edge) / 3 + noise(rng));
        };
        for (int t = 0; t < 3; ++t) {
            std::vector<int16_t>& img = t == 0 ? current : t == 1 ? previous : next;
            // previous holds at x what current has at x - 1, and next what it has at x + 1, so the
            // picture drifts left by one pixel a frame.
            const int shift = t == 0 ? 0 : t == 1 ? -1 : 1;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    for (int c = 0; c < 3; ++c) {
                        const size_t i = (size_t(y) * kWidth + x) * 3 + c;
                        // Relies on t = 0 having filled current first.
                        img[i] = still && t > 0 ? current[i] : value(x + shift, y, c);
                    }
        }
    }
    // Interleaved Y, Cb, Cr words, kWidth pixels a row.
    std::vector<int16_t> current, previous, next;
    // Mutable because the runs share one const clip yet need somewhere to write.
    mutable std::vector<int16_t> dest;
};

// Built on the first call, so cases that are filtered out generate nothing.
const Clip& Moving() {
    static const Clip clip(false);
    return clip;
}
const Clip& Still() {
    static const Clip clip(true);
    return clip;
}

using benchsupport::RegisterKernelBench;

void RunMpeg(const PrefilterKernels& t, benchmark::State& state, uint8_t animation, int32_t fieldCount = 1) {
    const Clip& clip = Moving();
    alignas(16) uint8_t scratch[400];
    for (auto _ : state) {
        t.MpegNoiseFilter(clip.current.data(), clip.dest.data(), kWidth, kWidth, kHeight, fieldCount, animation, 0,
                          kHeight, scratch);
        benchmark::ClobberMemory();
    }
    // Items are pixels, not samples: 1920 * 1088 = 2088960 per iteration.
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

void RunMosquito(const PrefilterKernels& t, benchmark::State& state, uint8_t animation, const Clip& clip) {
    for (auto _ : state) {
        t.MosquitoNoiseFilter(clip.current.data(), clip.previous.data(), clip.next.data(), clip.dest.data(), kWidth,
                              kWidth, kHeight, 1, animation, 0, kHeight);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

const bool registered = [] {
    // The reporter splits names at the first two slashes, as in
    // MpegNoiseFilter/scalar/1920x1088-animation, so the entry name must contain none.
    RegisterKernelBench<PrefilterKernels>(
        "MpegNoiseFilter", "1920x1088-animation", &FillPrefilterKernels,
        [](const PrefilterKernels& t, benchmark::State& state) { RunMpeg(t, state, 1); });
    RegisterKernelBench<PrefilterKernels>(
        "MpegNoiseFilter", "1920x1088", &FillPrefilterKernels,
        [](const PrefilterKernels& t, benchmark::State& state) { RunMpeg(t, state, 0); });
    RegisterKernelBench<PrefilterKernels>(
        "MpegNoiseFilter", "1920x1088-fields-animation", &FillPrefilterKernels,
        [](const PrefilterKernels& t, benchmark::State& state) { RunMpeg(t, state, 1, 2); });
    RegisterKernelBench<PrefilterKernels>(
        "MosquitoNoiseFilter", "1920x1088-moving", &FillPrefilterKernels,
        [](const PrefilterKernels& t, benchmark::State& state) { RunMosquito(t, state, 0, Moving()); });
    RegisterKernelBench<PrefilterKernels>(
        "MosquitoNoiseFilter", "1920x1088-moving-animation", &FillPrefilterKernels,
        [](const PrefilterKernels& t, benchmark::State& state) { RunMosquito(t, state, 1, Moving()); });
    // Differs from the 1920x1088-moving case only in the neighbouring frames.
    RegisterKernelBench<PrefilterKernels>(
        "MosquitoNoiseFilter", "1920x1088-still", &FillPrefilterKernels,
        [](const PrefilterKernels& t, benchmark::State& state) { RunMosquito(t, state, 0, Still()); });
    return true;
}();

}  // namespace
