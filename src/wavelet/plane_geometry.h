// The geometry of the working planes for one size class: stride S and rows R, the sizes
// of the planes, rings and scratch sets, and the offsets inside them, all in elements.
// Computed once per size and used by the buffers, the driver, the kernels' callers, the
// tests and the benchmarks.
//
// Luma block: LumaRingA (three slots of N floats, then 4 floats of slack), LumaRingB
// (the same), LumaPlane (N floats, then 4 of slack). Chroma block of one component: the
// ring of low bands (three slots of Nc floats, then 4 of slack), the ring of detail bands
// (the same), then 16 floats of slack. Chroma rings are column-major: column u of slot k
// starts at (k * S / 2 + u) * R.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlaneGeometry {
    int32_t S = 0;                  // stride of the luma plane (columns)
    int32_t R = 0;                  // rows of the planes
    // The frame inside the planes (multiples of 16); zero when no frame is set.
    int32_t w = 0, h = 0;
    int32_t pl = 0;                 // luma pad columns on each side: (S - w) / 2
    int32_t pc = 0;                 // chroma pad columns on each side: (S - w) / 4

    size_t N = 0;                   // luma plane samples: S * R
    size_t Nc = 0;                  // chroma plane samples: (S / 2) * R

    // One ring slot, in floats.
    size_t lumaSlot = 0;            // N
    size_t chromaSlot = 0;          // Nc
    // Blocks and the arrays inside them, in floats from the block's start.
    size_t lumaBlockFloats = 0;     // 7 N + 28
    size_t lumaRingBOffset = 0;     // 3 N + 4
    size_t lumaPlaneOffset = 0;     // 6 N + 8
    size_t chromaBlockFloats = 0;   // 6 Nc + 24
    size_t chromaRingBOffset = 0;   // 3 Nc + 4
    size_t chromaOutSamples = 0;    // Nc int16 values per chroma output plane

    // Per-worker scratch: RowScratch holds at least 8 rows of scratchRow floats,
    // BandScratch 3. A row holds one plane row (S) or one column signal (R): max(S, R) + 4,
    // which is S + 4 in every class up to 1920 x 1088 and more only in the tall classes of
    // larger frames. RowScratch is larger where the AVX2 vertical stage needs more: four
    // buffers of R rows of 16 floats (sixteen column signals side by side) from its first
    // 64-byte boundary on, 64 R + 16 floats.
    size_t scratchRow = 0;          // max(S, R) + 4
    size_t rowScratchFloats = 0;    // max(8 scratchRow, 64 R + 16)
    size_t bandScratchFloats = 0;
    static constexpr size_t kCorrectionScratchBytes = 512;
    static constexpr size_t kMpegScratchBytes = 400;

    // Offset of slot k of a luma or chroma ring.
    size_t LumaSlotOffset(int32_t slot) const { return size_t(slot) * lumaSlot; }
    size_t ChromaSlotOffset(int32_t slot) const { return size_t(slot) * chromaSlot; }
    // Offset of column u of slot k of a chroma ring.
    size_t ChromaColumnOffset(int32_t slot, int32_t u) const { return (size_t(S / 2) * slot + u) * R; }
};

// The geometry of the size class S by R, with no frame set.
PlaneGeometry PlaneGeometryFor(int32_t stride, int32_t rows);
// The same with a frame of w by h (multiples of 16, w <= S, h <= R) placed in it.
PlaneGeometry WithFrame(PlaneGeometry g, int32_t width, int32_t height);

// The largest frame of the three classic size classes, as given (before rounding).
constexpr int32_t kClassicMaxWidth = 1920;
constexpr int32_t kClassicMaxHeight = 1088;
// The largest frame of any size class, after rounding up to multiples of 16. Frames
// beyond the classic limit are taken only when the host asks for them.
constexpr int32_t kLargeMaxWidth = 4096;
constexpr int32_t kLargeMaxHeight = 4096;

// A value rounded up to a multiple of 16, as the frame driver rounds the frame size.
constexpr int32_t RoundUpTo16(int32_t v) { return (v + 15) & 0x7FF0; }

// The size class of a frame of width x height as given (at least 1 x 1, at most the large
// limit after rounding): within 1920 x 1088, 1024 x 512 up to 720 x 480 after rounding,
// else 2048 x 1280 above 1440 wide after rounding and 1536 x 1280 below; a larger frame
// gets the smallest stride, a multiple of 512, and the fewest rows, a multiple of 256,
// that leave at least 96 pad columns and 32 pad rows around the rounded frame. The frame
// is set in the result (rounded).
PlaneGeometry PlaneGeometryForFrame(int32_t width, int32_t height);

// Bytes of all working memory for the size class of g: the five blocks and eight sets of
// per-worker scratch.
size_t WorkingMemoryBytes(const PlaneGeometry& g);
