// Wavelet analysis, shrinkage, low-band recovery, synthesis and plane conversion.
// Every vectorised kernel has a plain scalar twin with the same arguments and the
// suffix Scalar; the twins give the same bits and exist for tests and benchmarks.
#pragma once

#include <cstdint>

#include "driver/jobs.h"
#include "host/host_records.h"

// One three-band analysis level: 2n samples of src into A (approxDst[0..n)),
// C (companionBase[n..2n)) and H (detailBase[n..2n)), periodic extension at both ends.
void AnalyzeLevel(const float* src, int n, float* approxDst, float* companionBase, float* detailBase);
void AnalyzeLevelScalar(const float* src, int n, float* approxDst, float* companionBase, float* detailBase);

// Spatial noise decision on companionBase[n..2n) and detailBase[n..2n), in place.
void ShrinkBands(int n, float* companionBase, float* detailBase, float t, float u, uint8_t animation);
void ShrinkBandsScalar(int n, float* companionBase, float* detailBase, float t, float u, uint8_t animation);

// Plain low band L[0..n) into dst from A = src[0..n) and C = src[n..2n).
void RecoverLowBand(const float* src, int n, float* dst);
void RecoverLowBandScalar(const float* src, int n, float* dst);

// Inverse of AnalyzeLevel: A from approximation[0..n), C from companionLine[n..2n),
// H from detailLine[n..2n); writes out[0..2n).
void SynthesizeLevel(const float* approximation, const float* companionLine, const float* detailLine, int n,
                     float* out);
void SynthesizeLevelScalar(const float* approximation, const float* companionLine, const float* detailLine,
                           int n, float* out);

// Vertical stage for source columns [first, end) of one frame (first and end even).
void TransformColumns(const TransformJob* job, const FrameInfo* frame, int first, int end, float* rowScratch);
void TransformColumnsScalar(const TransformJob* job, const FrameInfo* frame, int first, int end,
                            float* rowScratch);

// Horizontal luma chain for one plane row of `stride` samples: four levels, levels 3 and
// 4 shrunk with the luma thresholds, bands stored into the ring rows. x0 and x1 are two
// working rows of stride + 4 floats.
void AnalyzeLumaRow(const float* planeRow, int stride, float* ringARow, float* ringBRow, float* x0, float* x1,
                    const float* thresholds, uint8_t animation);
void AnalyzeLumaRowScalar(const float* planeRow, int stride, float* ringARow, float* ringBRow, float* x0,
                          float* x1, const float* thresholds, uint8_t animation);

// Planes to editImage: part 0 or 1, rows j = y0/2 .. y1/2 - 1 of the part.
void WriteOutputRows(const FrameInfo* frame, const OutputJob* job, int part, int y0, int y1);
void WriteOutputRowsScalar(const FrameInfo* frame, const OutputJob* job, int part, int y0, int y1);
