// Planes to editImage: drops the pad rows and columns, undoes the field separation,
// turns luma into integers (add 0.5, truncate toward zero, saturate to 16 bits) and repeats
// each chroma sample for the two pixels it was taken from.
//
// The part argument selects the top (0) or bottom (1) half of the frame, or the even (0)
// or odd (1) field in per-field mode; row j of a part is plane row (R - h) / 2 +
// (h / 2) part + j, or (R / 2) part + (R - h) / 4 + j, which is the column-signal position
// of its image row.
#include <pmmintrin.h>

#include <cstdint>

#include "wavelet/kernel_util.h"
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

namespace {

// One output row, four pixels per step.
void WriteRow(const Planes& p, const FrameInfo* frame, const RowMap& m) {
    const __m128 half = _mm_set1_ps(0.5f);
    const float* lumaRow = p.luma + size_t(m.r) * p.S + p.pl;
    unsigned char* out = reinterpret_cast<unsigned char*>(frame->editImage + size_t(m.y) * frame->maxWidth);
    const int16_t* cb = p.cb + size_t(p.pc) * p.R + m.r;
    const int16_t* cr = p.cr + size_t(p.pc) * p.R + m.r;
    for (int x = 0; x < p.w; x += 4) {
        // Four luma values: add one half, truncate, saturate to 16 bits.
        const __m128i words =
            _mm_packs_epi32(_mm_cvttps_epi32(_mm_add_ps(_mm_loadu_ps(lumaRow + x), half)), _mm_setzero_si128());
        const uint32_t y01 = uint32_t(_mm_cvtsi128_si32(words));
        const uint32_t y23 = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(words, 4)));
        // Chroma columns x/2 and x/2 + 1, each as (Cb, Cr).
        const size_t column = size_t(x / 2) * p.R;
        const uint32_t c0 = uint16_t(cb[column]) | uint32_t(uint16_t(cr[column])) << 16;
        const uint32_t c1 = uint16_t(cb[column + p.R]) | uint32_t(uint16_t(cr[column + p.R])) << 16;
        // Pixels (Y0 c0) (Y1 c0) (Y2 c1) (Y3 c1): 24 bytes as six 32-bit words.
        const __m128i first = _mm_setr_epi32(int32_t((y01 & 0xFFFFu) | c0 << 16), int32_t((c0 >> 16) | (y01 & 0xFFFF0000u)),
                                             int32_t(c0), int32_t((y23 & 0xFFFFu) | c1 << 16));
        const __m128i second = _mm_setr_epi32(int32_t((c1 >> 16) | (y23 & 0xFFFF0000u)), int32_t(c1), 0, 0);
        unsigned char* dst = out + size_t(x) * sizeof(YCPixel);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), first);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16), second);
    }
}

// Four consecutive rows of a part (plane rows r .. r + 3), four pixels per step, whose
// chroma words arrive as (Cb, Cr) dwords per row: c0 of chroma column x/2, c1 of x/2 + 1.
ONDREL_ALWAYS_INLINE void WriteQuad(const float* luma, size_t S, __m128i c0, __m128i c1, unsigned char* const* dst) {
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128i low = _mm_set1_epi32(0xFFFF);
    auto convert = [&](const float* row) { return _mm_cvttps_epi32(_mm_add_ps(_mm_loadu_ps(row), half)); };
    // Dwords (Y0|Y1, Y2|Y3) of two rows each, then Y0|Y1 and Y2|Y3 of the four rows.
    const __m128 p01 = _mm_castsi128_ps(_mm_packs_epi32(convert(luma), convert(luma + S)));
    const __m128 p23 = _mm_castsi128_ps(_mm_packs_epi32(convert(luma + 2 * S), convert(luma + 3 * S)));
    const __m128i y01 = _mm_castps_si128(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i y23 = _mm_castps_si128(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1)));
    // The six 32-bit words of four pixels, one lane per row.
    __m128 d0 = _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(y01, low), _mm_slli_epi32(c0, 16)));
    __m128 d1 = _mm_castsi128_ps(_mm_or_si128(_mm_srli_epi32(c0, 16), _mm_andnot_si128(low, y01)));
    __m128 d2 = _mm_castsi128_ps(c0);
    __m128 d3 = _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(y23, low), _mm_slli_epi32(c1, 16)));
    const __m128i d4 = _mm_or_si128(_mm_srli_epi32(c1, 16), _mm_andnot_si128(low, y23));
    const __m128i d5 = c1;
    _MM_TRANSPOSE4_PS(d0, d1, d2, d3);
    const __m128i tail01 = _mm_unpacklo_epi32(d4, d5);
    const __m128i tail23 = _mm_unpackhi_epi32(d4, d5);
    const __m128 rows[4] = {d0, d1, d2, d3};
    const __m128i tails[4] = {tail01, _mm_srli_si128(tail01, 8), tail23, _mm_srli_si128(tail23, 8)};
    for (int k = 0; k < 4; ++k) {
        _mm_storeu_ps(reinterpret_cast<float*>(dst[k]), rows[k]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst[k] + 16), tails[k]);
    }
}

}  // namespace

// Rows are taken eight at a time where the share allows it: their plane rows are
// consecutive, so one 16-byte load fetches eight chroma samples of a column.
void WriteOutputRows(const FrameInfo* frame, const OutputJob* job, int part, int y0, int y1) {
    const Planes p = PlanesOf(frame, job);
    int j = y0 / 2;
    const int jEnd = y1 / 2;
    for (; j + 8 <= jEnd; j += 8) {
        const RowMap first = MapRow(j, part, p.h, p.R, p.perField);
        unsigned char* rows[8];
        for (int k = 0; k < 8; ++k) {
            const RowMap m = MapRow(j + k, part, p.h, p.R, p.perField);
            rows[k] = reinterpret_cast<unsigned char*>(frame->editImage + size_t(m.y) * frame->maxWidth);
        }
        const float* luma = p.luma + size_t(first.r) * p.S + p.pl;
        const int16_t* cb = p.cb + size_t(p.pc) * p.R + first.r;
        const int16_t* cr = p.cr + size_t(p.pc) * p.R + first.r;
        for (int x = 0; x < p.w; x += 4) {
            const size_t column = size_t(x / 2) * p.R;
            const __m128i cb0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + column));
            const __m128i cr0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + column));
            const __m128i cb1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + column + p.R));
            const __m128i cr1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + column + p.R));
            unsigned char* top[4] = {rows[0] + 6 * x, rows[1] + 6 * x, rows[2] + 6 * x, rows[3] + 6 * x};
            unsigned char* bottom[4] = {rows[4] + 6 * x, rows[5] + 6 * x, rows[6] + 6 * x, rows[7] + 6 * x};
            WriteQuad(luma + x, p.S, _mm_unpacklo_epi16(cb0, cr0), _mm_unpacklo_epi16(cb1, cr1), top);
            WriteQuad(luma + 4 * size_t(p.S) + x, p.S, _mm_unpackhi_epi16(cb0, cr0), _mm_unpackhi_epi16(cb1, cr1),
                      bottom);
        }
    }
    for (; j < jEnd; ++j) WriteRow(p, frame, MapRow(j, part, p.h, p.R, p.perField));
}
