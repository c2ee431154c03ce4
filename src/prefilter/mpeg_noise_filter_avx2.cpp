// MPEG noise filter with AVX2: two sample groups per vector, group g in the low 128-bit
// half and group g + 1 in the high half, each half laid out as the eight lanes of the
// SSE3 kernel. Every operation below works within the halves, so the two groups never mix.
//
// The work is organised by strips: one pair of groups (or the last group alone) is taken
// down the rows of the share, one field at a time, and what a window row contributes is
// computed once, when that row enters the window, and kept in a ring of five row slots:
// - its coarsened samples for the level sum (the sum itself runs in window order, since
//   its terms are signed and it saturates);
// - the absolute differences of the patch comparisons, each shared between the candidate
//   (di, dj) and its opposite (-di, -dj), which compare the same two samples;
// - per candidate, the sum and the largest of those differences over the row's three
//   ring columns and over its two outer ones (the middle ring row leaves out the centre).
// A candidate's D is then its top row's three-column sum, the middle row's two-column sum
// and the bottom row's three-column sum. The terms are differences taken with saturation
// and so lie in 0..32767; a saturating sum of such terms is min(32767, exact sum) whatever
// the order or grouping (once the running sum has reached 32767 no later term can lower
// it), so this D is the one the row-major loop gives. M is a largest value and has no
// order. The candidate sum Σ, of signed terms, is accumulated in row-major order.
//
// Gives the same bits as MpegNoiseFilterSse3 and MpegNoiseFilterScalar.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "prefilter/prefilter.h"

#if defined(__i386__) && defined(_WIN32)
#define MPEG_AVX2_ALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define MPEG_AVX2_ALIGN_STACK
#endif

namespace {

constexpr int kWords = 3;        // words per pixel
constexpr int kGroupWords = 12;  // words per group of four pixels
#ifndef MPEG_BLOCK_ROWS
#define MPEG_BLOCK_ROWS 16
#endif
constexpr int32_t kBlockRows = MPEG_BLOCK_ROWS;

// ---- Row copies (the pixels that no group covers) -----------------------------------

int32_t GroupCount(int32_t width) { return width >= 4 ? (width - 4) / 4 : 0; }

void CopyPixels(int16_t* dst, const int16_t* src, int32_t count) {
    if (count > 0) std::memcpy(dst, src, size_t(count) * kWords * sizeof(int16_t));
}

void CopyRowBorders(int16_t* dst, const int16_t* src, int32_t width) {
    const int32_t head = width < 2 ? width : 2;
    CopyPixels(dst, src, head);
    int32_t tail = 2 + 4 * GroupCount(width);
    if (tail > width) tail = width;
    const ptrdiff_t tailWord = ptrdiff_t(tail) * kWords;
    if (tail > head) CopyPixels(dst + tailWord, src + tailWord, width - tail);
}

// ---- Vector helpers ------------------------------------------------------------------

// Two groups, at words p (low half) and q (high half): words 0..3 and 6..9 of each. The
// second load starts two words in, so nothing past the group's last word is read.
inline __m256i LoadPair(const int16_t* p, const int16_t* q) {
    const __m256i a = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), 1);
    const __m256i b = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 2)), 1);
    return _mm256_blend_epi32(a, b, 0xCC);
}

inline __m256i AbsS16(__m256i v) { return _mm256_max_epi16(v, _mm256_subs_epi16(_mm256_setzero_si256(), v)); }
inline __m256i AbsDiffS16(__m256i a, __m256i b) {
    return _mm256_subs_epi16(_mm256_max_epi16(a, b), _mm256_min_epi16(a, b));
}
inline __m256 FloatLo(__m256i v) { return _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_unpacklo_epi16(v, v), 16)); }
inline __m256 FloatHi(__m256i v) { return _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_unpackhi_epi16(v, v), 16)); }

template <bool Animation>
inline __m256i Coarsen(__m256i v) {
    const __m256i negative = _mm256_srai_epi16(v, 15);
    const __m256i offset = _mm256_add_epi16(_mm256_set1_epi16(8),
                                            _mm256_and_si256(negative, _mm256_set1_epi16(Animation ? -16 : -32)));
    return _mm256_srai_epi16(_mm256_adds_epi16(v, offset), Animation ? 4 : 5);
}

