// The buffers of one size class as the two reconstruction stages see them, and the lines
// their tests rebuild: three ring slots, the luma plane, one worker's RowScratch, the
// 16-bit chroma plane, and a four-level analysis of a known line.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "aligned_buffer.h"
#include "kernel_compare.h"
#include "platform/kernel_level.h"
#include "temporal/temporal_kernels.h"
#include "wavelet/plane_geometry.h"
#include "wavelet/wavelet_kernels.h"

namespace reconstruction_test {

using testsupport::AlignedBuffer;

constexpr float kNoNeighbour = 0.0099999998f;  // the threshold of "Tempra" 0

using LumaFn = ReconstructLumaRowsFn*;
using ChromaFn = ReconstructChromaColumnsFn*;
struct LumaKernel {
    const char* name;
    LumaFn run;
};
struct ChromaKernel {
    const char* name;
    ChromaFn run;
};
// Every form of each stage; the AVX2 form where the processor offers it.
inline const std::vector<LumaKernel> kLuma = [] {
    std::vector<LumaKernel> k{{"sse3", ReconstructLumaRowsSse3}, {"scalar", ReconstructLumaRowsScalar}};
    if (platform::AtLeast(platform::OfferedKernelLevel(), platform::KernelLevel::Avx2)) k.push_back({"avx2", ReconstructLumaRowsAvx2});
    return k;
}();
inline const std::vector<ChromaKernel> kChroma = [] {
    std::vector<ChromaKernel> k{{"sse3", ReconstructChromaColumnsSse3}, {"scalar", ReconstructChromaColumnsScalar}};
    if (platform::AtLeast(platform::OfferedKernelLevel(), platform::KernelLevel::Avx2))
        k.push_back({"avx2", ReconstructChromaColumnsAvx2});
    return k;
}();

// Four analysis levels of a line of n samples into [A4 | C4 | C3 | C2 | C1] and
// [- | H4 | H3 | H2 | H1], no shrinkage.
inline void AnalyzeLine(const std::vector<float>& line, float* a, float* b) {
    const int n = int(line.size());
    AlignedBuffer<float> src(n), x0(n), x1(n);
    for (int i = 0; i < n; ++i) src[i] = line[i];
    AnalyzeLevelScalar(src.data(), n / 2, x1.data(), a, b);
    AnalyzeLevelScalar(x1.data(), n / 4, x0.data(), a, b);
    AnalyzeLevelScalar(x0.data(), n / 8, x1.data(), a, b);
    AnalyzeLevelScalar(x1.data(), n / 16, a, a, b);
}

// A line with structure at both wrapped ends: a ramp, noise, and impulses.
inline std::vector<float> TestLine(int n, testsupport::Rng& rng, bool integers) {
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i) {
        const float x = 0.5f * float(i % 97) - 20.0f + rng.Uniform(-40, 40);
        v[i] = integers ? std::nearbyint(x) : x;
    }
    v[0] = 900.0f, v[1] = -300.0f, v[n - 1] = -800.0f, v[n / 2] = 640.0f;
    return v;
}

