// Job records that ProcessFrame fills and hands to the workers of each stage. Each
// carries what the workers need of the filter's state (the kernel tables in use, the
// per-thread scratch sets) and the geometry of the planes with the frame placed in them;
// the workers turn a job into the plain arguments of the stage's kernel.
#pragma once

#include <cstdint>

#include "driver/kernel_tables.h"

struct ThreadScratch;
#include "abi/host_records.h"
#include "temporal/temporal_kernels.h"
#include "wavelet/plane_geometry.h"
#include "wavelet/wavelet_kernels.h"

// One frame being put into the ring by the vertical stage and the luma row analysis.
struct TransformJob {
    const KernelTables* kernels;
    ThreadScratch* scratch;          // the state's scratch sets, one per worker index
    PlaneGeometry geometry;          // with the rounded frame set
    const YCPixel* sourceImage;      // image to transform, pitch maxWidth
    int32_t slot;                    // ring slot to fill, 0..2
    float* lumaPlane;                // LumaPlane
    float* chromaRings[kChromaRings];  // ChromaRing1A, ChromaRing1B, ChromaRing2A, ChromaRing2B
    float* lumaRingA;                // written by the luma row analysis
    float* lumaRingB;
    const float* thresholds;         // kThresholdCount floats, luma group first
    uint8_t perField;                // 1 when per-field processing is on
    uint8_t animation;               // 1 when the animation checkbox is on
};

struct MpegJob {
    const KernelTables* kernels;
    ThreadScratch* scratch;
    const YCPixel* sourceImage;
    int32_t fieldCount;              // 2 when per-field processing is on, else 1
    uint8_t animation;               // 1 when the animation checkbox is on
};

struct MosquitoJob {
    const KernelTables* kernels;
    const YCPixel* current;
    const YCPixel* previous;
    const YCPixel* next;
    int32_t fieldCount;
    uint8_t animation;
};

struct TemporalJob {
    const KernelTables* kernels;
    ThreadScratch* scratch;
    const float (*temporalVectors)[4];  // TemporalVectors: 0 luma, 1 chroma
    PlaneGeometry geometry;
    RingSlots slots;                 // previous (n + 2) mod 3, current n mod 3, next (n + 1) mod 3
    // The planes the reconstruction stages read and write.
    float* lumaPlane;
    const float* lumaRingA;
    const float* lumaRingB;
    const float* chromaLow[2];       // ChromaRing1A, ChromaRing2A
    const float* chromaHigh[2];      // ChromaRing1B, ChromaRing2B
    int16_t* chromaOut[2];           // ChromaOut1, ChromaOut2
};

struct OutputJob {
    const KernelTables* kernels;
    PlaneGeometry geometry;
    const float* lumaPlane;
    const int16_t* chromaOut1;       // Cb
    const int16_t* chromaOut2;       // Cr
    uint8_t perField;
};
