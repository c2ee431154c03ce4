// MPEG noise filter with AVX2: two sample groups per vector, group g in the low 128-bit
// half and group g + 1 in the high half, each half laid out as the eight lanes of the
// SSE3 kernel. Every operation below works within the halves, so the two groups never mix
// (the loads and the write-back excepted, which move whole groups).
//
// The work is organised by strips: one pair of groups (or the last group alone) is taken
// down the rows of a block of the share, one field at a time, and what a window row
// contributes is computed once, when that row enters the window, and kept in a ring of
// five row slots:
// - its samples at the five column offsets;
// - for the level sum, the sum of its five coarsened samples (or, where the level sum is
//   taken in window order, the five coarsened samples themselves; see below);
// - the absolute differences of the patch comparisons, each shared between the candidate
//   (di, dj) and its opposite (-di, -dj), which compare the same two samples;
// - per candidate, the sum and the largest of those differences over the row's three
//   ring columns and over its two outer ones (the middle ring row leaves out the centre).
// A candidate's D is then its top row's three-column sum, the middle row's two-column sum
// and the bottom row's three-column sum, and its M the largest of the three largest
// values. The candidate (-1, 0) of a row compares the same two patches as the candidate
// (+1, 0) of the field row above, so its D and M are those found one step before.
//
// Each strip is first taken in the bounded form, which holds while every sample it reads
// lies in -16384..16383 and which gathers a check of the samples of each row as the row
// enters. When the strip is done and a sample was outside, the strip is filtered again
// from its start in the full form, which holds for any samples and writes every one of
// the strip's output words anew. (The bounded form's output for such a strip is wrong but
// harmless: no address depends on a sample, and every word of it is overwritten.)
//
// Differences and their sums. The row-major loop's terms are min(|a - b|, 32767), and its
// D is min(32767, exact sum) whatever the order or grouping (a saturating sum of terms
// >= 0 never falls once it has reached 32767). T is at most 2622 (below), so 2T is at most
// 5244, and all that counts of a term or a sum is its value below 2T and whether it reaches
// 2T; M < T and D < 2T together are max(2M, D) < 2T (2M saturating).
// - Bounded form: |a - b| is at most 32767, exact, and the sums saturate at 32767 as the
//   loop's do; max(2M, D) is compared with 2T as a signed value.
// - Full form: a difference is |a - b| of the 16-bit difference with saturation, which is
//   |a - b| below 32767 and 32767 or 32768 from there on, read as unsigned; its sums are
//   unsigned and saturate at 65535. Below 2T, and in reaching 2T, they agree with the
//   loop's, and max(2M, D) is compared with 2T as an unsigned value.
// The candidate sum Σ, of signed terms, is accumulated in row-major order.
//
// The level sum L adds 25 signed coarsened samples with saturation, in window order. When
// no partial sum of that order can leave -32768..32767, every saturating add is exact and
// L is the exact sum, which any order gives; 16-bit wrapping adds give it as well (they
// are exact modulo 2^16, and the exact sum fits). The partial sums have at most 25 terms,
// so it is enough that every coarsened sample lies in -1310..1310 (25 * 1310 = 32750):
// - without the animation constants q(v) = (v + 8) >> 5 or (v - 24) >> 5 lies in
//   -1024..1023 for every 16-bit v (25 * 1024 = 25600), so this always holds;
// - with them q(v) = (v + 8) >> 4 or (v - 8) >> 4 lies in -1024..1024 for v in
//   -16384..16383, so it holds in the bounded form. The full form with the animation
//   constants keeps the coarsened samples of each window row and adds them in window
//   order with saturation.
// The separable sum keeps one sum of five coarsened samples per window row and L as a
// running sum over the window: the entering row's sum is added and the leaving row's
// subtracted, with wrapping adds.
//
// Gives the same bits as MpegNoiseFilterSse3 and MpegNoiseFilterScalar.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "prefilter/prefilter_kernels.h"

