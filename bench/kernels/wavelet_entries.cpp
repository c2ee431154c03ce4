// The wavelet table's entries at the sizes the pipeline uses: band lengths from R / 16 of
// the smallest size class (32) to S / 2 of the largest (1024), with R / 2 of the largest
// (640) between; plane rows of the smallest and largest class; 240 source columns of a
// 1920 x 1088 frame in the 2048 x 1280 class (one share of eight); and the output of a
// whole 1920 x 1088 frame.
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "kernel_bench.h"
#include "wavelet/plane_geometry.h"
#include "wavelet/wavelet_kernels.h"

namespace {

using benchsupport::AlignedBuffer;
using benchsupport::RegisterKernelBench;

constexpr int kS = 2048;
constexpr int kR = 1280;
constexpr int kW = 1920;
constexpr int kH = 1088;

// Thresholds with every level active (luma and chroma), as mid-range settings give.
const float kThresholds[kThresholdCount] = {3, 5, 7, 9, 12, 20, 28, 36, 3, 5, 7, 9, 12, 20, 28, 36};

// A 64-byte aligned buffer of n floats drawn from [lo, hi).
struct Floats : AlignedBuffer<float> {
    explicit Floats(size_t n, float lo = -300.0f, float hi = 300.0f) : AlignedBuffer<float>(n) {
        std::mt19937 rng{static_cast<uint32_t>(n)};
        std::uniform_real_distribution<float> u(lo, hi);
        for (size_t i = 0; i < n; ++i) (*this)[i] = u(rng);
    }
};

// One 1920 x 1088 frame in the largest size class: the source image, the luma plane, the
// chroma rings, one RowScratch, the two chroma output planes.
struct FrameSetup {
    FrameSetup()
        : geometry(WithFrame(PlaneGeometryFor(kS, kR), kW, kH)),
          pixels(size_t(3) * kW * kH),
          luma(geometry.N + 16),
          ring{Floats(3 * geometry.chromaSlot), Floats(3 * geometry.chromaSlot), Floats(3 * geometry.chromaSlot),
               Floats(3 * geometry.chromaSlot)},
          scratch(geometry.rowScratchFloats),
          cb(geometry.chromaOutSamples),
          cr(geometry.chromaOutSamples),
          image(size_t(3) * kW * kH) {
        std::mt19937 rng(5);
        for (size_t p = 0; p < size_t(kW) * kH; ++p) {
            pixels[3 * p] = int16_t(rng() % 4000);
            pixels[3 * p + 1] = int16_t(rng() % 400);
            pixels[3 * p + 2] = int16_t(rng() % 400);
        }
        for (size_t i = 0; i < geometry.chromaOutSamples; ++i) {
            cb[i] = 100;
            cr[i] = -100;
        }
        for (int r = 0; r < kChromaRings; ++r) rings[r] = ring[r].data();
    }
    PlaneGeometry geometry;
    AlignedBuffer<int16_t> pixels;
    Floats luma;
    Floats ring[kChromaRings];
    float* rings[kChromaRings];
    Floats scratch;
    AlignedBuffer<int16_t> cb, cr, image;
};

FrameSetup& Frame() {
    static FrameSetup setup;
    return setup;
}

void RegisterBands(int n) {
    const std::string name = "n:" + std::to_string(n);
    RegisterKernelBench<WaveletKernels>("AnalyzeLevel", name, FillWaveletKernels,
                                        [n](const WaveletKernels& k, benchmark::State& state) {
                                            Floats src(2 * n), approx(n), companion(2 * n), detail(2 * n);
                                            for (auto _ : state) {
                                                k.AnalyzeLevel(src.data(), n, approx.data(), companion.data(),
                                                               detail.data());
                                                benchmark::ClobberMemory();
                                            }
                                            state.SetItemsProcessed(state.iterations() * n);
                                        });
    RegisterKernelBench<WaveletKernels>("SynthesizeLevel", name, FillWaveletKernels,
                                        [n](const WaveletKernels& k, benchmark::State& state) {
                                            Floats approx(n), companion(2 * n), detail(2 * n), out(2 * n);
                                            for (auto _ : state) {
                                                k.SynthesizeLevel(approx.data(), companion.data(), detail.data(), n,
                                                                  out.data());
                                                benchmark::ClobberMemory();
                                            }
                                            state.SetItemsProcessed(state.iterations() * n);
                                        });
    RegisterKernelBench<WaveletKernels>(
        "ShrinkBands", name, FillWaveletKernels, [n](const WaveletKernels& k, benchmark::State& state) {
            // Small coefficients so that positions get zeroed. The call works in place, so it
            // runs on 64 copies of the bands in turn; after its first pass a copy is already
            // shrunk and is judged again (same work for the branch-free vector kernel).
            constexpr int kCopies = 64;
            Floats a(size_t(kCopies) * 2 * n, -12.0f, 12.0f), b(size_t(kCopies) * 2 * n, -12.0f, 12.0f);
            int copy = 0;
            for (auto _ : state) {
                const size_t at = size_t(copy) * 2 * n;
                k.ShrinkBands(n, a.data() + at, b.data() + at, 4.0f, 16.0f, 0);
                copy = (copy + 1) % kCopies;
                benchmark::ClobberMemory();
            }
            state.SetItemsProcessed(state.iterations() * n);
        });
    RegisterKernelBench<WaveletKernels>("RecoverLowBand", name, FillWaveletKernels,
                                        [n](const WaveletKernels& k, benchmark::State& state) {
                                            Floats src(2 * n), dst(n);
                                            for (auto _ : state) {
                                                k.RecoverLowBand(src.data(), n, dst.data());
                                                benchmark::ClobberMemory();
                                            }
                                            state.SetItemsProcessed(state.iterations() * n);
                                        });
}

void RegisterRow(int S) {
    RegisterKernelBench<WaveletKernels>("AnalyzeLumaRow", "S:" + std::to_string(S), FillWaveletKernels,
                                        [S](const WaveletKernels& k, benchmark::State& state) {
                                            Floats row(S), a(S), b(S), x0(S + 4), x1(S + 4);
                                            for (auto _ : state) {
                                                k.AnalyzeLumaRow(row.data(), S, a.data(), b.data(), kThresholds, 0,
                                                                 x0.data(), x1.data());
                                                benchmark::ClobberMemory();
                                            }
                                            state.SetItemsProcessed(state.iterations() * S);
                                        });
}

const bool registered = [] {
    for (int n : {32, 640, 1024}) RegisterBands(n);
    for (int S : {1024, 2048}) RegisterRow(S);
    // 240 source columns from the middle of the frame, as one share of eight does; and the
    // same with the luma plane's image columns half a 64-byte line in, as the pipeline's
    // blocks place them.
    for (int planeLine : {-1, 32}) {
        for (uint8_t perField : {0, 1}) {
            RegisterKernelBench<WaveletKernels>(
                "TransformColumns",
                std::string("1920x1088/columns:240") + (perField ? "/per-field" : "") +
                    (planeLine >= 0 ? "/plane-half-line" : ""),
                FillWaveletKernels, [perField, planeLine](const WaveletKernels& k, benchmark::State& state) {
                    FrameSetup& f = Frame();
                    float* plane = f.luma.data();
                    while (planeLine >= 0 &&
                           reinterpret_cast<uintptr_t>(plane + f.geometry.pl) % 64 != size_t(planeLine))
                        ++plane;
                    for (auto _ : state) {
                        k.TransformColumns(&f.geometry, f.pixels.data(), kW, plane, f.rings, 1, kThresholds,
                                           perField, 0, 960, 960 + 240, f.scratch.data());
                        benchmark::ClobberMemory();
                    }
                    state.SetItemsProcessed(state.iterations() * 240);
                });
        }
    }
    RegisterKernelBench<WaveletKernels>(
        "WriteOutputRows", "1920x1088", FillWaveletKernels, [](const WaveletKernels& k, benchmark::State& state) {
            FrameSetup& f = Frame();
            for (auto _ : state) {
                for (int part = 0; part < 2; ++part) {
                    k.WriteOutputRows(&f.geometry, f.luma.data(), f.cb.data(), f.cr.data(), f.image.data(), kW, 0,
                                      part, 0, kH);
                }
                benchmark::ClobberMemory();
            }
            state.SetItemsProcessed(state.iterations() * kW * kH);
        });
    return true;
}();

}  // namespace
