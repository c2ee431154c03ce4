// The output stage with eight pixels per step (see write_output_rows_scalar.cpp for the mapping
// of rows and pixels and for the luma rule). Every luma word is formed as in
// WriteOutputRowsSse3 and the twin: add one half, truncate (NaN and values outside the
// 32-bit range give the conversion instruction's most negative integer), saturate to
// 16 bits. Chroma words are copied.
//
// Eight rows of a part are taken together where the share allows it: their plane rows are
// consecutive, so one 16-byte load fetches eight chroma samples of a column, and an 8 x 8
// word transpose of four Cb and four Cr columns gives each row its (Cb, Cr) pairs for
// eight pixels. Two rows are then assembled at a time, one per 128-bit half, by byte
// shuffles into the three 16-byte pieces of their eight pixels. A width that is not a
// multiple of eight ends with a step of four pixels; rows left over after the groups of
// eight are done one by one.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "wavelet/kernel_util.h"
#include "wavelet/wavelet_kernels.h"
#include "wavelet/write_output_rows_steps.h"

namespace {

using wavelet_detail::CleanUpperState;

constexpr int kBytesPerPixel = kWordsPerPixel * int(sizeof(int16_t));

// The first byte of output row y.
inline unsigned char* OutputRow(const Planes& p, int y) {
    return reinterpret_cast<unsigned char*>(p.image + size_t(y) * size_t(p.pitch) * kWordsPerPixel);
}

// Byte shuffles from the eight luma words Y0 .. Y7 and the eight chroma words
// Cb0 Cr0 Cb1 Cr1 Cb2 Cr2 Cb3 Cr3 (the chroma of pixels 0-1, 2-3, 4-5, 6-7) of a row into
// its 24 output words, 16 bytes at a time: piece i takes kLuma[i] of the luma words or'ed
// with kChroma[i] of the chroma words; -1 leaves the byte to the other source. Both
// 128-bit halves use the same pattern.
#define ONDREL_W(i) char(2 * (i)), char(2 * (i) + 1)
#define ONDREL_NONE char(-1), char(-1)
#define ONDREL_TWICE(...) __VA_ARGS__, __VA_ARGS__
alignas(32) constexpr char kLuma[3][32] = {
    // Words 0 .. 7: Y0 Cb0 Cr0 Y1 Cb0 Cr0 Y2 Cb1.
    {ONDREL_TWICE(ONDREL_W(0), ONDREL_NONE, ONDREL_NONE, ONDREL_W(1), ONDREL_NONE, ONDREL_NONE, ONDREL_W(2),
                  ONDREL_NONE)},
    // Words 8 .. 15: Cr1 Y3 Cb1 Cr1 Y4 Cb2 Cr2 Y5.
    {ONDREL_TWICE(ONDREL_NONE, ONDREL_W(3), ONDREL_NONE, ONDREL_NONE, ONDREL_W(4), ONDREL_NONE, ONDREL_NONE,
                  ONDREL_W(5))},
    // Words 16 .. 23: Cb2 Cr2 Y6 Cb3 Cr3 Y7 Cb3 Cr3.
    {ONDREL_TWICE(ONDREL_NONE, ONDREL_NONE, ONDREL_W(6), ONDREL_NONE, ONDREL_NONE, ONDREL_W(7), ONDREL_NONE,
                  ONDREL_NONE)},
};
alignas(32) constexpr char kChroma[3][32] = {
    {ONDREL_TWICE(ONDREL_NONE, ONDREL_W(0), ONDREL_W(1), ONDREL_NONE, ONDREL_W(0), ONDREL_W(1), ONDREL_NONE,
                  ONDREL_W(2))},
    {ONDREL_TWICE(ONDREL_W(3), ONDREL_NONE, ONDREL_W(2), ONDREL_W(3), ONDREL_NONE, ONDREL_W(4), ONDREL_W(5),
                  ONDREL_NONE)},
    {ONDREL_TWICE(ONDREL_W(4), ONDREL_W(5), ONDREL_NONE, ONDREL_W(6), ONDREL_W(7), ONDREL_NONE, ONDREL_W(6),
                  ONDREL_W(7))},
};
#undef ONDREL_W
#undef ONDREL_NONE
#undef ONDREL_TWICE

inline __attribute__((always_inline)) __m256i Pattern(const char (&bytes)[32]) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
}

