// The state of one filter instance: processor level, settings-derived values, working
// buffers, per-thread scratch and the frame ring. Each filter record the host initialises
// gets one, from InitFilter to ExitFilter (the plug-in under its host: exactly one, for the
// record of its table). Touched only on the host's calling thread, except that workers use
// their own scratch set and disjoint parts of the planes during a stage; workers reach it
// through their job records (the rounding workers, started with the filter record, through
// that record).
#pragma once

#include <cstdint>

#include "abi/host_records.h"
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

struct FilterState {
    int32_t CpuLevel = 0;
    // The kernels every stage calls, filled in InitFilter for the level in use.
    KernelTables kernels;
    bool AllocOk = false;
    int32_t rememberedWidth = 1920;      // RememberedSize: rounded size of the last allocation
    int32_t rememberedHeight = 1088;
    SizeClass allocated = {0, 0};        // the size class the buffers were last made for
    // DerivedThresholds: luma group, then chroma group; zero until the first UpdateSettings.
    alignas(16) float thresholds[kThresholdCount] = {};
    // TemporalVectors: 0 luma, 1 chroma (twice the luma threshold).
    alignas(16) float TemporalVectors[2][4] = {};
    int32_t FrameRing[3] = {kEmptyKey, kEmptyKey, kEmptyKey};
    WorkBuffers buffers;
    ThreadScratch scratch[kMaxWorkers];
};

// (Re)creates every buffer of `state` for (S, R) and empties its ring; true when every
// allocation succeeded. Blocks are zero-filled, so a frame that cannot be delivered never
// shows old heap contents.
bool Allocate(FilterState& state, int32_t stride, int32_t rows);
// Frees every buffer and clears its pointer; a second call does nothing.
void ReleaseBuffers(FilterState& state);
void EmptyRing(FilterState& state);

// The state of a filter record, or null when the record has none (before InitFilter,
// after ExitFilter). Safe beside InitFilter and ExitFilter of other records.
FilterState* FilterStateOf(const FilterTable* record);
// The state of the one record that has one; null when none or several do. For tests and
// benchmarks that hold a single Host.
FilterState* SoleFilterState();
