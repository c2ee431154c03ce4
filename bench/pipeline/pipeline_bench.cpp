// Whole ProcessFrame through the host kit in steady playback: every call renders the next
// frame, so the ring already holds n - 1 and n and only n + 1 is fetched and transformed.
// Arguments: width, height, workers, controls (0: pre-filters and rounding correction
// off; 1: the defaults, MpegNR on and rounding correction 1), kernel level (0 scalar,
// 1 SSE3, ...; levels the processor does not offer are skipped), the host (0: the host's
// own way, copying each source frame into the cache and into editImage; 1: as the command
// runs it, frames lent to the filter and no copy into editImage). Per-field processing and
// animation mode at their defaults (on).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "driver/kernel_tables.h"
#include "driver/filter_state.h"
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

// Wrappers put around the kernels (the stage timers), or nothing.
KernelTables (*g_wrap)(const KernelTables&) = nullptr;

// The eight frames in the host's layout (maxWidth 1920 pixels a row, 1088 rows, zeros
// around the frame), for a host that lends them to the filter as the command does.
struct LentFrames {
    static constexpr int kPitch = 1920, kRows = 1088;
    explicit LentFrames(const std::vector<std::vector<YCPixel>>& frames, int width, int height) {
        for (const auto& f : frames) {
            images.push_back(static_cast<YCPixel*>(
                ::operator new[](size_t(kPitch) * kRows * sizeof(YCPixel), std::align_val_t(64))));
            std::memset(static_cast<void*>(images.back()), 0, size_t(kPitch) * kRows * sizeof(YCPixel));
            for (int y = 0; y < height; ++y)
                std::memcpy(images.back() + size_t(y) * kPitch, f.data() + size_t(y) * width,
                            size_t(width) * sizeof(YCPixel));
        }
    }
    ~LentFrames() {
        for (YCPixel* p : images) ::operator delete[](p, std::align_val_t(64));
    }
    std::vector<YCPixel*> images;
};

// commandHost: the host as the command runs it (frames lent without the loader's copy, no
// copy of the source into editImage); otherwise the host's own way (both copies).
std::unique_ptr<hostkit::Host> SteadyHost(int width, int height, int workers, bool defaults, int level,
                                          bool commandHost = false) {
    auto frames = std::make_shared<std::vector<std::vector<YCPixel>>>(MakeFrames(width, height));
    hostkit::HostOptions options;
    options.workers = workers;
    options.copySourceToEdit = !commandHost;
    if (commandHost) options.spinMicroseconds = 400;  // as the command runs a sole instance
    options.afterInitFilter = [level](FilterTable* record) {
        FilterState* state = FilterStateOf(record);
        state->kernels = KernelTablesAt(static_cast<platform::KernelLevel>(level));
        if (g_wrap != nullptr) state->kernels = g_wrap(state->kernels);
    };
    auto host = std::make_unique<hostkit::Host>(options);
    if (!defaults) {
        host->SetTrack(kTrackRounding, 0);  // rounding correction off
        host->SetCheck(kCheckMpegNr, 0);    // MpegNR off
    }
    host->SetCheck(kCheckMosquitoNr, 0);    // mosquito NR off (also the default)
    host->UpdateSettings();
    const int frameCount = 1 << 30;
    if (commandHost) {
        auto lent = std::make_shared<LentFrames>(*frames, width, height);
        host->SetLentClip(frameCount, width, height,
                          [lent](int frame) { return lent->images[size_t(frame) % kDistinctFrames]; });
        return host;
    }
    host->SetClip(frameCount, width, height, [frames, width, height](int frame, YCPixel* dst, int pitch) {
        const auto& src = (*frames)[size_t(frame) % kDistinctFrames];
        for (int y = 0; y < height; ++y)
            std::memcpy(dst + size_t(y) * pitch, src.data() + size_t(y) * width, size_t(width) * sizeof(YCPixel));
        return true;
    });
    return host;
}

bool LevelOffered(benchmark::State& state, int level) {
    if (level <= static_cast<int>(platform::OfferedKernelLevel())) return true;
    state.SkipWithError("kernel level not offered by this processor");
    return false;
}