namespace {

constexpr int kWords = 3;        // words per pixel
constexpr int kGroupWords = 12;  // words per group of four pixels
// Field rows of a block (kBlockRows * F rows): a strip of a block keeps its source and
// output lines in the first-level cache until the next strip, which shares some of them,
// and re-enters four window rows.
constexpr int32_t kBlockRows = 64;

// The samples of the bounded form: 32768 values, so that v - kBoundLow, wrapping, has
// bit 15 set exactly for the values outside.
constexpr int16_t kBoundLow = -16384;
constexpr int16_t kBoundHigh = 16383;
static_assert(kBoundHigh - kBoundLow == 32767);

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

// One group at word p, in both halves: words 0..3 and 6..9. The second load starts two
// words in, so nothing past the group's last word is read.
inline __m256i LoadGroup(const int16_t* p) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
    return _mm256_broadcastsi128_si256(_mm_blend_epi16(a, b, 0xF0));
}

// The five column offsets of a row, from `p`, the word of offset -2 of the strip's first
// group. For a pair (groups at words 6 and 18 from p) offset c takes words 3c + 0..3 and
// 3c + 6..9 in the low half, 3c + 12..15 and 3c + 18..21 in the high half: the first and
// last four of the 16 words at 3c and of those at 3c + 6, which are also offset c + 2's
// first 16. The last word read, 3 * 6 + 15 = 33, is the second group's last word at
// offset +2. With `Range` (pairs only), `outside` gets bit 15 set in some lane if a word
// read lies outside kBoundLow..kBoundHigh.
template <bool Pair, bool Range>
inline void LoadColumns(const int16_t* p, __m256i w[5], __m256i& outside) {
    if (Pair) {
        __m256i a[7];
        for (int k = 0; k < 7; ++k) a[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 3 * k));
        for (int c = 0; c < 5; ++c)
            w[c] = _mm256_castpd_si256(
                _mm256_shuffle_pd(_mm256_castsi256_pd(a[c]), _mm256_castsi256_pd(a[c + 2]), 0xC));
        if (Range) {  // words 0..15, 12..27 and 18..33
            const __m256i bias = _mm256_set1_epi16(-kBoundLow);
            const __m256i a0 = _mm256_add_epi16(a[0], bias), a4 = _mm256_add_epi16(a[4], bias);
            outside = _mm256_or_si256(outside, _mm256_or_si256(_mm256_or_si256(a0, a4), _mm256_add_epi16(a[6], bias)));
        }
    } else {
        for (int c = 0; c < 5; ++c) w[c] = LoadGroup(p + 3 * c);
    }
}

// Asks for the cache line holding word `words` from p (which may lie outside the image).
inline void Fetch(const int16_t* p, ptrdiff_t words) {
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + uintptr_t(words * 2)), _MM_HINT_T0);
}

// |a - b| of the saturated difference: exact in the bounded form, 0..32768 read as
// unsigned in the full form (see the top).
inline __m256i AbsDiff(__m256i a, __m256i b) { return _mm256_abs_epi16(_mm256_subs_epi16(a, b)); }
// Sums and largest values of differences, in the bounded or the full form.
template <bool Bounded>
inline __m256i AddD(__m256i a, __m256i b) {
    return Bounded ? _mm256_adds_epi16(a, b) : _mm256_adds_epu16(a, b);
}
template <bool Bounded>
inline __m256i MaxD(__m256i a, __m256i b) {
    return Bounded ? _mm256_max_epi16(a, b) : _mm256_max_epu16(a, b);
}

