// The primitives the two reconstruction stages are built from: the three-frame fit, one
// synthesis level and the 16-bit chroma conversion. Each stage is written once over a
// primitive set and instantiated for the scalar twins and for the SSE3 kernels.
//
// The four synthesis levels of a line ping-pong between the first two rows of the
// worker's RowScratch, so that no level needs a temporary buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "temporal/temporal.h"
#include "wavelet/plane_geometry.h"
#include "wavelet/wavelet.h"

struct ReconstructionPrimitives {
    void (*fit)(const float* previous, const float* current, const float* next, int count, float* out,
                const float* thresholds);
    void (*synthesize)(const float* approximation, const float* companionLine, const float* detailLine, int n,
                       float* out);
    void (*convert)(const float* src, int count, int16_t* dst);
};

inline constexpr ReconstructionPrimitives kScalarPrimitives{TemporalFitScalar, SynthesizeLevelScalar,
                                                            ConvertChromaSamplesScalar};
inline constexpr ReconstructionPrimitives kSse3Primitives{TemporalFitSse3, SynthesizeLevelSse3,
                                                          ConvertChromaSamplesSse3};

// Row r of RowScratch.
inline float* ScratchRow(const PlaneGeometry* g, float* rowScratch, int r) {
    return rowScratch + size_t(r) * g->scratchRow;
}
