// The wavelet kernels: the three-band filter bank, the shrinkage and low-band recovery,
// the vertical stage, the horizontal luma chain and the output to the host's image. One
// table per kernel level; every signature carries plain data only.
//
// Argument order of the stage kernels: geometry, inputs, outputs, parameters, the range
// of rows or columns, scratch. Images are interleaved Y, Cb, Cr 16-bit words, three per
// pixel, with the pitch in pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kernel_entry.h"
#include "platform/kernel_level.h"
#include "wavelet/plane_geometry.h"

// The four chroma ring arrays the vertical stage fills, in this order.
enum ChromaRing : int32_t { kCbLowRing = 0, kCbHighRing = 1, kCrLowRing = 2, kCrHighRing = 3, kChromaRings = 4 };

// The thresholds of the spatial stages: two groups of eight floats, luma then chroma; in
// each group the zeroing thresholds of levels 1..4, then their structure limits.
constexpr int kThresholdCount = 16;
constexpr int kChromaThresholdGroup = 8;

// The type of each entry (platform/kernel_entry.h), in the area's argument order.
//
// One analysis level: 2n samples of src into A (approxDst[0..n)), C
// (companionBase[n..2n)) and H (detailBase[n..2n)), periodic extension at both ends.
using AnalyzeLevelFn = void(const float* src, int n, float* approxDst, float* companionBase, float* detailBase);
// Spatial noise decision on companionBase[n..2n) and detailBase[n..2n), in place.
using ShrinkBandsFn = void(int n, float* companionBase, float* detailBase, float t, float u, uint8_t animation);
// Plain low band L[0..n) into dst from A = src[0..n) and C = src[n..2n).
using RecoverLowBandFn = void(const float* src, int n, float* dst);
// Inverse of AnalyzeLevel: A from approximation[0..n), C from companionLine[n..2n),
// H from detailLine[n..2n); writes out[0..2n).
using SynthesizeLevelFn = void(const float* approximation, const float* companionLine, const float* detailLine,
                               int n, float* out);
// Vertical stage for source columns [firstColumn, endColumn) (both even) of the g->w by
// g->h frame at `source`: luma columns into lumaPlane (level-1 split, with the pad
// columns), chroma columns into slot `slot` of chromaRings[kChromaRings].
// rowScratch: g->rowScratchFloats floats.
using TransformColumnsFn = void(const PlaneGeometry* g, const int16_t* source, ptrdiff_t pitch, float* lumaPlane,
                                float* const* chromaRings, int32_t slot, const float* thresholds, uint8_t perField,
                                uint8_t animation, int32_t firstColumn, int32_t endColumn, float* rowScratch);
// Horizontal luma chain of one plane row of `stride` samples: four levels, levels 3 and
// 4 shrunk with the luma thresholds, bands into the ring rows. x0 and x1: two working
// rows of stride + 4 floats.
using AnalyzeLumaRowFn = void(const float* planeRow, int stride, float* ringARow, float* ringBRow,
                              const float* thresholds, uint8_t animation, float* x0, float* x1);
// The finished planes into the image: part 0 or 1, rows firstRow / 2 .. endRow / 2 - 1
// of the part (top and bottom half, or even and odd field in per-field mode).
using WriteOutputRowsFn = void(const PlaneGeometry* g, const float* lumaPlane, const int16_t* chromaOut1,
                               const int16_t* chromaOut2, int16_t* image, ptrdiff_t pitch, uint8_t perField,
                               int32_t part, int32_t firstRow, int32_t endRow);

struct WaveletKernels {
    AnalyzeLevelFn* AnalyzeLevel;
    ShrinkBandsFn* ShrinkBands;
    RecoverLowBandFn* RecoverLowBand;
    SynthesizeLevelFn* SynthesizeLevel;
    TransformColumnsFn* TransformColumns;
    AnalyzeLumaRowFn* AnalyzeLumaRow;
    WriteOutputRowsFn* WriteOutputRows;
};

// The kernels of every level (suffix Scalar, Sse3, Avx2, Avx512), all giving the bits
// of the scalar twin. The tests and the benchmarks call them by name as well.
DECLARE_KERNEL_LEVELS(AnalyzeLevel);
DECLARE_KERNEL_LEVELS(ShrinkBands);
DECLARE_KERNEL_LEVELS(RecoverLowBand);
DECLARE_KERNEL_LEVELS(SynthesizeLevel);
DECLARE_KERNEL_LEVELS(TransformColumns);
DECLARE_KERNEL_LEVELS(AnalyzeLumaRow);
DECLARE_KERNEL_LEVELS(WriteOutputRows);

// The scalar twins first, then the entries of every level up to `level`.
void FillWaveletKernels(platform::KernelLevel level, WaveletKernels* table);