// The coarsened sample for the level sum. With the animation constants the offset is +8
// above zero and -8 below, which is 8 with the sign of v (0 for v = 0, where either offset
// gives 0); this holds for every 16-bit v. Without them, (v - 24) >> 5 is ((v + 8) >> 5) - 1
// where neither sum saturates, which the bounded form's samples ensure; the full form
// takes the offset, +8 or -24, by the sign.
template <bool Animation, bool Bounded>
inline __m256i Coarsen(__m256i v) {
    if (Animation) return _mm256_srai_epi16(_mm256_adds_epi16(v, _mm256_sign_epi16(_mm256_set1_epi16(8), v)), 4);
    if (Bounded) {
        const __m256i shifted = _mm256_srai_epi16(_mm256_add_epi16(v, _mm256_set1_epi16(8)), 5);
        return _mm256_add_epi16(shifted, _mm256_srai_epi16(v, 15));
    }
    const __m256i negative = _mm256_srai_epi16(v, 15);
    const __m256i offset = _mm256_add_epi16(_mm256_set1_epi16(8), _mm256_and_si256(negative, _mm256_set1_epi16(-32)));
    return _mm256_srai_epi16(_mm256_adds_epi16(v, offset), 5);
}

// ---- The ring of window rows ---------------------------------------------------------

// Candidates k = ci * 3 + cj for the offset (di, dj) = (ci - 1, cj - 1); k = 4 is the
// centre, never evaluated, and k = 1 takes its D and M from k = 7 one step before.
struct RowSlot {
    __m256i w[5];      // samples at column offsets -2 .. +2
    __m256i q[5];      // the same, coarsened, for the level sum in window order
    __m256i level;     // the sum of the five coarsened samples, for the separable level sum
    __m256i sum3[9];   // per candidate: sum of the row's differences at ring columns 1..3
    __m256i sum2[9];   //   ... at columns 1 and 3
    __m256i max3[9];   // largest of them, columns 1..3
    __m256i max2[9];   //   ... columns 1 and 3
    // Candidates (+1, dj) only (k = 6, 7, 8), with this row as the middle ring row: the
    // three-column sum of the row above plus this row's two-column sum, and the largest
    // of their differences (in place of sum2 and max2, which they are not kept for).
    __m256i head[9];
    __m256i headMax[9];
};

// The sums and largest values of one candidate in one row, from its differences at ring
// columns 1, 2 and 3.
template <bool Bounded>
inline void Aggregate(RowSlot& slot, int k, __m256i d1, __m256i d2, __m256i d3) {
    const __m256i s2 = AddD<Bounded>(d1, d3);
    const __m256i m2 = MaxD<Bounded>(d1, d3);
    slot.sum2[k] = s2;
    slot.sum3[k] = AddD<Bounded>(s2, d2);
    slot.max2[k] = m2;
    slot.max3[k] = MaxD<Bounded>(m2, d2);
}

// The three-column sums and largest values of the candidates (+1, dj), dj = -1, 0, +1, in
// the row that has just been aggregated for them: the bottom ring row of the window's
// centre row, handed to Correction in registers.
struct BottomRow {
    __m256i sum3[3];
    __m256i max3[3];
};

// The same for the candidate (+1, dj), k = 7 + dj, in the row above the entering one: its
// three-column sum and largest value go to the slot (for the row below, whose top ring row
// it is) and to `bottom`; its two-column ones are added to those of the row above it,
// `twoAbove`, when there is one.
template <bool Bounded>
inline void AggregateDown(RowSlot& slot, const RowSlot* twoAbove, int j, __m256i d1, __m256i d2, __m256i d3,
                          BottomRow& bottom) {
    const int k = 6 + j;
    const __m256i s2 = AddD<Bounded>(d1, d3);
    const __m256i m2 = MaxD<Bounded>(d1, d3);
    const __m256i s3 = AddD<Bounded>(s2, d2);
    const __m256i m3 = MaxD<Bounded>(m2, d2);
    slot.sum3[k] = s3;
    slot.max3[k] = m3;
    bottom.sum3[j] = s3;
    bottom.max3[j] = m3;
    if (twoAbove != nullptr) {
        slot.head[k] = AddD<Bounded>(twoAbove->sum3[k], s2);
        slot.headMax[k] = MaxD<Bounded>(twoAbove->max3[k], m2);
    }
}

