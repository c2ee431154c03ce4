// Temporal least-squares fit and the reconstruction stages of the current frame.
// Every vectorised kernel has a plain scalar twin with the suffix Scalar.
#pragma once

#include <cstdint>

#include "driver/jobs.h"

// Fuses `count` coefficients of the previous, current and next slot (byte offsets from
// lineBase) into out[0..count). thresholds: four floats, element k uses lane k mod 4.
void TemporalFit(const SlotOffsets* offsets, int count, float* out, const float* lineBase,
                 const float* thresholds);
void TemporalFitScalar(const SlotOffsets* offsets, int count, float* out, const float* lineBase,
                       const float* thresholds);

// Rebuilds rows [firstRow, endRow) of job->lumaPlane from the current slot's row bands.
void ReconstructLumaRows(const TemporalJob* job, int firstRow, int endRow, float* rowScratch,
                         const float* thresholds);
void ReconstructLumaRowsScalar(const TemporalJob* job, int firstRow, int endRow, float* rowScratch,
                               const float* thresholds);

// Rebuilds chroma columns [firstColumn, endColumn) into the 16-bit plane outPlane.
void ReconstructChromaColumns(int16_t* outPlane, const float* lowRing, const float* highRing,
                              const TemporalJob* job, int firstColumn, int endColumn, float* rowScratch,
                              const float* thresholds);
void ReconstructChromaColumnsScalar(int16_t* outPlane, const float* lowRing, const float* highRing,
                                    const TemporalJob* job, int firstColumn, int endColumn, float* rowScratch,
                                    const float* thresholds);

// One level of D4 synthesis down columns [firstColumn, endColumn) of plane, in place.
// gather and result are two scratch rows of at least `rows` floats.
void SynthesizeColumns(float* plane, int firstColumn, int endColumn, float* gather, float* result, int stride,
                       int rows);
void SynthesizeColumnsScalar(float* plane, int firstColumn, int endColumn, float* gather, float* result,
                             int stride, int rows);