// Piece i (16 bytes per half) of the output words from luma words y and chroma words c.
inline __attribute__((always_inline)) __m256i Piece(__m256i y, __m256i c, int i) {
    return _mm256_or_si256(_mm256_shuffle_epi8(y, Pattern(kLuma[i])), _mm256_shuffle_epi8(c, Pattern(kChroma[i])));
}
inline __attribute__((always_inline)) __m128i Piece(__m128i y, __m128i c, int i) {
    return _mm_or_si128(_mm_shuffle_epi8(y, _mm256_castsi256_si128(Pattern(kLuma[i]))),
                        _mm_shuffle_epi8(c, _mm256_castsi256_si128(Pattern(kChroma[i]))));
}

// Eight luma values: add one half, truncate, as 32-bit integers.
inline __attribute__((always_inline)) __m256i Luma8(const float* row) {
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_loadu_ps(row), _mm256_set1_ps(0.5f)));
}

// Eight pixels of two rows: y holds the eight saturated luma words of the first row in
// its lower half and of the second in its upper half, c their chroma words likewise.
inline __attribute__((always_inline)) void StorePixels8(__m256i y, __m256i c, unsigned char* first,
                                                       unsigned char* second) {
    const __m256i d0 = Piece(y, c, 0), d1 = Piece(y, c, 1), d2 = Piece(y, c, 2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(first), _mm256_castsi256_si128(d0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(first + 16), _mm256_castsi256_si128(d1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(first + 32), _mm256_castsi256_si128(d2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(second), _mm256_extracti128_si256(d0, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(second + 16), _mm256_extracti128_si256(d1, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(second + 32), _mm256_extracti128_si256(d2, 1));
}

// Pixels x0 .. w - 1 of one row, x0 a multiple of four.
void WriteRow(const Planes& p, const RowMap& m, int x0) {
    const float* lumaRow = p.luma + size_t(m.r) * p.S + p.pl;
    unsigned char* out = OutputRow(p, m.y);
    const int16_t* cb = p.cb + size_t(p.pc) * p.R + m.r;
    const int16_t* cr = p.cr + size_t(p.pc) * p.R + m.r;
    const size_t R = size_t(p.R);
    int x = x0;
    for (; x + 8 <= p.w; x += 8) {
        const __m256i luma = _mm256_packs_epi32(Luma8(lumaRow + x), _mm256_setzero_si256());
        // Words Y0 .. Y3 in the lower half, Y4 .. Y7 in the upper: the lower half in order.
        const __m128i y = _mm256_castsi256_si128(_mm256_permute4x64_epi64(luma, _MM_SHUFFLE(3, 1, 2, 0)));
        const size_t col = size_t(x / 2) * R;
        const __m128i c = _mm_setr_epi16(cb[col], cr[col], cb[col + R], cr[col + R], cb[col + 2 * R],
                                         cr[col + 2 * R], cb[col + 3 * R], cr[col + 3 * R]);
        unsigned char* dst = out + size_t(x) * kBytesPerPixel;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), Piece(y, c, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), Piece(y, c, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), Piece(y, c, 2));
    }
    if (x < p.w) {
        const __m128i y = _mm_packs_epi32(
            _mm_cvttps_epi32(_mm_add_ps(_mm_loadu_ps(lumaRow + x), _mm_set1_ps(0.5f))), _mm_setzero_si128());
        const size_t col = size_t(x / 2) * R;
        const __m128i c = _mm_setr_epi16(cb[col], cr[col], cb[col + R], cr[col + R], 0, 0, 0, 0);
        // Four pixels: 16 bytes of the first piece, 8 of the second.
        unsigned char* dst = out + size_t(x) * kBytesPerPixel;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), Piece(y, c, 0));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16), Piece(y, c, 1));
    }
}

