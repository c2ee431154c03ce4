// Whole ProcessFrame through the host kit in steady playback: every call renders the next
// frame, so the ring already holds n - 1 and n and only n + 1 is fetched and transformed.
// Pre-filters and rounding correction off; per-field processing and animation mode at
// their defaults (on). Arguments: width, height, workers.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "hostkit.h"

namespace {

constexpr int kDistinctFrames = 8;

// Eight different noisy frames, cycled; the loader only copies rows, as a host serving
// decoded frames from its cache would.
std::vector<std::vector<YCPixel>> MakeFrames(int width, int height) {
    std::vector<std::vector<YCPixel>> frames(kDistinctFrames, std::vector<YCPixel>(size_t(width) * height));
    uint32_t state = 12345;
    for (int f = 0; f < kDistinctFrames; ++f) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                state = state * 1664525u + 1013904223u;
                const int noise = int(state >> 27) - 16;
                const float base = 1500.0f + 900.0f * std::sin(0.011f * x + 0.007f * y + 0.05f * f);
                frames[f][size_t(y) * width + x] =
                    YCPixel{int16_t(base + noise), int16_t(200 * std::sin(0.02f * x) + noise),
                            int16_t(-150 + 0.2f * y - noise)};
            }
        }
    }
    return frames;
}

void ProcessFrameSteady(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1)), workers = int(state.range(2));
    auto frames = std::make_shared<std::vector<std::vector<YCPixel>>>(MakeFrames(width, height));

    hostkit::HostOptions options;
    options.workers = workers;
    hostkit::Host host(options);
    host.SetTrack(3, 0);  // rounding correction off
    host.SetCheck(2, 0);  // MpegNR off
    host.SetCheck(3, 0);  // mosquito NR off
    host.UpdateSettings();
    const int frameCount = 1 << 30;
    host.SetClip(frameCount, width, height, [frames, width, height](int frame, YCPixel* dst, int pitch) {
        const auto& src = (*frames)[size_t(frame) % kDistinctFrames];
        for (int y = 0; y < height; ++y)
            std::memcpy(dst + size_t(y) * pitch, src.data() + size_t(y) * width, size_t(width) * sizeof(YCPixel));
        return true;
    });

    int n = 1;
    host.ProcessFrame(n++);  // fills the ring with frames 0, 1 and 2
    for (auto _ : state) {
        host.ProcessFrame(n++);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(ProcessFrameSteady)
    ->ArgNames({"width", "height", "workers"})
    ->ArgsProduct({{720}, {480}, {1, 2, 4, 8}})
    ->ArgsProduct({{1280}, {720}, {1, 2, 4, 8}})
    ->ArgsProduct({{1920}, {1080}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
