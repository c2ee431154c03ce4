#include "wavelet/plane_geometry.h"

PlaneGeometry PlaneGeometryFor(int32_t stride, int32_t rows) {
    PlaneGeometry g;
    g.S = stride;
    g.R = rows;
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
    g.scratchRow = size_t(stride) + 4;
    g.rowScratchFloats = 8 * g.scratchRow;
    g.bandScratchFloats = 3 * g.scratchRow;
    return g;
}

PlaneGeometry WithFrame(PlaneGeometry g, int32_t width, int32_t height) {
    g.w = width;
    g.h = height;
    g.pl = (g.S - width) / 2;
    g.pc = (g.S - width) / 4;
    return g;
}
