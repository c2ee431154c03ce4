// MPEG noise filter, vector form: the eight samples of a group in the eight 16-bit lanes.
//
// The work is organised by strips, as in the AVX2 kernel but one group to a vector: one
// group is taken down the rows of a block of the share, one field at a time, and what a
// window row contributes is computed once, when that row enters the window, and kept in a
// ring of five row slots:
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
// Differences and their sums. A difference is min(|a - b|, 32767), the absolute value of
// the saturating difference, for any samples: max(a, b) - min(a, b) with saturation. Its
// saturating sums are min(32767, exact sum) whatever the order or grouping (a saturating
// sum of terms >= 0 never falls once it has reached 32767), so the row-wise sums give the
// row-major loop's D. T is at most 2622, so 2T is at most 5244 and M < T and D < 2T
// together are max(2M, D) < 2T, with 2M saturating (min(32767, 2M) < 2T exactly when
// M < T). The candidate sum Σ, of signed terms, is accumulated in row-major order.
//
// The level sum L adds 25 signed coarsened samples with saturation, in window order. When
// no partial sum of that order can leave -32768..32767, every saturating add is exact and
// L is the exact sum, which any order gives, wrapping adds as well. That holds when every
// coarsened sample lies in -1310..1310 (25 * 1310 = 32750):
// - without the animation constants q(v) lies in -1024..1023 for every 16-bit v, so the
//   level sum is always taken separably;
// - with them q(v) lies in -1024..1024 for v in -16384..16383. A strip is taken separably
//   while every sample it reads lies in that range (checked as each row enters); at the
//   first row with a sample outside it stops, and the strip is filtered again from its
//   start with the coarsened samples of each window row kept and added in window order
//   with saturation, which rewrites every one of the strip's output words.
// The separable sum keeps one sum of five coarsened samples per window row and L as a
// running sum over the window: the entering row's sum is added and the leaving row's
// subtracted, with wrapping adds.
//
// The threshold is found in integers, as the AVX2 kernel does (see ThresholdLimit there);
// only the mean uses single precision, four lanes at a time.
//
// Gives the same bits as MpegNoiseFilterScalar.
#include <emmintrin.h>

#include "prefilter/prefilter_kernels.h"
#include "prefilter/prefilter_internal.h"

using namespace prefilter_internal;

namespace {

// Field rows of a block (kBlockRows * F rows): a strip of a block keeps its source and
// output lines in the first-level cache until the next strip, which shares some of them,
// and re-enters four window rows.
constexpr int32_t kBlockRows = 64;
constexpr int kGroupWords = 4 * kWordsPerPixel;

// Samples in kBoundLow..kBoundHigh keep the separable level sum with the animation
// constants: 32768 values, so that v - kBoundLow, wrapping, has bit 15 set exactly for
// the values outside.
constexpr int16_t kBoundLow = -16384;

inline __m128i Load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The five column offsets of a row, from `p`, the word of offset -2 of the group (the
// group itself at word 6): offset c takes words 3c + 0..3 and 3c + 6..9, the low four of
// the eight words at 3c and at 3c + 6, which are also offset c + 2's first eight. The last
// word read is 23, the group's last word at offset +2. With `Range`, `outside` gets bit 15
// set in some lane if a word read lies outside kBoundLow..kBoundLow + 32767.
template <bool Range>
inline void LoadColumns(const int16_t* p, __m128i w[5], __m128i& outside) {
    __m128i a[7];
    for (int k = 0; k < 6; ++k) a[k] = Load(p + 3 * k);
    a[6] = _mm_srli_si128(Load(p + 16), 4);  // words 18..23, nothing past them
    for (int c = 0; c < 5; ++c) w[c] = _mm_unpacklo_epi64(a[c], a[c + 2]);
    if (Range) {  // words 0..7, 6..13, 12..19 and 18..23
        const __m128i bias = _mm_set1_epi16(int16_t(-kBoundLow));
        const __m128i a0 = _mm_add_epi16(a[0], bias), a2 = _mm_add_epi16(a[2], bias);
        const __m128i a4 = _mm_add_epi16(a[4], bias), a6 = _mm_add_epi16(a[6], bias);
        outside = _mm_or_si128(outside, _mm_or_si128(_mm_or_si128(a0, a2), _mm_or_si128(a4, a6)));
    }
}

// Asks for the cache line holding word `words` from p (which may lie outside the image).
inline void Fetch(const int16_t* p, ptrdiff_t words) {
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + uintptr_t(words * 2)), _MM_HINT_T0);
}