// The 8 x 8 word transpose of chroma columns: from Cb and Cr of four columns, eight plane
// rows each (cb[k] and cr[k] the 16-byte loads of column k), the (Cb, Cr) words of the
// four columns for each row, rows 2i and 2i + 1 in the lower and upper half of pairs[i].
inline __attribute__((always_inline)) void ChromaRows(const int16_t* cb, const int16_t* cr, size_t R,
                                                     __m256i* pairs) {
    auto load2 = [](const int16_t* lo, const int16_t* hi) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
    };
    // Columns 0 and 2 in the two halves, then 1 and 3.
    const __m256i cb02 = load2(cb, cb + 2 * R), cr02 = load2(cr, cr + 2 * R);
    const __m256i cb13 = load2(cb + R, cb + 3 * R), cr13 = load2(cr + R, cr + 3 * R);
    // (Cb, Cr) dwords of rows 0-3 and 4-7: columns 0 | 2, and 1 | 3.
    const __m256i lo02 = _mm256_unpacklo_epi16(cb02, cr02), hi02 = _mm256_unpackhi_epi16(cb02, cr02);
    const __m256i lo13 = _mm256_unpacklo_epi16(cb13, cr13), hi13 = _mm256_unpackhi_epi16(cb13, cr13);
    // Per half: columns 0, 1 (or 2, 3) of two rows.
    const __m256i r01 = _mm256_unpacklo_epi32(lo02, lo13), r23 = _mm256_unpackhi_epi32(lo02, lo13);
    const __m256i r45 = _mm256_unpacklo_epi32(hi02, hi13), r67 = _mm256_unpackhi_epi32(hi02, hi13);
    // Columns 0 .. 3 of the first row in the lower half, of the second in the upper.
    pairs[0] = _mm256_permute4x64_epi64(r01, _MM_SHUFFLE(3, 1, 2, 0));
    pairs[1] = _mm256_permute4x64_epi64(r23, _MM_SHUFFLE(3, 1, 2, 0));
    pairs[2] = _mm256_permute4x64_epi64(r45, _MM_SHUFFLE(3, 1, 2, 0));
    pairs[3] = _mm256_permute4x64_epi64(r67, _MM_SHUFFLE(3, 1, 2, 0));
}

// The luma words of eight pixels of rows a and b (plane rows), a in the lower half.
inline __attribute__((always_inline)) __m256i LumaPair(const float* a, const float* b) {
    // The pack works per half: a0-3 b0-3 | a4-7 b4-7.
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(Luma8(a), Luma8(b)), _MM_SHUFFLE(3, 1, 2, 0));
}

}  // namespace

KERNEL_ENTRY void WriteOutputRowsAvx2(const PlaneGeometry* g, const float* lumaPlane, const int16_t* chromaOut1,
                                      const int16_t* chromaOut2, int16_t* image, ptrdiff_t pitch,
                                      uint8_t perField, int32_t part, int32_t firstRow, int32_t endRow) {
    const CleanUpperState clean;
    const Planes p = PlanesOf(g, lumaPlane, chromaOut1, chromaOut2, image, pitch, perField);
    const size_t R = size_t(p.R);
    const size_t S = size_t(p.S);
    const int w8 = p.w & ~7;
    int j = firstRow / 2;
    const int jEnd = endRow / 2;
    for (; j + 8 <= jEnd; j += 8) {
        const RowMap first = MapRow(j, part, p.h, p.R, p.perField);
        unsigned char* rows[8];
        for (int k = 0; k < 8; ++k) rows[k] = OutputRow(p, MapRow(j + k, part, p.h, p.R, p.perField).y);
        const float* luma = p.luma + size_t(first.r) * S + p.pl;
        const int16_t* cb = p.cb + size_t(p.pc) * R + first.r;
        const int16_t* cr = p.cr + size_t(p.pc) * R + first.r;
        for (int x = 0; x < w8; x += 8) {
            __m256i chroma[4];
            ChromaRows(cb + size_t(x / 2) * R, cr + size_t(x / 2) * R, R, chroma);
            const size_t at = size_t(x) * kBytesPerPixel;
            for (int i = 0; i < 4; ++i) {
                const float* a = luma + size_t(2 * i) * S + x;
                StorePixels8(LumaPair(a, a + S), chroma[i], rows[2 * i] + at, rows[2 * i + 1] + at);
            }
        }
        if (w8 < p.w) {
            for (int k = 0; k < 8; ++k) WriteRow(p, MapRow(j + k, part, p.h, p.R, p.perField), w8);
        }
    }
    for (; j < jEnd; ++j) WriteRow(p, MapRow(j, part, p.h, p.R, p.perField), 0);
}
