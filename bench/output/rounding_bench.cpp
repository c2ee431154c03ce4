// Rounding correction over a whole 1920x1080 frame (1088 rows once rounded up, as the
// driver passes it) on one thread: vector kernels against their scalar twins, both modes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "output/rounding.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1088;

// A picture with a smooth gradient and light noise on the left (mostly flat channels) and
// strong texture on the right (busy channels), so that both paths of the kernels run.
struct Picture {
    Picture() : pixels(size_t(kWidth) * kHeight), source(pixels.size()) {
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> light(-3, 3), strong(-1500, 1500);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                YCPixel& p = source[size_t(y) * kWidth + x];
                if (x < kWidth / 2) {
                    p.y = int16_t(100 + (x + y) / 2 + light(rng));
                    p.cb = int16_t((x - y) / 8 + light(rng));
                    p.cr = int16_t(light(rng));
                } else {
                    p.y = int16_t(2048 + strong(rng));
                    p.cb = int16_t(strong(rng) / 4);
                    p.cr = int16_t(strong(rng) / 4);
                }
            }
        std::memset(&info, 0, sizeof(info));
        info.editImage = pixels.data();
        info.width = kWidth;
        info.height = kHeight;
        info.maxWidth = kWidth;
        info.maxHeight = kHeight;
        info.frame = 1;
    }
    void Reset() { std::memcpy(pixels.data(), source.data(), pixels.size() * sizeof(YCPixel)); }
    std::vector<YCPixel> pixels, source;
    FrameInfo info;
    alignas(16) unsigned char scratch[512];
};

template <int Mode, bool Vector>
void BM_Rounding(benchmark::State& state) {
    Picture pic;
    for (auto _ : state) {
        state.PauseTiming();
        pic.Reset();
        state.ResumeTiming();
        if (Mode == 1) {
            if (Vector)
                CorrectRoundingMode1(0, 0, &pic.info, kHeight, pic.scratch);
            else
                CorrectRoundingMode1Scalar(0, 0, &pic.info, kHeight, pic.scratch);
        } else {
            if (Vector)
                CorrectRoundingMode2(pic.scratch, 0, &pic.info, kHeight, 0);
            else
                CorrectRoundingMode2Scalar(pic.scratch, 0, &pic.info, kHeight, 0);
        }
        benchmark::DoNotOptimize(pic.pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}

BENCHMARK_TEMPLATE(BM_Rounding, 1, true)->Name("Mode1/vector/1920x1088")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Rounding, 1, false)->Name("Mode1/scalar/1920x1088")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Rounding, 2, true)->Name("Mode2/vector/1920x1088")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Rounding, 2, false)->Name("Mode2/scalar/1920x1088")->Unit(benchmark::kMillisecond);

}  // namespace
