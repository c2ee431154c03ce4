// The wavelet kernels of every level: the three-band analysis, shrinkage, low-band
// recovery and synthesis, the vertical stage, the horizontal luma chain and the output
// to the image. Every SSE3 kernel (suffix Sse3) has a plain scalar twin with the same
// arguments (suffix Scalar) that gives the same bits; the AVX2 kernels (suffix Avx2,
// in the *_avx2.cpp files) give the same bits again. FillWaveletKernels puts them in
// the table; the tests and the benchmarks call them by name as well.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wavelet/kernel_util.h"
#include "wavelet/plane_geometry.h"
#include "wavelet/wavelet_kernels.h"

// One three-band analysis level: 2n samples of src into A (approxDst[0..n)),
// C (companionBase[n..2n)) and H (detailBase[n..2n)), periodic extension at both ends.
WAVELET_ENTRY void AnalyzeLevelAvx2(const float* src, int n, float* approxDst, float* companionBase,
                                    float* detailBase);
WAVELET_ENTRY void AnalyzeLevelSse3(const float* src, int n, float* approxDst, float* companionBase,
                                    float* detailBase);
WAVELET_ENTRY void AnalyzeLevelScalar(const float* src, int n, float* approxDst, float* companionBase,
                                      float* detailBase);

// Spatial noise decision on companionBase[n..2n) and detailBase[n..2n), in place.
WAVELET_ENTRY void ShrinkBandsAvx2(int n, float* companionBase, float* detailBase, float t, float u,
                                   uint8_t animation);
WAVELET_ENTRY void ShrinkBandsSse3(int n, float* companionBase, float* detailBase, float t, float u,
                                   uint8_t animation);
WAVELET_ENTRY void ShrinkBandsScalar(int n, float* companionBase, float* detailBase, float t, float u,
                                     uint8_t animation);

// Plain low band L[0..n) into dst from A = src[0..n) and C = src[n..2n).
WAVELET_ENTRY void RecoverLowBandAvx2(const float* src, int n, float* dst);
WAVELET_ENTRY void RecoverLowBandSse3(const float* src, int n, float* dst);
WAVELET_ENTRY void RecoverLowBandScalar(const float* src, int n, float* dst);

// Inverse of AnalyzeLevel: A from approximation[0..n), C from companionLine[n..2n),
// H from detailLine[n..2n); writes out[0..2n).
WAVELET_ENTRY void SynthesizeLevelAvx2(const float* approximation, const float* companionLine,
                                       const float* detailLine, int n, float* out);
WAVELET_ENTRY void SynthesizeLevelSse3(const float* approximation, const float* companionLine,
                                       const float* detailLine, int n, float* out);
WAVELET_ENTRY void SynthesizeLevelScalar(const float* approximation, const float* companionLine,
                                         const float* detailLine, int n, float* out);

// Vertical stage for source columns [firstColumn, endColumn) (both even) of the g->w by
// g->h frame at `source` (pitch in pixels): luma into lumaPlane, chroma into slot `slot`
// of the four chroma rings (Cb low, Cb high, Cr low, Cr high).
WAVELET_ENTRY void TransformColumnsAvx512(const PlaneGeometry* g, const int16_t* source, ptrdiff_t pitch,
                                          float* lumaPlane, float* const* chromaRings, int32_t slot,
                                          const float* thresholds, uint8_t perField, uint8_t animation,
                                          int32_t firstColumn, int32_t endColumn, float* rowScratch);
WAVELET_ENTRY void TransformColumnsAvx2(const PlaneGeometry* g, const int16_t* source, ptrdiff_t pitch,
                                        float* lumaPlane, float* const* chromaRings, int32_t slot,
                                        const float* thresholds, uint8_t perField, uint8_t animation,
                                        int32_t firstColumn, int32_t endColumn, float* rowScratch);
WAVELET_ENTRY void TransformColumnsSse3(const PlaneGeometry* g, const int16_t* source, ptrdiff_t pitch,
                                        float* lumaPlane, float* const* chromaRings, int32_t slot,
                                        const float* thresholds, uint8_t perField, uint8_t animation,
                                        int32_t firstColumn, int32_t endColumn, float* rowScratch);
WAVELET_ENTRY void TransformColumnsScalar(const PlaneGeometry* g, const int16_t* source, ptrdiff_t pitch,
                                          float* lumaPlane, float* const* chromaRings, int32_t slot,
                                          const float* thresholds, uint8_t perField, uint8_t animation,
                                          int32_t firstColumn, int32_t endColumn, float* rowScratch);

// Horizontal luma chain for one plane row of `stride` samples: four levels, levels 3 and
// 4 shrunk with the luma thresholds, bands stored into the ring rows. x0 and x1 are two
// working rows of stride + 4 floats.
WAVELET_ENTRY void AnalyzeLumaRowAvx2(const float* planeRow, int stride, float* ringARow, float* ringBRow,
                                      const float* thresholds, uint8_t animation, float* x0, float* x1);
WAVELET_ENTRY void AnalyzeLumaRowSse3(const float* planeRow, int stride, float* ringARow, float* ringBRow,
                                      const float* thresholds, uint8_t animation, float* x0, float* x1);
WAVELET_ENTRY void AnalyzeLumaRowScalar(const float* planeRow, int stride, float* ringARow, float* ringBRow,
                                        const float* thresholds, uint8_t animation, float* x0, float* x1);

// The planes into the image (pitch in pixels): part 0 or 1, rows firstRow / 2 ..
// endRow / 2 - 1 of the part.
WAVELET_ENTRY void WriteOutputRowsAvx2(const PlaneGeometry* g, const float* lumaPlane, const int16_t* chromaOut1,
                                       const int16_t* chromaOut2, int16_t* image, ptrdiff_t pitch,
                                       uint8_t perField, int32_t part, int32_t firstRow, int32_t endRow);
WAVELET_ENTRY void WriteOutputRowsSse3(const PlaneGeometry* g, const float* lumaPlane, const int16_t* chromaOut1,
                                       const int16_t* chromaOut2, int16_t* image, ptrdiff_t pitch,
                                       uint8_t perField, int32_t part, int32_t firstRow, int32_t endRow);
WAVELET_ENTRY void WriteOutputRowsScalar(const PlaneGeometry* g, const float* lumaPlane, const int16_t* chromaOut1,
                                         const int16_t* chromaOut2, int16_t* image, ptrdiff_t pitch,
                                         uint8_t perField, int32_t part, int32_t firstRow, int32_t endRow);
