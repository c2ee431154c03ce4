/*
 * Turns a frame size into the strides, block sizes and offsets of the working planes.
 * PlaneGeometryForFrame rounds the frame, picks S and R, has PlaneGeometryFor derive every size
 * from them, then lets WithFrame centre the frame. WorkingMemoryBytes reads only those derived
 * sizes, so setting a frame never changes its total.
 */
#include "wavelet/plane_geometry.h"

PlaneGeometry PlaneGeometryFor(int32_t stride, int32_t rows) {
    PlaneGeometry g;
    g.S = stride;
    g.R = rows;
    // Widened before multiplying, so the product is not formed in 32-bit int.
    g.N = size_t(stride) * size_t(rows);
    g.Nc = size_t(stride / 2) * size_t(rows);
    g.lumaSlot = g.N;
    g.chromaSlot = g.Nc;
    g.lumaBlockFloats = 7 * (g.N + 4);
    g.lumaRingBOffset = 3 * g.N + 4;
    g.lumaPlaneOffset = 6 * g.N + 8;
    g.chromaBlockFloats = 6 * g.Nc + 24;
    g.chromaRingBOffset = 3 * g.Nc + 4;
    g.chromaOutSamples = g.Nc;
    g.scratchRow = size_t(stride > rows ? stride : rows) + 4;
    // Eight rows, or the AVX2 vertical stage's four signal buffers of R lane rows of 16
    // floats from the first 64-byte boundary of the scratch on, whichever is more.
    const size_t laneScratch = 4 * 16 * size_t(rows) + 16;
    // For S = 1024, R = 512 the lanes win: 32784 floats against 8 * 1028 = 8224.
    g.rowScratchFloats = 8 * g.scratchRow > laneScratch ? 8 * g.scratchRow : laneScratch;
    g.bandScratchFloats = 3 * g.scratchRow;
    return g;
}

PlaneGeometry WithFrame(PlaneGeometry g, int32_t width, int32_t height) {
    g.w = width;
    g.h = height;
    g.pl = (g.S - width) / 2;
    // Chroma is half as wide, so its side pad halves too: S = 2048, w = 1920 gives pl = 64, pc =
    // 32.
    g.pc = (g.S - width) / 4;
    return g;
}

PlaneGeometry PlaneGeometryForFrame(int32_t width, int32_t height) {
    const int32_t w16 = RoundUpTo16(width);
    const int32_t h16 = RoundUpTo16(height);
    int32_t S, R;
    if (width > kClassicMaxWidth || height > kClassicMaxHeight) {
        // 2560 x 1440 gives S = 3072 and R = 1536.
        S = (w16 + 96 + 511) / 512 * 512;
        R = (h16 + 32 + 255) / 256 * 256;
    } else if (w16 > 720 || h16 > 480) {
        S = w16 > 1440 ? 2048 : 1536;
        R = 1280;
    } else {
        S = 1024;
        R = 512;
    }
    return WithFrame(PlaneGeometryFor(S, R), w16, h16);
}

size_t WorkingMemoryBytes(const PlaneGeometry& g) {
    constexpr size_t kWorkers = 8;
    const size_t scratch = (g.rowScratchFloats + g.bandScratchFloats) * sizeof(float) +
                           PlaneGeometry::kCorrectionScratchBytes + PlaneGeometry::kMpegScratchBytes;
    return kWorkers * scratch + g.lumaBlockFloats * sizeof(float) + 2 * g.chromaBlockFloats * sizeof(float) +
           2 * g.chromaOutSamples * sizeof(int16_t);
}
