// Whole ProcessFrame through the host kit in steady playback: every call renders the next
// frame, so the ring already holds n - 1 and n and only n + 1 is fetched and transformed.
// Pre-filters and rounding correction off; per-field processing and animation mode at
// their defaults (on). Arguments: width, height, workers.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/stage_routines.h"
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

std::unique_ptr<hostkit::Host> SteadyHost(int width, int height, int workers) {
    auto frames = std::make_shared<std::vector<std::vector<YCPixel>>>(MakeFrames(width, height));
    hostkit::HostOptions options;
    options.workers = workers;
    auto host = std::make_unique<hostkit::Host>(options);
    host->SetTrack(3, 0);  // rounding correction off
    host->SetCheck(2, 0);  // MpegNR off
    host->SetCheck(3, 0);  // mosquito NR off
    host->UpdateSettings();
    const int frameCount = 1 << 30;
    host->SetClip(frameCount, width, height, [frames, width, height](int frame, YCPixel* dst, int pitch) {
        const auto& src = (*frames)[size_t(frame) % kDistinctFrames];
        for (int y = 0; y < height; ++y)
            std::memcpy(dst + size_t(y) * pitch, src.data() + size_t(y) * width, size_t(width) * sizeof(YCPixel));
        return true;
    });
    return host;
}

void ProcessFrameSteady(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1)), workers = int(state.range(2));
    auto host = SteadyHost(width, height, workers);
    int n = 1;
    host->ProcessFrame(n++);  // fills the ring with frames 0, 1 and 2
    for (auto _ : state) {
        host->ProcessFrame(n++);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Wall time of each stage within a frame: from the first worker's start of the stage's
// routine to the last worker's return, measured by wrappers put in the stage table.
enum Stage { kVertical, kRows, kLumaTemporal, kChromaTemporal, kColumns, kOutput, kStageCount };
const char* const kStageNames[kStageCount] = {"vertical", "row_analysis", "luma_rows", "chroma_Cb_Cr",
                                              "columns", "output"};

struct StageClock {
    std::atomic<int64_t> first{INT64_MAX}, last{INT64_MIN};
    double total = 0;
};
StageClock g_clocks[kStageCount];
StageRoutines g_inner;

int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
template <Stage S, class F>
void Timed(F&& call) {
    const int64_t t0 = Now();
    call();
    const int64_t t1 = Now();
    StageClock& c = g_clocks[S];
    int64_t v = c.first.load();
    while (t0 < v && !c.first.compare_exchange_weak(v, t0)) {
    }
    v = c.last.load();
    while (t1 > v && !c.last.compare_exchange_weak(v, t1)) {
    }
}

StageRoutines TimedRoutines() {
    g_inner = ShippedStageRoutines();
    StageRoutines r = g_inner;
    r.TransformColumns = [](const TransformJob* job, const FrameInfo* frame, int first, int end, float* scratch) {
        Timed<kVertical>([&] { g_inner.TransformColumns(job, frame, first, end, scratch); });
    };
    r.AnalyzeLumaRow = [](const float* row, int stride, float* a, float* b, float* x0, float* x1, const float* t,
                          uint8_t animation) {
        Timed<kRows>([&] { g_inner.AnalyzeLumaRow(row, stride, a, b, x0, x1, t, animation); });
    };
    r.ReconstructLumaRows = [](const TemporalJob* job, int first, int end, float* scratch, const float* t) {
        Timed<kLumaTemporal>([&] { g_inner.ReconstructLumaRows(job, first, end, scratch, t); });
    };
    r.ReconstructChromaColumns = [](int16_t* out, const float* low, const float* high, const TemporalJob* job,
                                    int first, int end, float* scratch, const float* t) {
        Timed<kChromaTemporal>([&] { g_inner.ReconstructChromaColumns(out, low, high, job, first, end, scratch, t); });
    };
    r.SynthesizeColumns = [](float* plane, int first, int end, float* gather, float* result, int stride, int rows) {
        Timed<kColumns>([&] { g_inner.SynthesizeColumns(plane, first, end, gather, result, stride, rows); });
    };
    r.WriteOutputRows = [](const FrameInfo* frame, const OutputJob* job, int part, int y0, int y1) {
        Timed<kOutput>([&] { g_inner.WriteOutputRows(frame, job, part, y0, y1); });
    };
    return r;
}

void ProcessFrameStages(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1)), workers = int(state.range(2));
    auto host = SteadyHost(width, height, workers);
    Stages = TimedRoutines();
    int n = 1;
    host->ProcessFrame(n++);
    for (StageClock& c : g_clocks) c.total = 0;
    for (auto _ : state) {
        for (StageClock& c : g_clocks) c.first = INT64_MAX, c.last = INT64_MIN;
        host->ProcessFrame(n++);
        for (StageClock& c : g_clocks)
            if (c.last.load() > c.first.load()) c.total += double(c.last.load() - c.first.load());
    }
    Stages = ShippedStageRoutines();
    for (int i = 0; i < kStageCount; ++i)
        state.counters[std::string(kStageNames[i]) + "_ms"] = g_clocks[i].total / 1e6 / double(state.iterations());
}

BENCHMARK(ProcessFrameSteady)
    ->ArgNames({"width", "height", "workers"})
    ->ArgsProduct({{720}, {480}, {1, 2, 4, 8}})
    ->ArgsProduct({{1280}, {720}, {1, 2, 4, 8}})
    ->ArgsProduct({{1920}, {1080}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(ProcessFrameStages)
    ->ArgNames({"width", "height", "workers"})
    ->ArgsProduct({{1920}, {1080}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
