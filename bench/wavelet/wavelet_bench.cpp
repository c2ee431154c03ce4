// Wavelet kernels, vector against scalar twin, at the sizes the pipeline uses (largest
// size class 2048 x 1280 unless named). Benchmarks come in pairs named <kernel>/scalar and
// <kernel>/vector; after the run a summary prints the speed-up of every pair (from the
// fastest repetition of each when --benchmark_repetitions is given).
#include <benchmark/benchmark.h>
#include <mm_malloc.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "wavelet/wavelet.h"

namespace {

constexpr int kS = 2048;
constexpr int kR = 1280;

struct Floats {
    explicit Floats(size_t n, float lo = -300.0f, float hi = 300.0f)
        : data(static_cast<float*>(_mm_malloc(n * 4 + 64, 16))), n(n) {
        std::mt19937 rng{static_cast<uint32_t>(n)};
        std::uniform_real_distribution<float> u(lo, hi);
        for (size_t i = 0; i < n; ++i) data[i] = u(rng);
    }
    ~Floats() { _mm_free(data); }
    float* data;
    size_t n;
};

// Thresholds with every level active (luma and chroma), as a mid-range "SpatL"/"SpatH" gives.
const float kThresholds[16] = {3, 5, 7, 9, 12, 20, 28, 36, 3, 5, 7, 9, 12, 20, 28, 36};

template <bool kVector>
void BM_AnalyzeLevel(benchmark::State& state) {
    const int n = int(state.range(0));
    Floats src(2 * n), approx(n), companion(2 * n), detail(2 * n);
    for (auto _ : state) {
        (kVector ? AnalyzeLevel : AnalyzeLevelScalar)(src.data, n, approx.data, companion.data, detail.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

template <bool kVector>
void BM_SynthesizeLevel(benchmark::State& state) {
    const int n = int(state.range(0));
    Floats approx(n), companion(2 * n), detail(2 * n), out(2 * n);
    for (auto _ : state) {
        (kVector ? SynthesizeLevel : SynthesizeLevelScalar)(approx.data, companion.data, detail.data, n, out.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

template <bool kVector>
void BM_ShrinkBands(benchmark::State& state) {
    const int n = int(state.range(0));
    // Small coefficients so that positions get zeroed. The call works in place, so it runs
    // on 64 copies of the bands in turn; after its first pass a copy is already shrunk and
    // is judged again (same work for the branch-free vector kernel).
    constexpr int kCopies = 64;
    Floats a(size_t(kCopies) * 2 * n, -12.0f, 12.0f), b(size_t(kCopies) * 2 * n, -12.0f, 12.0f);
    int copy = 0;
    for (auto _ : state) {
        const size_t at = size_t(copy) * 2 * n;
        (kVector ? ShrinkBands : ShrinkBandsScalar)(n, a.data + at, b.data + at, 4.0f, 16.0f, 0);
        copy = (copy + 1) % kCopies;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

template <bool kVector>
void BM_RecoverLowBand(benchmark::State& state) {
    const int n = int(state.range(0));
    Floats src(2 * n), dst(n);
    for (auto _ : state) {
        (kVector ? RecoverLowBand : RecoverLowBandScalar)(src.data, n, dst.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

template <bool kVector>
void BM_AnalyzeLumaRow(benchmark::State& state) {
    const int S = int(state.range(0));
    Floats row(S), a(S), b(S), x0(S + 4), x1(S + 4);
    for (auto _ : state) {
        (kVector ? AnalyzeLumaRow : AnalyzeLumaRowScalar)(row.data, S, a.data, b.data, x0.data, x1.data, kThresholds,
                                                          0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * S);
}

// One 1920 x 1088 frame (per-field off) through the vertical stage on one thread; the
// range argument is the number of source columns transformed per iteration.
struct FrameSetup {
    FrameSetup()
        : pixels(size_t(1920) * 1088),
          luma(size_t(kS) * kR),
          ring1A(size_t(3) * (kS / 2) * kR),
          ring1B(ring1A.n),
          ring2A(ring1A.n),
          ring2B(ring1A.n),
          scratch(size_t(8) * (kS + 4)),
          threadScratch(size_t(8) * 8 * (kS + 4)),
          ringA(size_t(3) * kR * kS),
          ringB(ringA.n) {
        std::mt19937 rng(5);
        for (auto& p : pixels) p = YCPixel{int16_t(rng() % 4000), int16_t(rng() % 400), int16_t(rng() % 400)};
        frame.editImage = pixels.data();
        frame.width = 1920;
        frame.height = 1088;
        frame.maxWidth = 1920;
        frame.maxHeight = 1088;
        job.sourceImage = pixels.data();
        job.slot = 1;
        job.stride = kS;
        job.rows = kR;
        job.lumaPlane = luma.data;
        job.chromaRing1A = ring1A.data;
        job.chromaRing1B = ring1B.data;
        job.chromaRing2A = ring2A.data;
        job.chromaRing2B = ring2B.data;
        job.thresholds = kThresholds;
        cb.assign(size_t(kS / 2) * kR, 100);
        cr.assign(size_t(kS / 2) * kR, -100);
        out.stride = kS;
        out.rows = kR;
        out.lumaPlane = luma.data;
        out.chromaOut1 = cb.data();
        out.chromaOut2 = cr.data();
    }
    std::vector<YCPixel> pixels;
    Floats luma, ring1A, ring1B, ring2A, ring2B, scratch;
    Floats threadScratch;  // eight RowScratch sets, one per thread
    Floats ringA, ringB;   // LumaRingA, LumaRingB
    std::vector<int16_t> cb, cr;
    FrameInfo frame{};
    TransformJob job{};
    OutputJob out{};
};

FrameSetup& Frame() {
    static FrameSetup setup;
    return setup;
}

template <bool kVector>
void BM_TransformColumns(benchmark::State& state) {
    FrameSetup& f = Frame();
    const int columns = int(state.range(0));
    for (auto _ : state) {
        (kVector ? TransformColumns : TransformColumnsScalar)(&f.job, &f.frame, 960, 960 + columns, f.scratch.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * columns);
}

template <bool kVector>
void BM_WriteOutputRows(benchmark::State& state) {
    FrameSetup& f = Frame();
    for (auto _ : state) {
        for (int part = 0; part < 2; ++part) {
            (kVector ? WriteOutputRows : WriteOutputRowsScalar)(&f.frame, &f.out, part, 0, 1088);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1920 * 1088);
}

// Whole 1920 x 1088 frames through one stage on 1, 2, 4 or 8 threads at once, each
// thread on its share as the workers divide the work (vector kernels only). Every thread
// does one share per iteration, so items_per_second (counted by thread 0 only) is frames
// per second; the time column is divided by the thread count as Google Benchmark does.
float* ThreadScratch(FrameSetup& f, int thread) { return f.threadScratch.data + size_t(thread) * 8 * (kS + 4); }

void BM_VerticalStage(benchmark::State& state) {
    FrameSetup& f = Frame();
    const int i = state.thread_index(), n = state.threads();
    for (auto _ : state) TransformColumns(&f.job, &f.frame, i * 1920 / n, (i + 1) * 1920 / n, ThreadScratch(f, i));
    if (i == 0) state.SetItemsProcessed(state.iterations());
}

void BM_LumaRowStage(benchmark::State& state) {
    FrameSetup& f = Frame();
    const int i = state.thread_index(), n = state.threads();
    float* x0 = ThreadScratch(f, i);
    for (auto _ : state) {
        for (int y = i * kR / n; y < (i + 1) * kR / n; ++y) {
            const size_t row = (size_t(1) * kR + y) * kS;  // slot 1
            AnalyzeLumaRow(f.luma.data + size_t(y) * kS, kS, f.ringA.data + row, f.ringB.data + row, x0, x0 + kS + 4,
                           kThresholds, 0);
        }
    }
    if (i == 0) state.SetItemsProcessed(state.iterations());
}

void BM_OutputStage(benchmark::State& state) {
    FrameSetup& f = Frame();
    const int i = state.thread_index(), n = state.threads();
    for (auto _ : state) {
        if (n == 1) {
            WriteOutputRows(&f.frame, &f.out, 0, 0, 1088);
            WriteOutputRows(&f.frame, &f.out, 1, 0, 1088);
        } else {
            const int pairs = n / 2, k = i / 2;
            WriteOutputRows(&f.frame, &f.out, i % 2, 1088 * k / pairs, 1088 * (k + 1) / pairs);
        }
    }
    if (i == 0) state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_VerticalStage)->ThreadRange(1, 8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LumaRowStage)->ThreadRange(1, 8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutputStage)->ThreadRange(1, 8)->UseRealTime()->Unit(benchmark::kMillisecond);

#define PAIR(fn, ...)                                             \
    BENCHMARK_TEMPLATE(fn, false)->Name(#fn "/scalar")->__VA_ARGS__; \
    BENCHMARK_TEMPLATE(fn, true)->Name(#fn "/vector")->__VA_ARGS__

PAIR(BM_AnalyzeLevel, Arg(640)->Arg(1024));
PAIR(BM_SynthesizeLevel, Arg(640)->Arg(1024));
PAIR(BM_ShrinkBands, Arg(640)->Arg(1024));
PAIR(BM_RecoverLowBand, Arg(640));
PAIR(BM_AnalyzeLumaRow, Arg(2048));
PAIR(BM_TransformColumns, Arg(240)->Unit(benchmark::kMicrosecond));
PAIR(BM_WriteOutputRows, Unit(benchmark::kMicrosecond));

// Console output as usual, plus the time per iteration of every run for the summary.
class SpeedupReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            // With repetitions, the fastest one: the machine may be shared.
            const double t = run.GetAdjustedRealTime();
            auto [it, fresh] = times_.emplace(run.benchmark_name(), t);
            if (!fresh && t < it->second) it->second = t;
        }
    }
    void PrintSummary() const {
        std::printf("\nSpeed-up of the vector kernels over their scalar twins:\n");
        for (const auto& [name, scalarTime] : times_) {
            const auto at = name.find("/scalar");
            if (at == std::string::npos) continue;
            std::string vectorName = name;
            vectorName.replace(at, 7, "/vector");
            const auto v = times_.find(vectorName);
            if (v == times_.end() || v->second <= 0) continue;
            std::string label = name;
            label.erase(at, 7);
            std::printf("  %-34s %6.2fx\n", label.c_str(), scalarTime / v->second);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SpeedupReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary();
    benchmark::Shutdown();
    return 0;
}