// Row `row` (the word of the strip's first group) enters the window in `slot`; `above`
// holds the row one field row up, or is null for the first row of a strip (whose
// comparisons upwards are never used), and `twoAbove` the row two field rows up, or is
// null where there is none in the window.
template <bool Animation, bool Bounded, bool InOrder, bool Pair>
inline void EnterRow(const int16_t* row, RowSlot& slot, RowSlot* above, const RowSlot* twoAbove, __m256i& outside,
                     BottomRow& bottom) {
    LoadColumns<Pair, Bounded>(row - 2 * kWords, slot.w, outside);
    const __m256i* w = slot.w;
    if (InOrder) {
        for (int c = 0; c < 5; ++c) slot.q[c] = Coarsen<Animation, Bounded>(w[c]);
    } else {
        // Each term lies in -2048..2047, so the five fit without saturation.
        const __m256i q01 = _mm256_add_epi16(Coarsen<Animation, Bounded>(w[0]), Coarsen<Animation, Bounded>(w[1]));
        const __m256i q23 = _mm256_add_epi16(Coarsen<Animation, Bounded>(w[2]), Coarsen<Animation, Bounded>(w[3]));
        slot.level = _mm256_add_epi16(_mm256_add_epi16(q01, q23), Coarsen<Animation, Bounded>(w[4]));
    }
    // Same row: (0, +1) compares column c with c + 1, (0, -1) with c - 1.
    const __m256i h0 = AbsDiff(w[0], w[1]), h1 = AbsDiff(w[1], w[2]);
    const __m256i h2 = AbsDiff(w[2], w[3]), h3 = AbsDiff(w[3], w[4]);
    Aggregate<Bounded>(slot, 5, h1, h2, h3);
    Aggregate<Bounded>(slot, 3, h0, h1, h2);
    if (above == nullptr) return;
    // Between the row above (u) and this row (w): x(c, e) = |u[c] - w[e]|. The row above
    // compares downwards, (+1, dj): u[c] with w[c + dj]; this row upwards, (-1, dj):
    // w[c] with u[c + dj]; c = 1..3. (-1, 0) is not kept (see RowSlot).
    const __m256i* u = above->w;
    const __m256i x10 = AbsDiff(u[1], w[0]), x21 = AbsDiff(u[2], w[1]), x32 = AbsDiff(u[3], w[2]);
    const __m256i x11 = AbsDiff(u[1], w[1]), x22 = AbsDiff(u[2], w[2]), x33 = AbsDiff(u[3], w[3]);
    const __m256i x12 = AbsDiff(u[1], w[2]), x23 = AbsDiff(u[2], w[3]), x34 = AbsDiff(u[3], w[4]);
    const __m256i x01 = AbsDiff(u[0], w[1]), x43 = AbsDiff(u[4], w[3]);
    AggregateDown<Bounded>(*above, twoAbove, 0, x10, x21, x32, bottom);  // (+1, -1)
    AggregateDown<Bounded>(*above, twoAbove, 1, x11, x22, x33, bottom);  // (+1, 0)
    AggregateDown<Bounded>(*above, twoAbove, 2, x12, x23, x34, bottom);  // (+1, +1)
    Aggregate<Bounded>(slot, 0, x01, x12, x23);    // (-1, -1)
    Aggregate<Bounded>(slot, 2, x21, x32, x43);    // (-1, +1)
}

