// Job records that ProcessFrame fills and hands to the workers of each stage.
#pragma once

#include <cstdint>

#include "host/host_records.h"

// Number of spatial thresholds handed to the transform: two groups of eight floats
// (luma, then chroma); in each group positions 1..4 (indices 0..3) are the zeroing
// thresholds of levels 1..4 and positions 5..8 (indices 4..7) their structure limits.
constexpr int kThresholdCount = 16;

// One frame being put into the ring by the vertical stage and the luma row analysis.
struct TransformJob {
    const YCPixel* sourceImage;  // image to transform, pitch maxWidth
    int32_t slot;                // ring slot to fill, 0..2
    int32_t stride;              // S
    int32_t rows;                // R
    float* lumaPlane;            // LumaPlane
    float* chromaRing1A;         // Cb low bands
    float* chromaRing2A;         // Cr low bands
    float* chromaRing1B;         // Cb detail bands
    float* chromaRing2B;         // Cr detail bands
    const float* thresholds;     // kThresholdCount floats, luma group first
    uint8_t perField;            // 1 when per-field processing is on
    uint8_t animation;           // 1 when the animation checkbox is on
    // Ring arrays written by the luma row analysis (the worker takes them from here).
    float* lumaRingA;
    float* lumaRingB;
};

struct MpegJob {
    FilterTable* filter;         // not read by the stage
    const YCPixel* sourceImage;
    int32_t fieldCount;          // 2 when per-field processing is on, else 1
    uint8_t animation;           // 1 when the animation checkbox is on
};

struct MosquitoJob {
    FilterTable* filter;         // not read by the stage
    const YCPixel* current;
    const YCPixel* previous;
    const YCPixel* next;
    int32_t fieldCount;
    uint8_t animation;
};

// Byte offsets of the previous, current and next slot inside a ring array.
struct SlotOffsets {
    int32_t previous;
    int32_t current;
    int32_t next;
};

struct TemporalJob {
    FilterTable* filter;
    int32_t stride;              // S
    int32_t rows;                // R
    int32_t previousSlot;        // (n + 2) mod 3
    int32_t currentSlot;         // n mod 3
    int32_t nextSlot;            // (n + 1) mod 3
    SlotOffsets lumaOffsets;     // slot * R * S * 4
    SlotOffsets chromaOffsets;   // slot * R * (S / 2) * 4
    // The planes the reconstruction stages read and write.
    float* lumaPlane;
    const float* lumaRingA;
    const float* lumaRingB;
};

struct OutputJob {
    int32_t stride;              // S
    int32_t rows;                // R
    const float* lumaPlane;
    const int16_t* chromaOut1;   // Cb
    const int16_t* chromaOut2;   // Cr
    uint8_t perField;
};
