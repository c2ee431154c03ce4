// The two pre-filters over a whole 1920x1080 frame (1088 rows once rounded up, as the
// driver passes it) on one thread: vector kernels against their scalar twins.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "prefilter/prefilter.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1088;

// A moving picture: smooth shading, edges, light coding noise and a few outliers. The
// neighbouring frames are the picture moved by one pixel with their own noise, or (for
// the still case) the picture itself, where the mosquito filter stops after its first pair.
struct Clip {
    // The seed is fixed and the current frame is drawn first, so every clip, still or moving,
    // holds the same current picture and timings differ only through the neighbours. The
    // initialisers take their size from current, which must therefore stay declared ahead of the
    // other vectors.
    explicit Clip(bool still)
        : current(size_t(kWidth) * kHeight), previous(current.size()), next(current.size()),
          edit(current.size()), temp(current.size()) {
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> noise(-20, 20), pick(0, 99), any(-2048, 4096);
        // Each channel of each pixel has its own 2 in 100 chance of becoming an outlier anywhere
        // in -2048..4096. Otherwise luma stays within 680..3520 (1800, plus or minus 1100 of
        // shading, 0 or 600 of edge, plus or minus 20 of noise), so the casts to int16_t cannot
        // overflow.
        auto value = [&](int x, int y, int c) {
            const double shade = std::sin(x / 37.0) * 700 + std::cos(y / 23.0) * 400;
            const int edge = ((x / 64 + y / 48) % 2) ? 600 : 0;
            if (pick(rng) < 2) return int16_t(any(rng));
            if (c == 0) return int16_t(1800 + shade + edge + noise(rng));
            return int16_t((c == 1 ? shade : -edge) / 3 + noise(rng));
        };
        // The current frame has to be built first, because the still case copies it into both
        // neighbours.
        for (int t = 0; t < 3; ++t) {
            std::vector<YCPixel>& img = t == 0 ? current : t == 1 ? previous : next;
            // Previous samples the scene at x - 1 and next at x + 1, so a feature at column 100 of
            // the current frame sits at 101 in the previous one and at 99 in the next: the scene
            // moves left by one pixel per frame.
            const int shift = t == 0 ? 0 : t == 1 ? -1 : 1;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    YCPixel& p = img[size_t(y) * kWidth + x];
                    if (still && t > 0) {
                        // Copying the finished pixel, instead of calling value again, keeps noise
                        // and outliers identical too; fresh noise would make the neighbours
                        // differ.
                        p = current[size_t(y) * kWidth + x];
                    } else {
                        p.y = value(x + shift, y, 0);
                        p.cb = value(x + shift, y, 1);
                        p.cr = value(x + shift, y, 2);
                    }
                }
        }
        info = FrameInfo{};
        // These pointers lead into the vectors of this same object, so info is valid only as long
        // as the clip lives.
        info.editImage = edit.data();
        info.tempImage = temp.data();
        info.width = kWidth;
        info.height = kHeight;
        // The row pitch equals the picture width, matching the y * kWidth + x indexing used to
        // fill the frames.
        info.maxWidth = kWidth;
        info.maxHeight = kHeight;
    }
    std::vector<YCPixel> current, previous, next, edit, temp;
    FrameInfo info;
};

// Built on the first call and then shared by the benchmarks. The runners fetch it before their
// timed loop, so the cost of generating the picture is not measured.
const Clip& Moving() {
    static const Clip clip(false);
    return clip;
}
const Clip& Still() {
    static const Clip clip(true);
    return clip;
}

using MpegFn = void (*)(uint32_t, const MpegJob*, const FrameInfo*, uint32_t, void*);
using MosquitoFn = void (*)(uint32_t, const MosquitoJob*, const FrameInfo*, uint32_t, MosquitoVariant);

// Vector and scalar kernels go through the same loop by function pointer, at the cost of one
// indirect call per frame. The source is passed as const data, so it needs no restoring between
// iterations.
void RunMpeg(benchmark::State& state, MpegFn fn, uint8_t animation) {
    const Clip& clip = Moving();
    MpegJob job{nullptr, clip.current.data(), 1, animation};
    alignas(16) uint8_t scratch[400];
    for (auto _ : state) {
        fn(0, &job, &clip.info, kHeight, scratch);
        // Makes the compiler assume that memory is read here, so the stores of the kernel count as
        // used.
        benchmark::ClobberMemory();
    }
    // One iteration counts 1920 * 1088 = 2088960 pixels, so the reported rate is pixels per
    // second.
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

void RunMosquito(benchmark::State& state, MosquitoFn fn, MosquitoVariant variant, const Clip& clip) {
    // The variant reaches the kernel twice, as a flag in the job and as the last argument;
    // deriving the flag from variant keeps the two in step.
    MosquitoJob job{nullptr, clip.current.data(), clip.previous.data(), clip.next.data(), 1,
                    uint8_t(variant == MosquitoVariant::Animation)};
    for (auto _ : state) {
        fn(0, &job, &clip.info, kHeight, variant);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

void BM_MpegVector(benchmark::State& s) { RunMpeg(s, MpegNoiseFilter, 1); }
void BM_MpegScalar(benchmark::State& s) { RunMpeg(s, MpegNoiseFilterScalar, 1); }
void BM_MosquitoVector(benchmark::State& s) { RunMosquito(s, MosquitoNoiseFilter, MosquitoVariant::Standard, Moving()); }
void BM_MosquitoScalar(benchmark::State& s) {
    RunMosquito(s, MosquitoNoiseFilterScalar, MosquitoVariant::Standard, Moving());
}
void BM_MosquitoAnimationVector(benchmark::State& s) {
    RunMosquito(s, MosquitoNoiseFilter, MosquitoVariant::Animation, Moving());
}
void BM_MosquitoAnimationScalar(benchmark::State& s) {
    RunMosquito(s, MosquitoNoiseFilterScalar, MosquitoVariant::Animation, Moving());
}
void BM_MosquitoStillVector(benchmark::State& s) { RunMosquito(s, MosquitoNoiseFilter, MosquitoVariant::Standard, Still()); }
void BM_MosquitoStillScalar(benchmark::State& s) {
    RunMosquito(s, MosquitoNoiseFilterScalar, MosquitoVariant::Standard, Still());
}

BENCHMARK(BM_MpegVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MpegScalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MosquitoVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MosquitoScalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MosquitoAnimationVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MosquitoAnimationScalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MosquitoStillVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MosquitoStillScalar)->Unit(benchmark::kMillisecond);

}  // namespace