// The coarsened sample for the level sum: offset +8 for v >= 0; -8 (animation) or -24
// below zero; then the arithmetic shift.
template <bool Animation>
inline __m128i Coarsen(__m128i v) {
    const __m128i negative = _mm_srai_epi16(v, 15);
    const __m128i offset =
        _mm_add_epi16(_mm_set1_epi16(8), _mm_and_si128(negative, _mm_set1_epi16(Animation ? -16 : -32)));
    return _mm_srai_epi16(_mm_adds_epi16(v, offset), Animation ? 4 : 5);
}

// Single-precision value of each 16-bit lane, low and high four lanes.
inline __m128 FloatLo(__m128i v) { return _mm_cvtepi32_ps(WidenLo(v)); }
inline __m128 FloatHi(__m128i v) { return _mm_cvtepi32_ps(WidenHi(v)); }

// ---- The ring of window rows ---------------------------------------------------------

// Candidates k = ci * 3 + cj for the offset (di, dj) = (ci - 1, cj - 1); k = 4 is the
// centre, never evaluated, and k = 1 takes its D and M from k = 7 one step before.
struct RowSlot {
    __m128i w[5];     // samples at column offsets -2 .. +2
    __m128i q[5];     // the same, coarsened, for the level sum in window order
    __m128i level;    // the sum of the five coarsened samples, for the separable level sum
    __m128i sum3[9];  // per candidate: sum of the row's differences at ring columns 1..3
    __m128i sum2[9];  //   ... at columns 1 and 3
    __m128i max3[9];  // largest of them, columns 1..3
    __m128i max2[9];  //   ... columns 1 and 3
};

// The sums and largest values of one candidate in one row, from its differences at ring
// columns 1, 2 and 3.
inline void Aggregate(RowSlot& slot, int k, __m128i d1, __m128i d2, __m128i d3) {
    const __m128i s2 = _mm_adds_epi16(d1, d3);
    const __m128i m2 = _mm_max_epi16(d1, d3);
    slot.sum2[k] = s2;
    slot.sum3[k] = _mm_adds_epi16(s2, d2);
    slot.max2[k] = m2;
    slot.max3[k] = _mm_max_epi16(m2, d2);
}