// 2T - 1. T - 1 = trunc(|L| k + 0.5), k = 0.04 for Y and 0.08 for Cb and Cr, in single
// precision, is found in integers: k is 1/25 or 2/25 to within 2^-25 relative, and |L| k
// (at most 2621.36) lies at least 0.02 from every half (it is a multiple of 0.04), far more
// than the rounding of the float product and sum can move it, so T - 1 = f = floor(x / 25)
// with x = m |L| + 12, m = 1 for Y and 2 for chroma. u = (|L| + 12) * 26215 >> 16 (Y) or
// (|L| + 6) * 52429 >> 16 (chroma) is floor(2x / 5) (for Y from |L| = 21835 on at times
// one more); floor(u / 5) = u * 52429 >> 18 is then 2f or 2f + 1, and with its lowest bit
// set it is 2T - 1. Checked against the float form for every |L| from 0 to 32768: |L|
// comes from a wrapping absolute value, 32768 for L = -32768, where the saturating one
// gives 32767, and both give the same T.
inline __m256i ThresholdLimit(__m256i level) {
    const __m256i absLevel = _mm256_abs_epi16(level);
    const __m256i offset = _mm256_setr_epi16(12, 6, 6, 12, 12, 6, 6, 12, 12, 6, 6, 12, 12, 6, 6, 12);
    const __m256i factor = _mm256_setr_epi16(26215, int16_t(52429), int16_t(52429), 26215, 26215, int16_t(52429),
                                             int16_t(52429), 26215, 26215, int16_t(52429), int16_t(52429), 26215,
                                             26215, int16_t(52429), int16_t(52429), 26215);
    const __m256i u = _mm256_mulhi_epu16(_mm256_add_epi16(absLevel, offset), factor);
    return _mm256_or_si256(_mm256_srli_epi16(_mm256_mulhi_epu16(u, _mm256_set1_epi16(int16_t(52429))), 2),
                           _mm256_set1_epi16(1));
}

// max(2M, D) of candidate k, whose rows are window rows 1..3 in r[1..3].
template <bool Bounded>
inline __m256i Score(const RowSlot* const r[5], int k) {
    const __m256i total = AddD<Bounded>(AddD<Bounded>(r[1]->sum3[k], r[2]->sum2[k]), r[3]->sum3[k]);
    const __m256i largest = MaxD<Bounded>(MaxD<Bounded>(r[1]->max3[k], r[2]->max2[k]), r[3]->max3[k]);
    return MaxD<Bounded>(AddD<Bounded>(largest, largest), total);
}

// The same for a candidate (+1, dj), from the middle row's head sums and the bottom row's
// sum and largest value.
template <bool Bounded>
inline __m256i ScoreDown(const RowSlot& middle, int k, __m256i bottomSum, __m256i bottomMax) {
    const __m256i total = AddD<Bounded>(middle.head[k], bottomSum);
    const __m256i largest = MaxD<Bounded>(middle.headMax[k], bottomMax);
    return MaxD<Bounded>(AddD<Bounded>(largest, largest), total);
}

// The reciprocal estimates for the mean, looked up by the low three bits of a 32-bit lane.
// The candidate masks (0 or -1) are added up, so those bits hold -c modulo 8 for c masks
// set. With masks of the rejected candidates (c = 8 - a for a accepted, n = 9 - c samples
// in the mean) entry j serves n = j + 1 for j = 1..7; with masks of the accepted ones
// (n = 1 + c) entry j serves n = 9 - j. In both, entry 0 serves n = 9 and also n = 1,
// where no candidate is accepted and Σ is 0, so that Σ times any finite reciprocal is 0,
// as it is times the reciprocal of 1. The entries are the estimates of the exact counts
// (the instruction's own, not constants).
inline __m256 ReciprocalsByRejected() {
    return _mm256_rcp_ps(_mm256_setr_ps(9.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f));
}
inline __m256 ReciprocalsByAccepted() {
    return _mm256_rcp_ps(_mm256_setr_ps(9.0f, 8.0f, 7.0f, 6.0f, 5.0f, 4.0f, 3.0f, 2.0f));
}