// ---- The ring of window rows ---------------------------------------------------------

// Candidates k = ci * 3 + cj for the offset (di, dj) = (ci - 1, cj - 1); k = 4 is the
// centre, never evaluated.
struct RowSlot {
    __m256i w[5];      // samples at column offsets -2 .. +2
    __m256i q[5];      // the same, coarsened for the level sum
    __m256i sum3[9];   // per candidate: sum of the row's differences at ring columns 1..3
    __m256i sum2[9];   //   ... at columns 1 and 3
    __m256i max3[9];   // largest of them, columns 1..3
    __m256i max2[9];   //   ... columns 1 and 3
};

// The sums and largest values of one candidate in one row, from its differences at ring
// columns 1, 2 and 3.
inline void Aggregate(RowSlot& slot, int k, __m256i d1, __m256i d2, __m256i d3) {
    const __m256i s2 = _mm256_adds_epi16(d1, d3);
    const __m256i m2 = _mm256_max_epi16(d1, d3);
    slot.sum2[k] = s2;
    slot.sum3[k] = _mm256_adds_epi16(s2, d2);
    slot.max2[k] = m2;
    slot.max3[k] = _mm256_max_epi16(m2, d2);
}

// Row `row` enters the window in `slot`; `above` holds the row one field row up, or is
// null for the first row of a strip (whose comparisons upwards are never used).
template <bool Animation>
inline void EnterRow(const int16_t* row, const int16_t* rowHigh, RowSlot& slot, RowSlot* above) {
    for (int c = 0; c < 5; ++c) {
        slot.w[c] = LoadPair(row + (c - 2) * kWords, rowHigh + (c - 2) * kWords);
        slot.q[c] = Coarsen<Animation>(slot.w[c]);
    }
    const __m256i* w = slot.w;
    // Same row: (0, +1) compares column c with c + 1, (0, -1) with c - 1.
    const __m256i h0 = AbsDiffS16(w[0], w[1]), h1 = AbsDiffS16(w[1], w[2]);
    const __m256i h2 = AbsDiffS16(w[2], w[3]), h3 = AbsDiffS16(w[3], w[4]);
    Aggregate(slot, 5, h1, h2, h3);
    Aggregate(slot, 3, h0, h1, h2);
    if (above == nullptr) return;
    // Between the row above (u) and this row (w): x(c, e) = |u[c] - w[e]|. The row above
    // compares downwards, (+1, dj): u[c] with w[c + dj]; this row upwards, (-1, dj):
    // w[c] with u[c + dj]; c = 1..3.
    const __m256i* u = above->w;
    const __m256i x10 = AbsDiffS16(u[1], w[0]), x21 = AbsDiffS16(u[2], w[1]), x32 = AbsDiffS16(u[3], w[2]);
    const __m256i x11 = AbsDiffS16(u[1], w[1]), x22 = AbsDiffS16(u[2], w[2]), x33 = AbsDiffS16(u[3], w[3]);
    const __m256i x12 = AbsDiffS16(u[1], w[2]), x23 = AbsDiffS16(u[2], w[3]), x34 = AbsDiffS16(u[3], w[4]);
    const __m256i x01 = AbsDiffS16(u[0], w[1]), x43 = AbsDiffS16(u[4], w[3]);
    Aggregate(*above, 6, x10, x21, x32);  // (+1, -1)
    Aggregate(*above, 7, x11, x22, x33);  // (+1, 0)
    Aggregate(*above, 8, x12, x23, x34);  // (+1, +1)
    Aggregate(slot, 0, x01, x12, x23);    // (-1, -1)
    Aggregate(slot, 1, x11, x22, x33);    // (-1, 0)
    Aggregate(slot, 2, x21, x32, x43);    // (-1, +1)
}

