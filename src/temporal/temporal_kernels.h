// The temporal kernels: the least-squares fit over three frames, the reconstruction of
// luma rows and chroma columns, the luma column synthesis and the chroma conversion.
// One table per kernel level; every signature carries plain data only.
//
// Argument order of the stage kernels: geometry, inputs, outputs, parameters, the range
// of rows or columns, scratch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kernel_entry.h"
#include "platform/kernel_level.h"
#include "wavelet/plane_geometry.h"

// The ring slots of the previous, current and next frame.
struct RingSlots {
    int32_t previous;
    int32_t current;
    int32_t next;
};

// The type of each entry (platform/kernel_entry.h), in the area's argument order.
//
// Fuses count coefficients (a multiple of 4) of the previous, current and next line into
// out[0..count). thresholds: four floats, element k uses lane k mod 4. Every array starts
// on a 16-byte boundary.
using TemporalFitFn = void(const float* previous, const float* current, const float* next, int count, float* out,
                           const float* thresholds);
// dst[i] = src[i] + 0.5 truncated toward zero (out of the 32-bit range and NaN give
// -2147483648), saturated to 16 bits and limited to -8192 .. 16384, for i < count (a
// multiple of 8; src 16-byte aligned).
using ConvertChromaSamplesFn = void(const float* src, int count, int16_t* dst);
// Plane rows [firstRow, endRow) of lumaPlane rebuilt from the current slot's row bands
// in lumaRingA and lumaRingB, the coarsest band fused with the previous and next slot.
// Uses the first two rows of rowScratch (g->scratchRow floats apart).
using ReconstructLumaRowsFn = void(const PlaneGeometry* g, const float* lumaRingA, const float* lumaRingB,
                                   float* lumaPlane, RingSlots slots, const float* thresholds, int32_t firstRow,
                                   int32_t endRow, float* rowScratch);
// Chroma columns [firstColumn, endColumn) rebuilt from the column-major low and detail
// rings into the 16-bit plane outPlane (column-major, R samples a column). Scratch as
// above.
using ReconstructChromaColumnsFn = void(const PlaneGeometry* g, const float* lowRing, const float* highRing,
                                        int16_t* outPlane, RingSlots slots, const float* thresholds,
                                        int32_t firstColumn, int32_t endColumn, float* rowScratch);
// One level of synthesis down plane columns [firstColumn, endColumn) of the g->S by
// g->R plane, in place. gather: the start of the worker's RowScratch (g->rowScratchFloats
// floats; the vector kernels keep up to 16 g->R floats of saved rows there); result: its
// second row, gather + g->scratchRow.
using SynthesizeColumnsFn = void(const PlaneGeometry* g, float* plane, int32_t firstColumn, int32_t endColumn,
                                 float* gather, float* result);

struct TemporalKernels {
    TemporalFitFn* TemporalFit;
    ConvertChromaSamplesFn* ConvertChromaSamples;
    ReconstructLumaRowsFn* ReconstructLumaRows;
    ReconstructChromaColumnsFn* ReconstructChromaColumns;
    SynthesizeColumnsFn* SynthesizeColumns;
};

// The kernels of every level (suffix Scalar, Sse3, Avx2, Avx512), all giving the bits
// of the scalar twin. The tests and the benchmarks call them by name as well.
DECLARE_KERNEL_LEVELS(TemporalFit);
DECLARE_KERNEL_LEVELS(ConvertChromaSamples);
DECLARE_KERNEL_LEVELS(ReconstructLumaRows);
DECLARE_KERNEL_LEVELS(ReconstructChromaColumns);
DECLARE_KERNEL_LEVELS(SynthesizeColumns);

// The scalar twins first, then the entries of every level up to `level`.
void FillTemporalKernels(platform::KernelLevel level, TemporalKernels* table);
