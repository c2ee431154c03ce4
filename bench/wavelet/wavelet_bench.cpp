// The wavelet stages on whole 1920 x 1088 frames (largest size class 2048 x 1280) on 1, 2,
// 4 or 8 threads at once, each thread on its share as the workers divide the work, with
// the kernels of the highest offered level. Every thread does one share per iteration, so
// items_per_second (counted by thread 0 only) is frames per second; the time column is
// divided by the thread count as Google Benchmark does. The single kernels against their
// scalar twins are in kernel_bench.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "platform/kernel_level.h"
#include "wavelet/plane_geometry.h"
#include "wavelet/wavelet_kernels.h"

namespace {

constexpr int kS = 2048;
constexpr int kR = 1280;
constexpr int kW = 1920;
constexpr int kH = 1088;
constexpr int kThreads = 8;

// Thresholds with every level active (luma and chroma), as mid-range settings give.
const float kThresholds[kThresholdCount] = {3, 5, 7, 9, 12, 20, 28, 36, 3, 5, 7, 9, 12, 20, 28, 36};

// n floats, 64-byte aligned, drawn from [-300, 300).
class Floats {
public:
    explicit Floats(size_t n) : data_(static_cast<float*>(::operator new[](n * 4 + 64, std::align_val_t(64)))) {
        std::mt19937 rng{static_cast<uint32_t>(n)};
        std::uniform_real_distribution<float> u(-300.0f, 300.0f);
        for (size_t i = 0; i < n; ++i) data_[i] = u(rng);
    }
    ~Floats() { ::operator delete[](data_, std::align_val_t(64)); }
    Floats(const Floats&) = delete;
    Floats& operator=(const Floats&) = delete;
    float* data() const { return data_; }

private:
    float* data_;
};

struct FrameSetup {
    FrameSetup()
        : geometry(WithFrame(PlaneGeometryFor(kS, kR), kW, kH)),
          pixels(size_t(3) * kW * kH),
          image(pixels.size()),
          luma(geometry.N),
          ringA(3 * geometry.lumaSlot),
          ringB(3 * geometry.lumaSlot),
          chroma{Floats(3 * geometry.chromaSlot), Floats(3 * geometry.chromaSlot), Floats(3 * geometry.chromaSlot),
                 Floats(3 * geometry.chromaSlot)},
          scratch(size_t(kThreads) * geometry.rowScratchFloats),
          cb(geometry.chromaOutSamples, 100),
          cr(geometry.chromaOutSamples, -100) {
        FillWaveletKernels(platform::OfferedKernelLevel(), &kernels);
        std::mt19937 rng(5);
        for (size_t p = 0; p < size_t(kW) * kH; ++p) {
            pixels[3 * p] = int16_t(rng() % 4000);
            pixels[3 * p + 1] = int16_t(rng() % 400);
            pixels[3 * p + 2] = int16_t(rng() % 400);
        }
        for (int r = 0; r < kChromaRings; ++r) rings[r] = chroma[r].data();
    }
    float* Scratch(int thread) const { return scratch.data() + size_t(thread) * geometry.rowScratchFloats; }

    WaveletKernels kernels{};
    PlaneGeometry geometry;
    std::vector<int16_t> pixels, image;
    Floats luma, ringA, ringB;
    Floats chroma[kChromaRings];
    float* rings[kChromaRings];
    Floats scratch;  // one RowScratch per thread
    std::vector<int16_t> cb, cr;
};

FrameSetup& Frame() {
    static FrameSetup setup;
    return setup;
}

void TransformColumnsStage(benchmark::State& state) {
    FrameSetup& f = Frame();
    const int i = state.thread_index(), n = state.threads();
    for (auto _ : state) {
        f.kernels.TransformColumns(&f.geometry, f.pixels.data(), kW, f.luma.data(), f.rings, 1, kThresholds, 0, 0,
                                   i * kW / n, (i + 1) * kW / n, f.Scratch(i));
    }
    if (i == 0) state.SetItemsProcessed(state.iterations());
}

void AnalyzeLumaRowStage(benchmark::State& state) {
    FrameSetup& f = Frame();
    const int i = state.thread_index(), n = state.threads();
    float* x0 = f.Scratch(i);
    float* x1 = x0 + f.geometry.scratchRow;
    const size_t slot = f.geometry.LumaSlotOffset(1);
    for (auto _ : state) {
        for (int y = i * kR / n; y < (i + 1) * kR / n; ++y) {
            const size_t row = size_t(y) * kS;
            f.kernels.AnalyzeLumaRow(f.luma.data() + row, kS, f.ringA.data() + slot + row,
                                     f.ringB.data() + slot + row, kThresholds, 0, x0, x1);
        }
    }
    if (i == 0) state.SetItemsProcessed(state.iterations());
}

// One thread writes both parts; more threads work in pairs, even ones on part 0 and odd
// ones on part 1, each pair on its share of the rows.
void WriteOutputRowsStage(benchmark::State& state) {
    FrameSetup& f = Frame();
    const int i = state.thread_index(), n = state.threads();
    auto write = [&](int part, int first, int end) {
        f.kernels.WriteOutputRows(&f.geometry, f.luma.data(), f.cb.data(), f.cr.data(), f.image.data(), kW, 0, part,
                                  first, end);
    };
    for (auto _ : state) {
        if (n == 1) {
            write(0, 0, kH);
            write(1, 0, kH);
        } else {
            const int pairs = n / 2, k = i / 2;
            write(i % 2, kH * k / pairs, kH * (k + 1) / pairs);
        }
    }
    if (i == 0) state.SetItemsProcessed(state.iterations());
}

std::string Level() { return platform::KernelLevelName(platform::OfferedKernelLevel()); }

const bool registered = [] {
    std::string suffix = "/";
    suffix += Level();
    suffix += "/1920x1088";
    benchmark::RegisterBenchmark(("TransformColumns" + suffix).c_str(), TransformColumnsStage)
        ->ThreadRange(1, kThreads)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("AnalyzeLumaRow" + suffix).c_str(), AnalyzeLumaRowStage)
        ->ThreadRange(1, kThreads)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("WriteOutputRows" + suffix).c_str(), WriteOutputRowsStage)
        ->ThreadRange(1, kThreads)->UseRealTime()->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