// Row `row` (the word of the group) enters the window in `slot`; `above` holds the row
// one field row up, or is null for the first row of a strip (whose comparisons upwards
// are never used).
template <bool Animation, bool InOrder>
inline void EnterRow(const int16_t* row, RowSlot& slot, RowSlot* above, __m128i& outside) {
    LoadColumns<Animation && !InOrder>(row - 2 * kWordsPerPixel, slot.w, outside);
    const __m128i* w = slot.w;
    if (InOrder) {
        for (int c = 0; c < 5; ++c) slot.q[c] = Coarsen<Animation>(w[c]);
    } else {
        // Each term lies in -2048..2048, so the five fit without saturation.
        const __m128i q01 = _mm_add_epi16(Coarsen<Animation>(w[0]), Coarsen<Animation>(w[1]));
        const __m128i q23 = _mm_add_epi16(Coarsen<Animation>(w[2]), Coarsen<Animation>(w[3]));
        slot.level = _mm_add_epi16(_mm_add_epi16(q01, q23), Coarsen<Animation>(w[4]));
    }
    // Same row: (0, +1) compares column c with c + 1, (0, -1) with c - 1.
    const __m128i h0 = AbsDiffS16(w[0], w[1]), h1 = AbsDiffS16(w[1], w[2]);
    const __m128i h2 = AbsDiffS16(w[2], w[3]), h3 = AbsDiffS16(w[3], w[4]);
    Aggregate(slot, 5, h1, h2, h3);
    Aggregate(slot, 3, h0, h1, h2);
    if (above == nullptr) return;
    // Between the row above (u) and this row (w): x(c, e) = |u[c] - w[e]|. The row above
    // compares downwards, (+1, dj): u[c] with w[c + dj]; this row upwards, (-1, dj):
    // w[c] with u[c + dj]; c = 1..3. (-1, 0) is not kept (see RowSlot).
    const __m128i* u = above->w;
    const __m128i x10 = AbsDiffS16(u[1], w[0]), x21 = AbsDiffS16(u[2], w[1]), x32 = AbsDiffS16(u[3], w[2]);
    const __m128i x11 = AbsDiffS16(u[1], w[1]), x22 = AbsDiffS16(u[2], w[2]), x33 = AbsDiffS16(u[3], w[3]);
    const __m128i x12 = AbsDiffS16(u[1], w[2]), x23 = AbsDiffS16(u[2], w[3]), x34 = AbsDiffS16(u[3], w[4]);
    const __m128i x01 = AbsDiffS16(u[0], w[1]), x43 = AbsDiffS16(u[4], w[3]);
    Aggregate(*above, 6, x10, x21, x32);  // (+1, -1)
    Aggregate(*above, 7, x11, x22, x33);  // (+1, 0)
    Aggregate(*above, 8, x12, x23, x34);  // (+1, +1)
    Aggregate(slot, 0, x01, x12, x23);    // (-1, -1)
    Aggregate(slot, 2, x21, x32, x43);    // (-1, +1)
}

// 2T - 1, in integers (the AVX2 kernel's ThresholdLimit, which was checked against the
// single-precision formula for every |L|): u = (|L| + 12) * 26215 >> 16 for Y and
// (|L| + 6) * 52429 >> 16 for chroma, then u * 52429 >> 18 with its lowest bit set. |L|
// is the wrapping absolute value, 32768 for L = -32768, which gives the same T as 32767.
inline __m128i ThresholdLimit(__m128i level) {
    const __m128i absLevel = _mm_max_epi16(level, _mm_sub_epi16(_mm_setzero_si128(), level));
    const __m128i offset = _mm_setr_epi16(12, 6, 6, 12, 12, 6, 6, 12);
    const __m128i factor =
        _mm_setr_epi16(26215, int16_t(52429), int16_t(52429), 26215, 26215, int16_t(52429), int16_t(52429), 26215);
    const __m128i u = _mm_mulhi_epu16(_mm_add_epi16(absLevel, offset), factor);
    return _mm_or_si128(_mm_srli_epi16(_mm_mulhi_epu16(u, _mm_set1_epi16(int16_t(52429))), 2), _mm_set1_epi16(1));
}

// max(2M, D) of candidate k, whose rows are window rows 1..3 in r[1..3].
inline __m128i Score(const RowSlot* const r[5], int k) {
    const __m128i total = _mm_adds_epi16(_mm_adds_epi16(r[1]->sum3[k], r[2]->sum2[k]), r[3]->sum3[k]);
    const __m128i largest = _mm_max_epi16(_mm_max_epi16(r[1]->max3[k], r[2]->max2[k]), r[3]->max3[k]);
    return _mm_max_epi16(_mm_adds_epi16(largest, largest), total);
}