// The corrections of the window's centre row, window rows 0..4 in r[0..4].
template <bool Animation>
inline __m256i Correction(const RowSlot* const r[5]) {
    // Level sum in window order, with saturation.
    __m256i level = _mm256_setzero_si256();
    for (int i = 0; i < 5; ++i)
        for (int c = 0; c < 5; ++c) level = _mm256_adds_epi16(level, r[i]->q[c]);

    // Threshold T = trunc(|L| k + 0.5) + 1 (k = 0.04 for Y, 0.08 for Cb and Cr), and 2T.
    const __m256i absLevel = AbsS16(level);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 factors = _mm256_setr_ps(0.04f, 0.08f, 0.08f, 0.04f, 0.04f, 0.08f, 0.08f, 0.04f);
    const __m256i tLo = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(FloatLo(absLevel), factors), half));
    const __m256i tHi = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(FloatHi(absLevel), factors), half));
    const __m256i threshold = _mm256_adds_epi16(_mm256_packs_epi32(tLo, tHi), _mm256_set1_epi16(1));
    const __m256i threshold2 = _mm256_adds_epi16(threshold, threshold);

    // Candidates in row-major order; the centre is counted in the start value of n.
    const __m256i centre = r[2]->w[2];
    __m256i sum = _mm256_setzero_si256();
    __m256i count = _mm256_set1_epi16(1);
    for (int k = 0; k < 9; ++k) {
        if (k == 4) continue;
        const int ci = k / 3, cj = k % 3;
        const __m256i total = _mm256_adds_epi16(_mm256_adds_epi16(r[1]->sum3[k], r[2]->sum2[k]), r[3]->sum3[k]);
        const __m256i largest = _mm256_max_epi16(_mm256_max_epi16(r[1]->max3[k], r[2]->max2[k]), r[3]->max3[k]);
        const __m256i accepted =
            _mm256_and_si256(_mm256_cmpgt_epi16(threshold, largest), _mm256_cmpgt_epi16(threshold2, total));
        const __m256i diff = _mm256_subs_epi16(r[ci + 1]->w[cj + 1], centre);
        sum = _mm256_adds_epi16(sum, _mm256_and_si256(diff, accepted));
        count = _mm256_sub_epi16(count, accepted);
    }

    // Σ times the approximate reciprocal of n, plus one half, cut toward zero.
    const __m256 dLo = _mm256_add_ps(_mm256_mul_ps(FloatLo(sum), _mm256_rcp_ps(FloatLo(count))), half);
    const __m256 dHi = _mm256_add_ps(_mm256_mul_ps(FloatHi(sum), _mm256_rcp_ps(FloatHi(count))), half);
    return _mm256_packs_epi32(_mm256_cvttps_epi32(dLo), _mm256_cvttps_epi32(dHi));
}

// Adds the corrections to the group's own four pixels (at words in, out) and, for a
// pair, to the next group's: the odd pixels' chroma takes the lane of the pixel on the left.
template <bool Pair>
inline void WriteGroups(const int16_t* in, int16_t* out, __m256i delta) {
    const __m256i shifted = _mm256_srli_si256(delta, 2);
    const __m256i v45 = _mm256_shuffle_epi32(delta, _MM_SHUFFLE(3, 3, 3, 2));
    const __m256i mid = _mm256_unpacklo_epi32(shifted, v45);
    const __m256i first = _mm256_unpacklo_epi64(delta, mid);                       // v0 v1 v2 v3 v1 v2 v4 v5
    const __m256i z = _mm256_unpackhi_epi32(delta, shifted);
    const __m256i second = _mm256_shuffle_epi32(z, _MM_SHUFFLE(1, 1, 1, 2));       // v6 v7 v5 v6
    const __m128i own0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i own1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_adds_epi16(own0, _mm256_castsi256_si128(first)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8), _mm_adds_epi16(own1, _mm256_castsi256_si128(second)));
    if (Pair) {
        const __m128i nextOwn0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + kGroupWords));
        const __m128i nextOwn1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + kGroupWords + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + kGroupWords),
                         _mm_adds_epi16(nextOwn0, _mm256_extracti128_si256(first, 1)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + kGroupWords + 8),
                         _mm_adds_epi16(nextOwn1, _mm256_extracti128_si256(second, 1)));
    }
}