// The corrections of the window's centre row, window rows 0..4 in r[0..4]; `level` is the
// level sum when it is taken separably, `bottom` the bottom ring row of the candidates
// (+1, dj), and `reciprocals` ReciprocalsByRejected() in the bounded form and
// ReciprocalsByAccepted() in the full form. `vertical` holds the score of (-1, 0) on entry
// and that of (+1, 0) on return.
template <bool Bounded, bool InOrder>
inline __m256i Correction(const RowSlot* const r[5], __m256i level, const BottomRow& bottom, __m256 reciprocals,
                          __m256i& vertical) {
    if (InOrder) {
        // Level sum in window order, with saturation.
        level = _mm256_setzero_si256();
        for (int i = 0; i < 5; ++i)
            for (int c = 0; c < 5; ++c) level = _mm256_adds_epi16(level, r[i]->q[c]);
    }

    // 2T - 1 (T at most 2622).
    const __m256i limit = ThresholdLimit(level);

    // Candidates in row-major order; the centre is counted in the mean's n. A candidate
    // is rejected when max(2M, D) > 2T - 1. In the bounded form the mask of the rejected
    // ones is taken (a signed comparison); in the full form that of the accepted ones,
    // max(2M, D) - (2T - 1) with unsigned saturation being 0. In the full form Σ starts at
    // the first candidate's term (0 plus a term with saturation is the term).
    const __m256i centre = r[2]->w[2];
    const __m256i zero = _mm256_setzero_si256();
    __m256i sum = zero;
    __m256i masks = zero;
#pragma GCC unroll 9
    for (int k = 0; k < 9; ++k) {
        if (k == 4) continue;
        const int ci = k / 3, cj = k % 3;
        __m256i score;
        if (k == 1) {
            score = vertical;
        } else if (k >= 6) {
            score = ScoreDown<Bounded>(*r[2], k, bottom.sum3[k - 6], bottom.max3[k - 6]);
            if (k == 7) vertical = score;
        } else {
            score = Score<Bounded>(r, k);
        }
        __m256i mask;
        if (Bounded) {
            // The difference s - c of the candidate's sample s and the centre's c is exact
            // (both in -16384..16383), so Σ + (s - c) with saturation is Σ - (c - s) with
            // saturation, and c - s takes s straight from the slot.
            mask = _mm256_cmpgt_epi16(score, limit);
            const __m256i negated = _mm256_andnot_si256(mask, _mm256_sub_epi16(centre, r[ci + 1]->w[cj + 1]));
            sum = _mm256_subs_epi16(sum, negated);
        } else {
            mask = _mm256_cmpeq_epi16(_mm256_subs_epu16(score, limit), zero);
            const __m256i term = _mm256_and_si256(_mm256_subs_epi16(r[ci + 1]->w[cj + 1], centre), mask);
            sum = k == 0 ? term : _mm256_adds_epi16(sum, term);
        }
        masks = k == 0 ? mask : _mm256_add_epi16(masks, mask);
    }

    // Σ times the approximate reciprocal of n, plus one half, cut toward zero. Each 32-bit
    // lane of the interleaved masks and Σ holds Σ in its high half (taken with the sign)
    // and the masks' sum in its low half (which picks the reciprocal).
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256i lo = _mm256_unpacklo_epi16(masks, sum), hi = _mm256_unpackhi_epi16(masks, sum);
    const __m256 sumLo = _mm256_cvtepi32_ps(_mm256_srai_epi32(lo, 16));
    const __m256 sumHi = _mm256_cvtepi32_ps(_mm256_srai_epi32(hi, 16));
    const __m256 dLo = _mm256_add_ps(_mm256_mul_ps(sumLo, _mm256_permutevar8x32_ps(reciprocals, lo)), half);
    const __m256 dHi = _mm256_add_ps(_mm256_mul_ps(sumHi, _mm256_permutevar8x32_ps(reciprocals, hi)), half);
    return _mm256_packs_epi32(_mm256_cvttps_epi32(dLo), _mm256_cvttps_epi32(dHi));
}