void ProcessFrameSteady(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1)), workers = int(state.range(2));
    const int level = int(state.range(4));
    if (!LevelOffered(state, level)) return;
    g_wrap = nullptr;
    auto host = SteadyHost(width, height, workers, state.range(3) != 0, level, state.range(5) != 0);
    int n = 1;
    host->ProcessFrame(n++);  // fills the ring with frames 0, 1 and 2
    for (auto _ : state) {
        host->ProcessFrame(n++);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Wall time of each stage within a frame: from the first worker's start of the stage's
// kernel to the last worker's return, measured by wrappers put in the kernel tables.
enum Stage { kMpeg, kVertical, kRows, kLumaTemporal, kChromaTemporal, kColumns, kOutput, kRounding, kStageCount };
const char* const kStageNames[kStageCount] = {"mpeg", "vertical", "row_analysis", "luma_rows", "chroma_Cb_Cr",
                                              "columns", "output", "rounding"};

struct StageClock {
    std::atomic<int64_t> first{INT64_MAX}, last{INT64_MIN};
    double total = 0;
};
StageClock g_clocks[kStageCount];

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

// A function of the same signature that times the inner entry as stage S.
template <Stage S, class Fn>
struct Timer;
template <Stage S, class R, class... A>
struct Timer<S, R (*)(A...)> {
    static inline R (*inner)(A...) = nullptr;
    static R Call(A... args) {
        Timed<S>([&] { inner(args...); });
    }
};

template <Stage S, class Fn>
Fn Wrap(Fn inner) {
    Timer<S, Fn>::inner = inner;
    return &Timer<S, Fn>::Call;
}

KernelTables TimedTables(const KernelTables& shipped) {
    KernelTables t = shipped;
    t.prefilter.MpegNoiseFilter = Wrap<kMpeg>(shipped.prefilter.MpegNoiseFilter);
    t.wavelet.TransformColumns = Wrap<kVertical>(shipped.wavelet.TransformColumns);
    t.wavelet.AnalyzeLumaRow = Wrap<kRows>(shipped.wavelet.AnalyzeLumaRow);
    t.temporal.ReconstructLumaRows = Wrap<kLumaTemporal>(shipped.temporal.ReconstructLumaRows);
    t.temporal.ReconstructChromaColumns = Wrap<kChromaTemporal>(shipped.temporal.ReconstructChromaColumns);
    t.temporal.SynthesizeColumns = Wrap<kColumns>(shipped.temporal.SynthesizeColumns);
    t.wavelet.WriteOutputRows = Wrap<kOutput>(shipped.wavelet.WriteOutputRows);
    t.rounding.CorrectRoundingMode1 = Wrap<kRounding>(shipped.rounding.CorrectRoundingMode1);
    t.rounding.CorrectRoundingMode2 = Wrap<kRounding>(shipped.rounding.CorrectRoundingMode2);
    return t;
}

void ProcessFrameStages(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1)), workers = int(state.range(2));
    const int level = int(state.range(4));
    if (!LevelOffered(state, level)) return;
    g_wrap = &TimedTables;
    auto host = SteadyHost(width, height, workers, state.range(3) != 0, level, state.range(5) != 0);
    int n = 1;
    host->ProcessFrame(n++);
    for (StageClock& c : g_clocks) c.total = 0;
    for (auto _ : state) {
        for (StageClock& c : g_clocks) c.first = INT64_MAX, c.last = INT64_MIN;
        host->ProcessFrame(n++);
        for (StageClock& c : g_clocks)
            if (c.last.load() > c.first.load()) c.total += double(c.last.load() - c.first.load());
    }
    g_wrap = nullptr;
    for (int i = 0; i < kStageCount; ++i)
        state.counters[std::string(kStageNames[i]) + "_ms"] = g_clocks[i].total / 1e6 / double(state.iterations());
}

BENCHMARK(ProcessFrameSteady)
    ->ArgNames({"width", "height", "workers", "defaults", "level", "command_host"})
    ->ArgsProduct({{720}, {480}, {1, 2, 4, 8}, {0}, {1}, {0}})
    ->ArgsProduct({{1280}, {720}, {1, 2, 4, 8}, {0}, {1}, {0}})
    ->ArgsProduct({{1920}, {1080}, {1, 2, 4, 8}, {0, 1}, {1, 2, 3}, {0, 1}})
    ->ArgsProduct({{1920}, {1080}, {8}, {0, 1}, {0}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(ProcessFrameStages)
    ->ArgNames({"width", "height", "workers", "defaults", "level", "command_host"})
    ->ArgsProduct({{1920}, {1080}, {1, 2, 4, 8}, {0, 1}, {1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
