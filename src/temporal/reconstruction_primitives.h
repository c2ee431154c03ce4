// The primitives the two reconstruction stages are built from: the three-frame fit, one
// synthesis level and the 16-bit chroma conversion. Each stage is written once over a
// primitive set (LumaRowsOver, ChromaColumnsOver) and instantiated for the scalar twins,
// the SSE3 kernels and the AVX2 kernels.
//
// The four synthesis levels of a line ping-pong between the first two rows of the
// worker's RowScratch, so that no level needs a temporary buffer.
//
// Everything defined here has internal linkage (anonymous namespace), as everything the
// files of several kernel levels include: no copy may be a weak symbol the linker could
// pick for another level. For the same reason the stages spell out the slot offsets
// instead of calling PlaneGeometry's inline members.
#pragma once

#include <cstddef>
#include <cstdint>

#include "temporal/temporal_kernels.h"
#include "wavelet/plane_geometry.h"
#include "wavelet/wavelet_kernels.h"

struct ReconstructionPrimitives {
    TemporalFitFn* fit;
    SynthesizeLevelFn* synthesize;
    ConvertChromaSamplesFn* convert;
};

namespace {

constexpr ReconstructionPrimitives kScalarPrimitives{TemporalFitScalar, SynthesizeLevelScalar,
                                                     ConvertChromaSamplesScalar};
constexpr ReconstructionPrimitives kSse3Primitives{TemporalFitSse3, SynthesizeLevelSse3, ConvertChromaSamplesSse3};
// The eight-lane fit and conversion and the wavelet area's AVX2 synthesis level: the
// chains over them need no AVX code of their own, and every primitive leaves the upper
// vector state clean when it returns.
constexpr ReconstructionPrimitives kAvx2Primitives{TemporalFitAvx2, SynthesizeLevelAvx2, ConvertChromaSamplesAvx2};

// Row r of RowScratch.
inline float* ScratchRow(const PlaneGeometry* g, float* rowScratch, int r) {
    return rowScratch + size_t(r) * g->scratchRow;
}

// The luma stage: each plane row is rebuilt from its four-level row bands in the current
// slot after the coarsest approximation band A4 has been fused over the previous, current
// and next frame; the last level writes straight into the plane.
template <const ReconstructionPrimitives& P>
void LumaRowsOver(const PlaneGeometry* g, const float* lumaRingA, const float* lumaRingB, float* lumaPlane,
                  RingSlots slots, const float* thresholds, int32_t firstRow, int32_t endRow, float* rowScratch) {
    const int s = g->S;
    const float* previousA = lumaRingA + size_t(slots.previous) * g->lumaSlot;
    const float* currentA = lumaRingA + size_t(slots.current) * g->lumaSlot;
    const float* nextA = lumaRingA + size_t(slots.next) * g->lumaSlot;
    const float* currentB = lumaRingB + size_t(slots.current) * g->lumaSlot;
    float* row0 = ScratchRow(g, rowScratch, 0);
    float* row1 = ScratchRow(g, rowScratch, 1);
    for (int32_t y = firstRow; y < endRow; ++y) {
        const size_t rowStart = size_t(y) * size_t(s);
        const float* a = currentA + rowStart;
        const float* b = currentB + rowStart;
        P.fit(previousA + rowStart, a, nextA + rowStart, s / 16, row0, thresholds);
        P.synthesize(row0, a, b, s / 16, row1);
        P.synthesize(row1, a, b, s / 8, row0);
        P.synthesize(row0, a, b, s / 4, row1);
        P.synthesize(row1, a, b, s / 2, lumaPlane + rowStart);
    }
}

// The chroma stage: each chroma column (R samples, column-major rings) is rebuilt from
// its four-level bands in the current slot after A4 has been fused over the three
// frames, then converted to 16 bits into the output plane.
template <const ReconstructionPrimitives& P>
void ChromaColumnsOver(const PlaneGeometry* g, const float* lowRing, const float* highRing, int16_t* outPlane,
                       RingSlots slots, const float* thresholds, int32_t firstColumn, int32_t endColumn,
                       float* rowScratch) {
    const int r = g->R;
    const float* previousA = lowRing + size_t(slots.previous) * g->chromaSlot;
    const float* currentA = lowRing + size_t(slots.current) * g->chromaSlot;
    const float* nextA = lowRing + size_t(slots.next) * g->chromaSlot;
    const float* currentB = highRing + size_t(slots.current) * g->chromaSlot;
    float* row0 = ScratchRow(g, rowScratch, 0);
    float* row1 = ScratchRow(g, rowScratch, 1);
    for (int32_t k = firstColumn; k < endColumn; ++k) {
        const size_t columnStart = size_t(k) * size_t(r);
        const float* a = currentA + columnStart;
        const float* b = currentB + columnStart;
        P.fit(previousA + columnStart, a, nextA + columnStart, r / 16, row0, thresholds);
        P.synthesize(row0, a, b, r / 16, row1);
        P.synthesize(row1, a, b, r / 8, row0);
        P.synthesize(row0, a, b, r / 4, row1);
        P.synthesize(row1, a, b, r / 2, row0);
        P.convert(row0, r, outPlane + columnStart);
    }
}

}  // namespace
