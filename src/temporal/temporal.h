// The temporal kernels of every level: the three-frame fit, the 16-bit chroma
// conversion, the two reconstruction stages and the luma column synthesis. Each SSE3
// kernel (suffix Sse3) and each AVX2 kernel (suffix Avx2, in the *_avx2.cpp files, to be
// called only when the processor offers AVX2) has a plain scalar twin (suffix Scalar)
// with the same arguments that gives the same bits. FillTemporalKernels puts them in the
// table; the tests and the benchmarks call them by name as well.
#pragma once

#include <cstdint>

#include "temporal/temporal_kernels.h"
#include "wavelet/plane_geometry.h"

// The host calls its workers on a stack that is only 4-byte aligned; every table entry
// realigns it so that spilled vectors stay 16-byte aligned on the 32-bit plug-in.
#if defined(__i386__) && defined(_WIN32)
#define TEMPORAL_ENTRY __attribute__((force_align_arg_pointer))
#else
#define TEMPORAL_ENTRY
#endif

// Fuses count coefficients (a multiple of 4) of the previous, current and next line into
// out[0..count). thresholds: four floats, element k uses lane k mod 4. Every array starts
// on a 16-byte boundary.
TEMPORAL_ENTRY void TemporalFitSse3(const float* previous, const float* current, const float* next, int count,
                                    float* out, const float* thresholds);
TEMPORAL_ENTRY void TemporalFitScalar(const float* previous, const float* current, const float* next, int count,
                                      float* out, const float* thresholds);
TEMPORAL_ENTRY void TemporalFitAvx2(const float* previous, const float* current, const float* next, int count,
                                    float* out, const float* thresholds);

// dst[i] for i in [0, count): src[i] + 0.5 truncated toward zero (out of the 32-bit range
// and NaN give -2147483648), saturated to int16, then limited to at most 16384 and at
// least -8192. count is a multiple of 8; src is 16-byte aligned.
TEMPORAL_ENTRY void ConvertChromaSamplesSse3(const float* src, int count, int16_t* dst);
TEMPORAL_ENTRY void ConvertChromaSamplesScalar(const float* src, int count, int16_t* dst);
TEMPORAL_ENTRY void ConvertChromaSamplesAvx2(const float* src, int count, int16_t* dst);

// Rows [firstRow, endRow) of lumaPlane rebuilt from the current slot's row bands, the
// coarsest band fused with the previous and next slot. Uses the first two rows of
// rowScratch (g->scratchRow floats apart).
TEMPORAL_ENTRY void ReconstructLumaRowsSse3(const PlaneGeometry* g, const float* lumaRingA, const float* lumaRingB,
                                            float* lumaPlane, RingSlots slots, const float* thresholds,
                                            int32_t firstRow, int32_t endRow, float* rowScratch);
TEMPORAL_ENTRY void ReconstructLumaRowsScalar(const PlaneGeometry* g, const float* lumaRingA, const float* lumaRingB,
                                              float* lumaPlane, RingSlots slots, const float* thresholds,
                                              int32_t firstRow, int32_t endRow, float* rowScratch);
TEMPORAL_ENTRY void ReconstructLumaRowsAvx2(const PlaneGeometry* g, const float* lumaRingA, const float* lumaRingB,
                                            float* lumaPlane, RingSlots slots, const float* thresholds,
                                            int32_t firstRow, int32_t endRow, float* rowScratch);

// Chroma columns [firstColumn, endColumn) rebuilt from the column-major low and detail
// rings into the 16-bit plane outPlane (R samples a column). Scratch as above.
TEMPORAL_ENTRY void ReconstructChromaColumnsSse3(const PlaneGeometry* g, const float* lowRing, const float* highRing,
                                                 int16_t* outPlane, RingSlots slots, const float* thresholds,
                                                 int32_t firstColumn, int32_t endColumn, float* rowScratch);
TEMPORAL_ENTRY void ReconstructChromaColumnsScalar(const PlaneGeometry* g, const float* lowRing,
                                                   const float* highRing, int16_t* outPlane, RingSlots slots,
                                                   const float* thresholds, int32_t firstColumn, int32_t endColumn,
                                                   float* rowScratch);
TEMPORAL_ENTRY void ReconstructChromaColumnsAvx2(const PlaneGeometry* g, const float* lowRing, const float* highRing,
                                                 int16_t* outPlane, RingSlots slots, const float* thresholds,
                                                 int32_t firstColumn, int32_t endColumn, float* rowScratch);

// One level of D4 synthesis down columns [firstColumn, endColumn) of the g->S by g->R
// plane, in place. gather and result are two scratch rows of at least g->R floats.
TEMPORAL_ENTRY void SynthesizeColumnsSse3(const PlaneGeometry* g, float* plane, int32_t firstColumn,
                                          int32_t endColumn, float* gather, float* result);
TEMPORAL_ENTRY void SynthesizeColumnsScalar(const PlaneGeometry* g, float* plane, int32_t firstColumn,
                                            int32_t endColumn, float* gather, float* result);
TEMPORAL_ENTRY void SynthesizeColumnsAvx2(const PlaneGeometry* g, float* plane, int32_t firstColumn,
                                          int32_t endColumn, float* gather, float* result);