// The corrections of the window's centre row, window rows 0..4 in r[0..4]; `level` is the
// level sum when it is taken separably. `vertical` holds the score of (-1, 0) on entry and
// that of (+1, 0) on return.
template <bool InOrder>
inline __m128i Correction(const RowSlot* const r[5], __m128i level, __m128i& vertical) {
    if (InOrder) {
        // Level sum in window order, with saturation.
        level = _mm_setzero_si128();
        for (int i = 0; i < 5; ++i)
            for (int c = 0; c < 5; ++c) level = _mm_adds_epi16(level, r[i]->q[c]);
    }

    // 2T - 1 (T at most 2622), and 2T.
    const __m128i limit1 = _mm_add_epi16(ThresholdLimit(level), _mm_set1_epi16(1));

    // Candidates in row-major order; the centre always passes and adds 0 to the sum, so it
    // is counted in the start value of n and not evaluated.
    const __m128i centre = r[2]->w[2];
    __m128i sum = _mm_setzero_si128();
    __m128i count = _mm_set1_epi16(1);
    for (int k = 0; k < 9; ++k) {
        if (k == 4) continue;
        const int ci = k / 3, cj = k % 3;
        __m128i score;
        if (k == 1) {
            score = vertical;
        } else {
            score = Score(r, k);
            if (k == 7) vertical = score;
        }
        const __m128i accepted = _mm_cmpgt_epi16(limit1, score);
        const __m128i diff = _mm_subs_epi16(r[ci + 1]->w[cj + 1], centre);
        sum = _mm_adds_epi16(sum, _mm_and_si128(diff, accepted));
        count = _mm_sub_epi16(count, accepted);
    }

    // Σ times the approximate reciprocal of n, plus one half, cut toward zero.
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 dLo = _mm_add_ps(_mm_mul_ps(FloatLo(sum), _mm_rcp_ps(FloatLo(count))), half);
    const __m128 dHi = _mm_add_ps(_mm_mul_ps(FloatHi(sum), _mm_rcp_ps(FloatHi(count))), half);
    return _mm_packs_epi32(_mm_cvttps_epi32(dLo), _mm_cvttps_epi32(dHi));
}

// Every sample of the group's four pixels gets its lane's correction; the odd pixels'
// chroma that of the pixel on the left.
inline void WriteGroup(const int16_t* in, int16_t* out, __m128i delta) {
    __m128i first, second;
    SpreadGroup(delta, &first, &second);
    const __m128i own0 = Load(in);
    const __m128i own1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 8));
    StoreGroup(out, _mm_adds_epi16(own0, first), _mm_adds_epi16(own1, second));
}

// The last source word the next strip reads of a row, from the word of this strip's group.
constexpr ptrdiff_t kNextLastWord = kGroupWords - 2 * kWordsPerPixel + 23;