// One strip (the groups at word offset `column` of every row, two of them for a pair)
// down the rows first, first + step, ... < end; all of them are filtered rows.
template <bool Animation, bool Pair>
void FilterStrip(const int16_t* source, int16_t* dest, ptrdiff_t rowStep, ptrdiff_t pitchWords, int32_t first,
                 int32_t end, int32_t step, ptrdiff_t column) {
    RowSlot ring[5];
    const ptrdiff_t high = Pair ? kGroupWords : 0;
    const int16_t* enter = source + ptrdiff_t(first) * pitchWords + column - 2 * rowStep;
    // Window rows 0..3 of the first output row.
    for (int i = 0; i < 4; ++i, enter += rowStep)
        EnterRow<Animation>(enter, enter + high, ring[i], i == 0 ? nullptr : &ring[i - 1]);
    int oldest = 0;  // slot of window row 0
    for (int32_t y = first; y < end; y += step, enter += rowStep) {
        const int newest = oldest == 0 ? 4 : oldest - 1;
        const int above = newest == 0 ? 4 : newest - 1;
        EnterRow<Animation>(enter, enter + high, ring[newest], &ring[above]);
        const RowSlot* window[5];
        for (int i = 0, s = oldest; i < 5; ++i, s = s == 4 ? 0 : s + 1) window[i] = &ring[s];
        const ptrdiff_t at = ptrdiff_t(y) * pitchWords + column;
        WriteGroups<Pair>(source + at, dest + at, Correction<Animation>(window));
        oldest = oldest == 4 ? 0 : oldest + 1;
    }
}

template <bool Animation>
void FilterRows(const int16_t* source, int16_t* dest, ptrdiff_t pitch, int32_t w, int32_t h, int32_t F,
                int32_t firstRow, int32_t endRow) {
    const ptrdiff_t pitchWords = pitch * kWords;
    const int32_t groups = GroupCount(w);

    // Rows outside 2F .. h - 2F are copied, and so are the pixels no group covers.
    int32_t lo = firstRow, hi = endRow;
    for (int32_t row = firstRow; row < endRow; ++row) {
        const int64_t y = row;
        const int16_t* src = source + ptrdiff_t(y) * pitchWords;
        int16_t* dst = dest + ptrdiff_t(y) * pitchWords;
        if (!(y >= 2 * int64_t(F) && y < int64_t(h) - 2 * int64_t(F))) {
            CopyPixels(dst, src, w);
            continue;
        }
        CopyRowBorders(dst, src, w);
    }
    if (int64_t(lo) < 2 * int64_t(F)) lo = 2 * F;
    if (int64_t(hi) > int64_t(h) - 2 * int64_t(F)) hi = h - 2 * F;
    if (groups == 0 || lo >= hi) return;

    const ptrdiff_t rowStep = ptrdiff_t(F) * pitchWords;
    for (int32_t blockStart = lo; blockStart < hi; blockStart += kBlockRows) {
        const int32_t blockEnd = hi - blockStart > kBlockRows ? blockStart + kBlockRows : hi;
        for (int32_t g = 0; g < groups; g += 2) {
            const ptrdiff_t column = ptrdiff_t(2 + 4 * g) * kWords;
            for (int32_t start = blockStart; start < blockStart + F && start < blockEnd; ++start) {
                if (g + 1 < groups)
                    FilterStrip<Animation, true>(source, dest, rowStep, pitchWords, start, blockEnd, F, column);
                else
                    FilterStrip<Animation, false>(source, dest, rowStep, pitchWords, start, blockEnd, F, column);
            }
        }
    }
}

}  // namespace

// Any nonzero animation flag selects the animation constants (the driver passes 0 or 1).
// The window lives in the strip's ring of rows; the 400-byte scratch is not needed.
MPEG_AVX2_ALIGN_STACK
void MpegNoiseFilterAvx2(const int16_t* source, int16_t* dest, ptrdiff_t pitch, int32_t width, int32_t height,
                         int32_t fieldCount, uint8_t animation, int32_t firstRow, int32_t endRow, void* scratch) {
    (void)scratch;
    if (animation != 0)
        FilterRows<true>(source, dest, pitch, width, height, fieldCount, firstRow, endRow);
    else
        FilterRows<false>(source, dest, pitch, width, height, fieldCount, firstRow, endRow);
}