// Adds the corrections to the group's own four pixels (at words in, out) and, for a
// pair, to the next group's: the odd pixels' chroma takes the lane of the pixel on the
// left. Lanes v0..v7 of a group go to its words as v0 v1 v2 v3 v1 v2 v4 v5 v6 v7 v5 v6.
template <bool Pair>
inline void WriteGroups(const int16_t* in, int16_t* out, __m256i delta) {
    // Low half: the first group's words 0..7; high half: the second group's words 4..11.
    const __m256i a = _mm256_shuffle_epi8(
        delta, _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 2, 3, 4, 5, 8, 9, 10, 11,  //
                                2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13));
    // The first group's words 8..11 in the low quarter, the second group's 0..3 in the third.
    const __m256i b = _mm256_shuffle_epi8(
        delta, _mm256_setr_epi8(12, 13, 14, 15, 10, 11, 12, 13, 12, 13, 14, 15, 10, 11, 12, 13,  //
                                0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7));
    if (Pair) {
        // Words 0..15 of the pair, then 16..23.
        const __m256i head = _mm256_blend_epi32(a, _mm256_permute4x64_epi64(b, _MM_SHUFFLE(2, 0, 1, 0)), 0xF0);
        const __m256i own = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        const __m128i ownTail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_adds_epi16(own, head));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                         _mm_adds_epi16(ownTail, _mm256_extracti128_si256(a, 1)));
    } else {
        const __m128i own0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i own1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_adds_epi16(own0, _mm256_castsi256_si128(a)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8), _mm_adds_epi16(own1, _mm256_castsi256_si128(b)));
    }
}

// The last source word the next strip reads of a row, from the word of this strip's first group.
constexpr ptrdiff_t kNextLastWord = 2 * kGroupWords - 2 * kWords + 33;

// One strip (the groups at word offset `column` of every row, two of them for a pair)
// down the rows first, first + step, ... < end; all of them are filtered rows. In the
// bounded form (pairs only) it returns false, its output to be overwritten, if a row read
// holds a sample outside kBoundLow..kBoundHigh; else it returns true. On the way it asks
// for the source and output lines that the next strip to the right, 24 words on, adds to
// this one's, for the rows of both fields when step is 2, so that they are in the
// first-level cache when it runs.
template <bool Animation, bool Bounded, bool InOrder, bool Pair>
bool FilterStrip(const int16_t* source, int16_t* dest, ptrdiff_t pitchWords, int32_t first, int32_t end,
                 int32_t step, ptrdiff_t column) {
    static_assert(!(Bounded && InOrder), "the bounded form takes the separable level sum");
    static_assert(!(Animation && !Bounded && !InOrder), "the separable level sum needs bounded samples");
    const ptrdiff_t rowStep = ptrdiff_t(step) * pitchWords;
    RowSlot ring[5];
    BottomRow bottom;
    const __m256 reciprocals = Bounded ? ReciprocalsByRejected() : ReciprocalsByAccepted();
    __m256i outside = _mm256_setzero_si256();
    const __m256i signs = _mm256_set1_epi16(int16_t(0x8000));
    const int16_t* enter = source + ptrdiff_t(first) * pitchWords + column - 2 * rowStep;
    // Window rows 0..3 of the first output row.
    for (int i = 0; i < 4; ++i, enter += rowStep) {
        Fetch(enter, kNextLastWord);
        if (step == 2) Fetch(enter + pitchWords, kNextLastWord);
        EnterRow<Animation, Bounded, InOrder, Pair>(enter, ring[i], i == 0 ? nullptr : &ring[i - 1],
                                                    i < 2 ? nullptr : &ring[i - 2], outside, bottom);
    }
    // The separable level sum of window rows 0..3 (wrapping adds, see the top), and the
    // score of (-1, 0) for the first output row: that of (+1, 0) over window rows 0..2.
    __m256i level = _mm256_setzero_si256();
    if (!InOrder)
        level = _mm256_add_epi16(_mm256_add_epi16(ring[0].level, ring[1].level),
                                 _mm256_add_epi16(ring[2].level, ring[3].level));
    __m256i vertical = ScoreDown<Bounded>(ring[1], 7, ring[2].sum3[7], ring[2].max3[7]);
    // The slots of window rows 0..3 before a row enters, and the free one it enters in;
    // they turn by one slot a row.
    RowSlot* slots[5] = {&ring[0], &ring[1], &ring[2], &ring[3], &ring[4]};
    for (int32_t y = first; y < end; y += step, enter += rowStep) {
        EnterRow<Animation, Bounded, InOrder, Pair>(enter, *slots[4], slots[3], slots[2], outside, bottom);
        const ptrdiff_t at = ptrdiff_t(y) * pitchWords + column;
        Fetch(enter, kNextLastWord);
        Fetch(dest + at, 4 * kGroupWords - 1);  // the next strip's last output word
        if (step == 2) {
            Fetch(enter + pitchWords, kNextLastWord);
            Fetch(dest + at + pitchWords, 4 * kGroupWords - 1);
        }
        if (!InOrder) level = _mm256_add_epi16(level, slots[4]->level);
        const RowSlot* const window[5] = {slots[0], slots[1], slots[2], slots[3], slots[4]};
        const __m256i delta = Correction<Bounded, InOrder>(window, level, bottom, reciprocals, vertical);
        WriteGroups<Pair>(source + at, dest + at, delta);
        if (!InOrder) level = _mm256_sub_epi16(level, slots[0]->level);
        RowSlot* const leaving = slots[0];
        for (int i = 0; i < 4; ++i) slots[i] = slots[i + 1];
        slots[4] = leaving;
    }
    return !(Bounded && !_mm256_testz_si256(outside, signs));  // else the full form takes over
}

