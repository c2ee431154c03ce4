// The planes to the image at the SSE3 level, with the conversions of the twin
// (write_output_rows_scalar.cpp): four pixels per step, eight rows at a time where the
// share allows it.
#include <pmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "wavelet/kernel_util.h"
#include "wavelet/wavelet_kernels.h"
#include "wavelet/write_output_rows_steps.h"

namespace {

// The first word of output row y.
inline int16_t* OutputRow(const Planes& p, int y) { return p.image + size_t(y) * size_t(p.pitch) * kWordsPerPixel; }

// One output row, four pixels per step.
void WriteRow(const Planes& p, const RowMap& m) {
    const __m128 half = _mm_set1_ps(0.5f);
    const float* lumaRow = p.luma + size_t(m.r) * p.S + p.pl;
    unsigned char* out = reinterpret_cast<unsigned char*>(OutputRow(p, m.y));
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
        unsigned char* dst = out + size_t(x) * kWordsPerPixel * sizeof(int16_t);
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
KERNEL_ENTRY void WriteOutputRowsSse3(const PlaneGeometry* g, const float* lumaPlane, const int16_t* chromaOut1,
                                      const int16_t* chromaOut2, int16_t* image, ptrdiff_t pitch,
                                      uint8_t perField, int32_t part, int32_t firstRow, int32_t endRow) {
    const Planes p = PlanesOf(g, lumaPlane, chromaOut1, chromaOut2, image, pitch, perField);
    int j = firstRow / 2;
    const int jEnd = endRow / 2;
    for (; j + 8 <= jEnd; j += 8) {
        const RowMap first = MapRow(j, part, p.h, p.R, p.perField);
        unsigned char* rows[8];
        for (int k = 0; k < 8; ++k) {
            const RowMap m = MapRow(j + k, part, p.h, p.R, p.perField);
            rows[k] = reinterpret_cast<unsigned char*>(OutputRow(p, m.y));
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
    for (; j < jEnd; ++j) WriteRow(p, MapRow(j, part, p.h, p.R, p.perField));
}
