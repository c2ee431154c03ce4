// Planes to editImage: drops the pad rows and columns, undoes the field separation,
// turns luma into integers (add 0.5, truncate toward zero, saturate to 16 bits) and repeats
// each chroma sample for the two pixels it was taken from.
//
// Part 0 and part 1 are the top and bottom half of the frame, or the even and odd field in
// per-field mode; row j of a part is plane row (R - h) / 2 + (h / 2) part + j, or
// (R / 2) part + (R - h) / 4 + j, which is the column-signal position of its image row.
#include <pmmintrin.h>

#include <cstdint>

#include "wavelet/wavelet.h"

namespace {

struct RowMap {
    int y;  // output row
    int r;  // plane row
};

inline RowMap MapRow(int j, int part, int h, int R, bool perField) {
    if (perField) return {2 * j + part, (R / 2) * part + (R - h) / 4 + j};
    return {(h / 2) * part + j, (R - h) / 2 + (h / 2) * part + j};
}

// Float to 32-bit integer by truncation as the conversion instruction does it: values
// outside the 32-bit range and NaN give the most negative integer.
inline int32_t TruncateToInt32(float v) {
    if (!(v >= -2147483648.0f && v < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(v);
}

inline int16_t LumaSample(float v) {
    const int32_t i = TruncateToInt32(v + 0.5f);
    return int16_t(i > 32767 ? 32767 : i < -32768 ? -32768 : i);
}

struct Planes {
    int S, R, w, h, pl, pc;
    bool perField;
    const float* luma;
    const int16_t* cb;
    const int16_t* cr;
};

Planes PlanesOf(const FrameInfo* frame, const OutputJob* job) {
    Planes p;
    p.S = job->stride;
    p.R = job->rows;
    p.w = frame->width;
    p.h = frame->height;
    p.pl = (p.S - p.w) / 2;
    p.pc = (p.S - p.w) / 4;
    p.perField = job->perField != 0;
    p.luma = job->lumaPlane;
    p.cb = job->chromaOut1;
    p.cr = job->chromaOut2;
    return p;
}

}  // namespace

void WriteOutputRowsScalar(const FrameInfo* frame, const OutputJob* job, int part, int y0, int y1) {
    const Planes p = PlanesOf(frame, job);
    for (int j = y0 / 2; j < y1 / 2; ++j) {
        const RowMap m = MapRow(j, part, p.h, p.R, p.perField);
        const float* lumaRow = p.luma + size_t(m.r) * p.S + p.pl;
        YCPixel* out = frame->editImage + size_t(m.y) * frame->maxWidth;
        for (int x = 0; x < p.w; ++x) {
            const size_t chroma = size_t(p.pc + x / 2) * p.R + m.r;
            out[x].y = LumaSample(lumaRow[x]);
            out[x].cb = p.cb[chroma];
            out[x].cr = p.cr[chroma];
        }
    }
}

void WriteOutputRows(const FrameInfo* frame, const OutputJob* job, int part, int y0, int y1) {
    const Planes p = PlanesOf(frame, job);
    const __m128 half = _mm_set1_ps(0.5f);
    for (int j = y0 / 2; j < y1 / 2; ++j) {
        const RowMap m = MapRow(j, part, p.h, p.R, p.perField);
        const float* lumaRow = p.luma + size_t(m.r) * p.S + p.pl;
        unsigned char* out = reinterpret_cast<unsigned char*>(frame->editImage + size_t(m.y) * frame->maxWidth);
        const int16_t* cb = p.cb + size_t(p.pc) * p.R + m.r;
        const int16_t* cr = p.cr + size_t(p.pc) * p.R + m.r;
        for (int x = 0; x < p.w; x += 4) {
            // Four luma values: add one half, truncate, saturate to 16 bits.
            const __m128i words = _mm_packs_epi32(_mm_cvttps_epi32(_mm_add_ps(_mm_loadu_ps(lumaRow + x), half)),
                                                  _mm_setzero_si128());
            const uint32_t y01 = uint32_t(_mm_cvtsi128_si32(words));
            const uint32_t y23 = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(words, 4)));
            // Chroma columns x/2 and x/2 + 1, each as (Cb, Cr).
            const size_t column = size_t(x / 2) * p.R;
            const uint32_t c0 = uint16_t(cb[column]) | uint32_t(uint16_t(cr[column])) << 16;
            const uint32_t c1 = uint16_t(cb[column + p.R]) | uint32_t(uint16_t(cr[column + p.R])) << 16;
            // Pixels (Y0 c0) (Y1 c0) (Y2 c1) (Y3 c1): 24 bytes as six 32-bit words.
            const __m128i first = _mm_setr_epi32(int32_t((y01 & 0xFFFFu) | c0 << 16),
                                                 int32_t((c0 >> 16) | (y01 & 0xFFFF0000u)), int32_t(c0),
                                                 int32_t((y23 & 0xFFFFu) | c1 << 16));
            const __m128i second = _mm_setr_epi32(int32_t((c1 >> 16) | (y23 & 0xFFFF0000u)), int32_t(c1), 0, 0);
            unsigned char* dst = out + size_t(x) * sizeof(YCPixel);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), first);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16), second);
        }
    }
}