// One strip in the bounded form where its samples allow it, else in the full form (whose
// level sum is taken in window order with the animation constants).
template <bool Animation, bool Pair>
void FilterStripAnyRange(const int16_t* source, int16_t* dest, ptrdiff_t pitchWords, int32_t first, int32_t end,
                         int32_t step, ptrdiff_t column) {
    if (Pair && FilterStrip<Animation, true, false, true>(source, dest, pitchWords, first, end, step, column)) return;
    // The last group alone (a row's only strip of one group) takes the full form at once.
    FilterStrip<Animation, false, Animation, Pair>(source, dest, pitchWords, first, end, step, column);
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

    const int32_t blockRows = kBlockRows * F;
    for (int32_t blockStart = lo; blockStart < hi; blockStart += blockRows) {
        const int32_t blockEnd = hi - blockStart > blockRows ? blockStart + blockRows : hi;
        for (int32_t g = 0; g < groups; g += 2) {
            const ptrdiff_t column = ptrdiff_t(2 + 4 * g) * kWords;
            for (int32_t start = blockStart; start < blockStart + F && start < blockEnd; ++start) {
                if (g + 1 < groups)
                    FilterStripAnyRange<Animation, true>(source, dest, pitchWords, start, blockEnd, F, column);
                else
                    FilterStripAnyRange<Animation, false>(source, dest, pitchWords, start, blockEnd, F, column);
            }
        }
    }
}

}  // namespace

// Any nonzero animation flag selects the animation constants (the driver passes 0 or 1).
// The window lives in the strip's ring of rows; the 400-byte scratch is not needed.
KERNEL_ENTRY
void MpegNoiseFilterAvx2(const int16_t* source, int16_t* dest, ptrdiff_t pitch, int32_t width, int32_t height,
                         int32_t fieldCount, uint8_t animation, int32_t firstRow, int32_t endRow, void* scratch) {
    (void)scratch;
    if (animation != 0)
        FilterRows<true>(source, dest, pitch, width, height, fieldCount, firstRow, endRow);
    else
        FilterRows<false>(source, dest, pitch, width, height, fieldCount, firstRow, endRow);
}
