// The filter's module-wide state: processor level, settings-derived values, working
// buffers, per-thread scratch and the frame ring. Owned by the plug-in from InitFilter
// to ExitFilter; touched only on the host's calling thread, except that workers use
// their own scratch set and disjoint parts of the planes during a stage.
#pragma once

#include <cstdint>

#include "driver/jobs.h"
#include "driver/kernel_tables.h"
#include "wavelet/plane_geometry.h"

constexpr int kMaxWorkers = 8;
constexpr int kEmptyKey = -99;

// Stride S and rows R of the planes.
struct SizeClass {
    int32_t stride;
    int32_t rows;
};

struct WorkBuffers {
    // Block 1: LumaRingA, LumaRingB, LumaPlane.
    float* lumaBlock = nullptr;
    float* LumaRingA = nullptr;
    float* LumaRingB = nullptr;
    float* LumaPlane = nullptr;
    // Block 2 (Cb) and block 4 (Cr): ring of low bands, then ring of detail bands.
    float* chroma1Block = nullptr;
    float* ChromaRing1A = nullptr;
    float* ChromaRing1B = nullptr;
    float* chroma2Block = nullptr;
    float* ChromaRing2A = nullptr;
    float* ChromaRing2B = nullptr;
    // Blocks 3 and 5.
    int16_t* ChromaOut1 = nullptr;
    int16_t* ChromaOut2 = nullptr;
};

struct ThreadScratch {
    float* RowScratch = nullptr;         // 8 rows of max(S, R) + 4 floats
    float* BandScratch = nullptr;        // 3 rows of max(S, R) + 4 floats (rows of S + 4 in use)
    void* CorrectionScratch = nullptr;   // 512 bytes
    void* MpegScratch = nullptr;         // 400 bytes
};

struct ModuleState {
    int32_t CpuLevel = 0;
    // The kernels every stage calls, filled in InitFilter for the level in use.
    KernelTables kernels;
    bool AllocOk = false;
    bool initialized = false;            // between InitFilter and ExitFilter
    bool largeFrames = false;            // EnableLargeFrames: frames beyond 1920 x 1088
    int32_t rememberedWidth = 1920;      // RememberedSize: rounded size of the last allocation
    int32_t rememberedHeight = 1088;
    SizeClass allocated = {0, 0};        // the size class the buffers were last made for
    // DerivedThresholds: luma group, then chroma group; zero until the first UpdateSettings.
    alignas(16) float thresholds[kThresholdCount] = {};
    float temporalThreshold = 0.0f;
    // TemporalVectors: 0 luma, 1 chroma (twice the luma threshold).
    alignas(16) float TemporalVectors[2][4] = {};
    int32_t FrameRing[3] = {kEmptyKey, kEmptyKey, kEmptyKey};
    WorkBuffers buffers;
    ThreadScratch scratch[kMaxWorkers];
    // Settings window.
    void* button = nullptr;
    void* font = nullptr;
};

extern ModuleState Module;

// (Re)creates every buffer for (S, R) and empties the ring; true when every allocation
// succeeded. Blocks are zero-filled, so a frame that cannot be delivered never shows old
// heap contents.
bool Allocate(int32_t stride, int32_t rows);
// Frees every buffer and clears its pointer; a second call does nothing.
void Release();
void EmptyRing();