// One strip (the group at word offset `column` of every row) down the rows first,
// first + step, ... < end; all of them are filtered rows. With the animation constants and
// the separable level sum it stops and returns false as soon as a row read holds a sample
// outside kBoundLow..kBoundLow + 32767, some of the strip's output written; else it
// returns true. On the way it asks for the source and output lines that the next strip to
// the right, 12 words on, adds to this one's, for the rows of both fields when step is 2.
template <bool Animation, bool InOrder>
bool FilterStrip(const int16_t* source, int16_t* dest, ptrdiff_t pitchWords, int32_t first, int32_t end,
                 int32_t step, ptrdiff_t column) {
    constexpr bool kRange = Animation && !InOrder;
    const ptrdiff_t rowStep = ptrdiff_t(step) * pitchWords;
    RowSlot ring[5];
    __m128i outside = _mm_setzero_si128();
    const int16_t* enter = source + ptrdiff_t(first) * pitchWords + column - 2 * rowStep;
    // Window rows 0..3 of the first output row.
    for (int i = 0; i < 4; ++i, enter += rowStep) {
        Fetch(enter, kNextLastWord);
        if (step == 2) Fetch(enter + pitchWords, kNextLastWord);
        EnterRow<Animation, InOrder>(enter, ring[i], i == 0 ? nullptr : &ring[i - 1], outside);
    }
    // The separable level sum of window rows 0..3 (wrapping adds, see the top), and the
    // score of (-1, 0) for the first output row: that of (+1, 0) over window rows 0..2.
    __m128i level = _mm_setzero_si128();
    if (!InOrder)
        level = _mm_add_epi16(_mm_add_epi16(ring[0].level, ring[1].level), _mm_add_epi16(ring[2].level, ring[3].level));
    __m128i vertical;
    {
        const RowSlot* const up[5] = {nullptr, &ring[0], &ring[1], &ring[2], nullptr};
        vertical = Score(up, 7);
    }
    int oldest = 0;  // slot of window row 0
    for (int32_t y = first; y < end; y += step, enter += rowStep) {
        const int newest = oldest == 0 ? 4 : oldest - 1;
        const int above = newest == 0 ? 4 : newest - 1;
        EnterRow<Animation, InOrder>(enter, ring[newest], &ring[above], outside);
        if (kRange && (_mm_movemask_epi8(outside) & 0xAAAA) != 0) return false;  // window order takes over
        const ptrdiff_t at = ptrdiff_t(y) * pitchWords + column;
        Fetch(enter, kNextLastWord);
        Fetch(dest + at, 2 * kGroupWords - 1);  // the next strip's last output word
        if (step == 2) {
            Fetch(enter + pitchWords, kNextLastWord);
            Fetch(dest + at + pitchWords, 2 * kGroupWords - 1);
        }
        if (!InOrder) level = _mm_add_epi16(level, ring[newest].level);
        const RowSlot* window[5];
        for (int i = 0, s = oldest; i < 5; ++i, s = s == 4 ? 0 : s + 1) window[i] = &ring[s];
        WriteGroup(source + at, dest + at, Correction<InOrder>(window, level, vertical));
        if (!InOrder) level = _mm_sub_epi16(level, ring[oldest].level);
        oldest = oldest == 4 ? 0 : oldest + 1;
    }
    return true;
}

template <bool Animation>
void FilterRows(const int16_t* source, int16_t* dest, ptrdiff_t pitch, int32_t w, int32_t h, int32_t F,
                int32_t firstRow, int32_t endRow) {
    const ptrdiff_t pitchWords = pitch * kWordsPerPixel;
    const int32_t groups = GroupCount(w);

    // Rows outside 2F .. h - 2F are copied, and so are the pixels no group covers.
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
    int32_t lo = firstRow, hi = endRow;
    if (int64_t(lo) < 2 * int64_t(F)) lo = 2 * F;
    if (int64_t(hi) > int64_t(h) - 2 * int64_t(F)) hi = h - 2 * F;
    if (groups == 0 || lo >= hi) return;

    const int32_t blockRows = kBlockRows * F;
    for (int32_t blockStart = lo; blockStart < hi; blockStart += blockRows) {
        const int32_t blockEnd = hi - blockStart > blockRows ? blockStart + blockRows : hi;
        for (int32_t g = 0; g < groups; ++g) {
            const ptrdiff_t column = ptrdiff_t(2 + 4 * g) * kWordsPerPixel;
            for (int32_t start = blockStart; start < blockStart + F && start < blockEnd; ++start) {
                if (FilterStrip<Animation, false>(source, dest, pitchWords, start, blockEnd, F, column)) continue;
                FilterStrip<Animation, true>(source, dest, pitchWords, start, blockEnd, F, column);
            }
        }
    }
}

}  // namespace

// The driver passes the animation flag as 0 or 1 (1 only for a checkbox value of exactly
// 1); any nonzero flag selects the animation constants. The window lives in the strip's
// ring of rows; the 400-byte scratch is not needed.
KERNEL_ENTRY
void MpegNoiseFilterSse3(const int16_t* source, int16_t* dest, ptrdiff_t pitch, int32_t width, int32_t height,
                         int32_t fieldCount, uint8_t animation, int32_t firstRow, int32_t endRow, void* scratch) {
    (void)scratch;
    if (animation != 0)
        FilterRows<true>(source, dest, pitch, width, height, fieldCount, firstRow, endRow);
    else
        FilterRows<false>(source, dest, pitch, width, height, fieldCount, firstRow, endRow);
}