// The luma side has lumaRows rows (a few are enough), the chroma side the size class's
// rows. RowScratch is 8 rows of S + 4 floats.
struct Stage {
    Stage(int stride, int rows, int lumaRows)
        : stride(stride),
          rows(rows),
          lumaRows(lumaRows),
          luma(PlaneGeometryFor(stride, lumaRows)),
          chroma(PlaneGeometryFor(stride, rows)),
          lumaA(size_t(3) * lumaRows * stride),
          lumaB(size_t(3) * lumaRows * stride),
          plane(size_t(lumaRows) * stride, -5.0f),
          chromaA(size_t(3) * (stride / 2) * rows),
          chromaB(size_t(3) * (stride / 2) * rows),
          chromaOut(size_t(stride / 2) * rows, int16_t(0x5A5A)),
          scratch(luma.rowScratchFloats, -3.0f),
          limits(4, 0.0f) {
        SetSlots(0, 1, 2);
        SetThreshold(kNoNeighbour);
    }
    void SetSlots(int previous, int current, int next) { slots = {previous, current, next}; }
    void SetThreshold(float t) {
        for (int i = 0; i < 4; ++i) limits[i] = t;
    }
    float* LumaA(int slot, int y) { return lumaA.data() + (size_t(slot) * lumaRows + y) * stride; }
    float* LumaB(int slot, int y) { return lumaB.data() + (size_t(slot) * lumaRows + y) * stride; }
    float* ChromaA(int slot, int k) { return chromaA.data() + (size_t(slot) * (stride / 2) + k) * rows; }
    float* ChromaB(int slot, int k) { return chromaB.data() + (size_t(slot) * (stride / 2) + k) * rows; }
    float* PlaneRow(int y) { return plane.data() + size_t(y) * stride; }
    int16_t* OutColumn(int k) { return chromaOut.data() + size_t(k) * rows; }

    void RunLuma(LumaFn fn, int first, int end) {
        fn(&luma, lumaA.data(), lumaB.data(), plane.data(), slots, limits.data(), first, end, scratch.data());
    }
    void RunChroma(ChromaFn fn, int first, int end) {
        fn(&chroma, chromaA.data(), chromaB.data(), chromaOut.data(), slots, limits.data(), first, end,
           scratch.data());
    }
    // Copies slot `from` of every ring array into slot `to`.
    void CopySlot(int from, int to) {
        const size_t lumaSlot = luma.lumaSlot, chromaSlot = chroma.chromaSlot;
        for (auto* ring : {&lumaA, &lumaB})
            std::memcpy(ring->data() + to * lumaSlot, ring->data() + from * lumaSlot, lumaSlot * 4);
        for (auto* ring : {&chromaA, &chromaB})
            std::memcpy(ring->data() + to * chromaSlot, ring->data() + from * chromaSlot, chromaSlot * 4);
    }

    int stride, rows, lumaRows;
    PlaneGeometry luma, chroma;
    AlignedBuffer<float> lumaA, lumaB, plane, chromaA, chromaB;
    AlignedBuffer<int16_t> chromaOut;
    AlignedBuffer<float> scratch, limits;
    RingSlots slots{};
};

struct SizeClass {
    int stride, rows;
};
inline const SizeClass kSizes[] = {{1024, 512}, {1536, 1280}, {2048, 1280}};

// Random bands in every slot; the neighbours' A4 lie near the current one so that some
// coefficients are fused and some are not.
inline void FillRandom(Stage& st, testsupport::Rng& rng, float scale) {
    for (size_t i = 0; i < st.lumaA.size(); ++i) st.lumaA[i] = rng.Uniform(-scale, scale);
    for (size_t i = 0; i < st.lumaB.size(); ++i) st.lumaB[i] = rng.Uniform(-scale, scale);
    for (size_t i = 0; i < st.chromaA.size(); ++i) st.chromaA[i] = rng.Uniform(-scale, scale);
    for (size_t i = 0; i < st.chromaB.size(); ++i) st.chromaB[i] = rng.Uniform(-scale, scale);
    const int cur = st.slots.current;
    for (int slot : {st.slots.previous, st.slots.next}) {
        for (int y = 0; y < st.lumaRows; ++y)
            for (int i = 0; i < st.stride / 16; ++i)
                st.LumaA(slot, y)[i] = st.LumaA(cur, y)[i] + rng.Uniform(-scale, scale) * 0.1f;
        for (int k = 0; k < st.stride / 2; ++k)
            for (int i = 0; i < st.rows / 16; ++i)
                st.ChromaA(slot, k)[i] = st.ChromaA(cur, k)[i] + rng.Uniform(-scale, scale) * 0.1f;
    }
}

}  // namespace reconstruction_test
