// What the output stage's levels share: the map from a part's rows to the image rows and
// plane rows, and the call's planes. Internal linkage, as everything the files of several
// kernel levels include: an AVX2 file's copy must never stand in for the SSE3 file's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wavelet/plane_geometry.h"

namespace {

struct RowMap {
    int y;  // output row
    int r;  // plane row
};

inline RowMap MapRow(int j, int part, int h, int R, bool perField) {
    if (perField) return {2 * j + part, (R / 2) * part + (R - h) / 4 + j};
    return {(h / 2) * part + j, (R - h) / 2 + (h / 2) * part + j};
}

constexpr int kWordsPerPixel = 3;

struct Planes {
    int S, R, w, h, pl, pc;
    bool perField;
    const float* luma;
    const int16_t* cb;
    const int16_t* cr;
    int16_t* image;
    ptrdiff_t pitch;  // in pixels
};

inline Planes PlanesOf(const PlaneGeometry* g, const float* lumaPlane, const int16_t* chromaOut1,
                       const int16_t* chromaOut2, int16_t* image, ptrdiff_t pitch, uint8_t perField) {
    Planes p;
    p.S = g->S;
    p.R = g->R;
    p.w = g->w;
    p.h = g->h;
    p.pl = g->pl;
    p.pc = g->pc;
    p.perField = perField != 0;
    p.luma = lumaPlane;
    p.cb = chromaOut1;
    p.cr = chromaOut2;
    p.image = image;
    p.pitch = pitch;
    return p;
}

}  // namespace
