// The stage routines the workers call. The shipped table holds the vector kernels of the
// stage libraries; tests may put recorders in their place to see which routine each
// worker calls with which share.
#pragma once

#include <cstdint>

#include "driver/jobs.h"
#include "prefilter/prefilter.h"

struct StageRoutines {
    void (*MpegNoiseFilter)(uint32_t firstRow, const MpegJob* job, const FrameInfo* frame, uint32_t endRow,
                            void* scratch);
    void (*MosquitoNoiseFilter)(uint32_t firstRow, const MosquitoJob* job, const FrameInfo* frame,
                                uint32_t endRow, MosquitoVariant variant);
    void (*TransformColumns)(const TransformJob* job, const FrameInfo* frame, int first, int end,
                             float* rowScratch);
    void (*AnalyzeLumaRow)(const float* planeRow, int stride, float* ringARow, float* ringBRow, float* x0,
                           float* x1, const float* thresholds, uint8_t animation);
    void (*ReconstructLumaRows)(const TemporalJob* job, int firstRow, int endRow, float* rowScratch,
                                const float* thresholds);
    void (*ReconstructChromaColumns)(int16_t* outPlane, const float* lowRing, const float* highRing,
                                     const TemporalJob* job, int firstColumn, int endColumn, float* rowScratch,
                                     const float* thresholds);
    void (*SynthesizeColumns)(float* plane, int firstColumn, int endColumn, float* gather, float* result,
                              int stride, int rows);
    void (*WriteOutputRows)(const FrameInfo* frame, const OutputJob* job, int part, int y0, int y1);
    void (*CorrectRoundingMode1)(int32_t perField, int32_t firstRow, const FrameInfo* frame, int32_t endRow,
                                 void* scratch);
    void (*CorrectRoundingMode2)(void* scratch, int32_t firstRow, const FrameInfo* frame, int32_t endRow,
                                 int32_t perField);
};

// The shipped routines (the vector kernels).
StageRoutines ShippedStageRoutines();
// The table the workers call through; initially ShippedStageRoutines().
extern StageRoutines Stages;
