// Rounding correction over a whole 1920x1080 frame (1088 rows once rounded up, as the
// driver passes it) on one thread, both modes at every level: in one call, and in the
// shares of eight workers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "kernel_bench.h"
#include "rounding/rounding_kernels.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1088;
constexpr size_t kWords = size_t(kWidth) * kHeight * 3;

// A picture with a smooth gradient and light noise on the left (mostly flat channels) and
// strong texture on the right (busy channels), so that both paths of the kernels run.
// Interleaved Y, Cb, Cr words, pitch = width.
struct Picture {
    Picture() : words(kWords), source(kWords) {
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> light(-3, 3), strong(-1500, 1500);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                int16_t* p = &source[(size_t(y) * kWidth + x) * 3];
                if (x < kWidth / 2) {
                    p[0] = int16_t(100 + (x + y) / 2 + light(rng));
                    p[1] = int16_t((x - y) / 8 + light(rng));
                    p[2] = int16_t(light(rng));
                } else {
                    p[0] = int16_t(2048 + strong(rng));
                    p[1] = int16_t(strong(rng) / 4);
                    p[2] = int16_t(strong(rng) / 4);
                }
            }
    }
    void Reset() { std::memcpy(words.data(), source.data(), kWords * sizeof(int16_t)); }
    benchsupport::AlignedBuffer<int16_t> words, source;
    benchsupport::AlignedBuffer<unsigned char> scratch{512};
};

using Entry = CorrectRoundingMode1Fn*;  // both modes

// The whole frame, per-field off, an odd frame (mode 2's parity on), in `shares` calls
// one after the other, split as among that many workers.
void RunFrame(Entry entry, int32_t shares, benchmark::State& state) {
    Picture pic;
    constexpr int32_t kBands = kHeight / 8;
    for (auto _ : state) {
        state.PauseTiming();
        pic.Reset();
        state.ResumeTiming();
        for (int32_t i = 0; i < shares; ++i)
            entry(pic.words.data(), kWidth, kWidth, 0, 1, 8 * (i * kBands / shares), 8 * ((i + 1) * kBands / shares),
                  pic.scratch.data());
        benchmark::DoNotOptimize(pic.words.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}

const bool registered = [] {
    benchsupport::RegisterKernelBench<RoundingKernels>(
        "CorrectRoundingMode1", "1920x1088", &FillRoundingKernels,
        [](const RoundingKernels& t, benchmark::State& state) { RunFrame(t.CorrectRoundingMode1, 1, state); });
    benchsupport::RegisterKernelBench<RoundingKernels>(
        "CorrectRoundingMode2", "1920x1088", &FillRoundingKernels,
        [](const RoundingKernels& t, benchmark::State& state) { RunFrame(t.CorrectRoundingMode2, 1, state); });
    // The shares of eight workers (17 bands each), as the filter calls the kernels at 1080p.
    benchsupport::RegisterKernelBench<RoundingKernels>(
        "CorrectRoundingMode1", "1920x1088/8shares", &FillRoundingKernels,
        [](const RoundingKernels& t, benchmark::State& state) { RunFrame(t.CorrectRoundingMode1, 8, state); });
    benchsupport::RegisterKernelBench<RoundingKernels>(
        "CorrectRoundingMode2", "1920x1088/8shares", &FillRoundingKernels,
        [](const RoundingKernels& t, benchmark::State& state) { RunFrame(t.CorrectRoundingMode2, 8, state); });
    return true;
}();

}  // namespace
