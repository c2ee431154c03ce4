// Temporal kernels, vector against scalar twin, on the largest size class (2048 x 1280).
// Each iteration is one stage's worth of work for one worker covering the whole frame.
#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <cstdint>
#include <random>
#include <vector>

#include "speedup_reporter.h"
#include "temporal/chroma_conversion.h"
#include "temporal/temporal.h"

namespace {

constexpr int kStride = 2048;
constexpr int kRows = 1280;

struct Buffer {
    // Allocates count floats of 4 bytes on a 16-byte boundary, as aligned SSE loads require. The
    // seed is the same for every buffer, so buffers of equal size start with equal contents.
    explicit Buffer(size_t count) : data(static_cast<float*>(_mm_malloc(count * 4, 16))), count(count) {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> u(-200.0f, 200.0f);
        for (size_t i = 0; i < count; ++i) data[i] = u(rng);
    }
    ~Buffer() { _mm_free(data); }
    float* data;
    size_t count;
};

// The three ring slots of the whole luma frame and the other planes of one size class.
struct Planes {
    // A luma ring holds 3 * 1280 * 2048 floats, 30 MiB. Chroma planes are half as wide and stored
    // column by column, each column being kRows samples long.
    Planes()
        : lumaA(size_t(3) * kRows * kStride),
          lumaB(size_t(3) * kRows * kStride),
          plane(size_t(kRows) * kStride),
          chromaA(size_t(3) * (kStride / 2) * kRows),
          chromaB(size_t(3) * (kStride / 2) * kRows),
          scratch(size_t(8) * (kStride + 4)),
          limits(4),
          out(static_cast<int16_t*>(_mm_malloc(size_t(kStride / 2) * kRows * 2, 16))) {
        // Replaces the random values that the Buffer constructor put there, giving all four lanes
        // the same limit.
        for (int i = 0; i < 4; ++i) limits.data[i] = 32.0f;
        job = TemporalJob{};
        job.stride = kStride;
        job.rows = kRows;
        job.previousSlot = 2, job.currentSlot = 0, job.nextSlot = 1;
        // Offsets are in bytes, hence the factor 4: a luma slot is 10485760 bytes and a chroma
        // slot 5242880. They are listed as previous, current, next and must agree with the slot
        // numbers above, so slot 2 gives 20971520 for luma, which still fits int32_t.
        const int32_t luma = kRows * kStride * 4, chroma = kRows * (kStride / 2) * 4;
        job.lumaOffsets = {2 * luma, 0, luma};
        job.chromaOffsets = {2 * chroma, 0, chroma};
        job.lumaPlane = plane.data;
        job.lumaRingA = lumaA.data;
        job.lumaRingB = lumaB.data;
    }
    ~Planes() { _mm_free(out); }
    Buffer lumaA, lumaB, plane, chromaA, chromaB, scratch, limits;
    int16_t* out;
    TemporalJob job;
};

// One set of planes serves all the benchmarks, allocated and filled on first use before the timed
// loop. Nothing is refilled between iterations or benchmarks, so a kernel finds in the buffers
// what earlier calls left there.
Planes& Shared() {
    static Planes planes;
    return planes;
}

template <bool Vector>
void FitAllLumaRows(benchmark::State& state) {
    Planes& p = Shared();
    auto fit = Vector ? TemporalFit : TemporalFitScalar;
    for (auto _ : state) {
        // The base pointer walks the rows of slot 0 only, so that adding the largest offset, two
        // slots, still lands inside the ring of three.
        for (int y = 0; y < kRows; ++y)
            fit(&p.job.lumaOffsets, kStride / 16, p.scratch.data, p.lumaA.data + size_t(y) * kStride, p.limits.data);
        benchmark::ClobberMemory();
    }
    // Counts the kStride / 16 = 128 units passed per call, 163840 per iteration, and not single
    // samples; the rate is therefore not comparable with that of LumaRows, which counts 2621440.
    state.SetItemsProcessed(state.iterations() * kRows * (kStride / 16));
}

template <bool Vector>
void LumaRows(benchmark::State& state) {
    Planes& p = Shared();
    auto run = Vector ? ReconstructLumaRows : ReconstructLumaRowsScalar;
    for (auto _ : state) {
        run(&p.job, 0, kRows, p.scratch.data, p.limits.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRows * kStride);
}

template <bool Vector>
void ChromaColumns(benchmark::State& state) {
    Planes& p = Shared();
    auto run = Vector ? ReconstructChromaColumns : ReconstructChromaColumnsScalar;
    for (auto _ : state) {
        // The chroma rings are passed as arguments, whereas the luma kernel is given only the job,
        // which carries its ring pointers. The range 0 to kStride / 2 covers all 1024 columns.
        run(p.out, p.chromaA.data, p.chromaB.data, &p.job, 0, kStride / 2, p.scratch.data, p.limits.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRows * (kStride / 2));
}

template <bool Vector>
void ChromaConversion(benchmark::State& state) {
    Planes& p = Shared();
    auto run = Vector ? ConvertChromaSamples : ConvertChromaSamplesScalar;
    for (auto _ : state) {
        // Column k starts at k * kRows in both source and destination. The 1024 columns add up to
        // exactly one slot, so only slot 0 of the ring is converted.
        for (int k = 0; k < kStride / 2; ++k) run(p.chromaA.data + size_t(k) * kRows, kRows, p.out + size_t(k) * kRows);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRows * (kStride / 2));
}

template <bool Vector>
void Columns(benchmark::State& state) {
    Planes& p = Shared();
    auto run = Vector ? SynthesizeColumns : SynthesizeColumnsScalar;
    for (auto _ : state) {
        // The two work areas are cut from one scratch buffer. Each is kStride + 4 = 2052 floats or
        // 8208 bytes, a multiple of 16, so the second keeps the alignment of the first.
        run(p.plane.data, 0, kStride, p.scratch.data, p.scratch.data + kStride + 4, kStride, kRows);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRows * kStride);
}

// The names must differ only in "/scalar" and "/vector", since the reporter pairs twins by that
// text; the template names would not match. Both twins of a pair also share one time unit.
BENCHMARK(FitAllLumaRows<false>)->Name("TemporalFit/scalar")->Unit(benchmark::kMicrosecond);
BENCHMARK(FitAllLumaRows<true>)->Name("TemporalFit/vector")->Unit(benchmark::kMicrosecond);
BENCHMARK(LumaRows<false>)->Name("ReconstructLumaRows/scalar")->Unit(benchmark::kMillisecond);
BENCHMARK(LumaRows<true>)->Name("ReconstructLumaRows/vector")->Unit(benchmark::kMillisecond);
BENCHMARK(ChromaColumns<false>)->Name("ReconstructChromaColumns/scalar")->Unit(benchmark::kMillisecond);
BENCHMARK(ChromaColumns<true>)->Name("ReconstructChromaColumns/vector")->Unit(benchmark::kMillisecond);
BENCHMARK(ChromaConversion<false>)->Name("ConvertChromaSamples/scalar")->Unit(benchmark::kMicrosecond);
BENCHMARK(ChromaConversion<true>)->Name("ConvertChromaSamples/vector")->Unit(benchmark::kMicrosecond);
BENCHMARK(Columns<false>)->Name("SynthesizeColumns/scalar")->Unit(benchmark::kMillisecond);
BENCHMARK(Columns<true>)->Name("SynthesizeColumns/vector")->Unit(benchmark::kMillisecond);

}  // namespace

// A main of its own, instead of the library's stock one, is what puts the speed-up reporter in
// place.
int main(int argc, char** argv) { return benchsupport::RunWithSpeedups(argc, argv); }
