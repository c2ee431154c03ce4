// MPEG noise filter with AVX-512: four sample groups per vector, group g + j in 128-bit
// lane j, each lane laid out as the eight lanes of the SSE3 kernel. Every operation below
// works within the 128-bit lanes, so the groups never mix (the loads and the write-back
// excepted, which move whole groups).
//
// The work is that of the AVX2 kernel (mpeg_noise_filter_avx2.cpp, whose top comment
// gives the reasons in full), four groups to a strip instead of two:
// - A strip (four groups, or the one to three left at the end of a row) is taken down the
//   rows of a block of the share, one field at a time; what a window row contributes (its
//   samples at the five column offsets, its coarsened samples or their sum, the absolute
//   differences of the patch comparisons, each shared by a candidate and its opposite, and
//   per candidate their sums and largest values over the row's ring columns) is computed
//   once, when the row enters the window, and kept in a ring of five row slots.
// - Each strip is first taken in the bounded form, which holds while every sample it
//   reads lies in -16384..16383 (no difference and no level sum can then saturate, and
//   the level sum is a running sum of row sums); at the first row with a sample outside it
//   stops, and the strip is filtered again from its start in the full form, which holds
//   for any samples and writes every one of the strip's output words anew.
// - The threshold is found in integers, a candidate is accepted when max(2M, D) < 2T, and
//   the mean is Σ times the approximate reciprocal of n plus one half, cut toward zero.
// What is new at this width:
// - A row of a strip is read with two masked loads (the 58 words from offset -2 of the
//   first group to offset +2 of the fourth, fewer for a shorter strip; nothing past them),
//   and each column offset is one word permutation of the two. So every strip, the short
//   last one included, takes the bounded form first.
// - Acceptance is a mask: the accepted candidates' differences are added and counted under
//   it.
// - The reciprocal is the SSE estimate (rcpps), taken 256 bits at a time
//   (platform/reciprocal_avx512.h): rcp14, the only 512-bit estimate, gives other bits.
// - The write-back is two word permutations of the corrections into the order of the
//   groups' twelve words each, added to the source words and stored under a mask.
//
// Gives the same bits as MpegNoiseFilterAvx2, MpegNoiseFilterSse3 and MpegNoiseFilterScalar.
#include "platform/avx512_intrinsics.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/kernel_entry.h"
#include "platform/reciprocal_avx512.h"
#include "prefilter/prefilter_kernels.h"

namespace {

constexpr int kWords = 3;        // words per pixel
constexpr int kGroupWords = 12;  // words per group of four pixels
constexpr int kStripGroups = 4;
constexpr int kStripWords = kStripGroups * kGroupWords;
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

inline __attribute__((always_inline)) __mmask32 LowWords(int n) {
    return n <= 0 ? __mmask32(0) : n >= 32 ? __mmask32(0xFFFFFFFFu) : __mmask32((1u << n) - 1);
}

// A 32-word index vector from a function of the word.
template <class F>
inline __m512i WordIndex(F f) {
    alignas(64) int16_t words[32];
    for (int w = 0; w < 32; ++w) words[w] = int16_t(f(w));
    return _mm512_load_si512(words);
}

// The shape of a strip of `groups` groups (1 to 4): the masks of the words it reads of a
// row (from p, the word of offset -2 of its first group: 12 groups + 10 words) and of the
// words it writes (from its first group: 12 groups), and the word permutations of the
// column offsets and of the write-back.
struct Strip {
    int groups;
    __mmask32 readLow, readHigh, writeLow, writeHigh;
    __m512i column[5];  // offset c: in lane j, words 12 j + 3 c + 0..3 and 12 j + 3 c + 6..9
    __m512i spreadLow, spreadHigh;  // output word o of the strip takes lane 8 (o / 12) + kSpread[o % 12]
    explicit Strip(int g) : groups(g) {
        const int read = kGroupWords * g + 10, write = kGroupWords * g;
        readLow = LowWords(read);
        readHigh = LowWords(read - 32);
        writeLow = LowWords(write);
        writeHigh = LowWords(write - 32);
        static constexpr int kPart[8] = {0, 1, 2, 3, 6, 7, 8, 9};
        for (int c = 0; c < 5; ++c) column[c] = WordIndex([c](int w) { return 12 * (w / 8) + 3 * c + kPart[w % 8]; });
        // Lanes v0..v7 of a group go to its words as v0 v1 v2 v3 v1 v2 v4 v5 v6 v7 v5 v6:
        // the odd pixels' chroma takes the lane of the pixel on the left.
        static constexpr int kSpread[12] = {0, 1, 2, 3, 1, 2, 4, 5, 6, 7, 5, 6};
        auto spread = [](int o) { return o >= kStripWords ? 0 : 8 * (o / 12) + kSpread[o % 12]; };
        spreadLow = WordIndex([&](int w) { return spread(w); });
        spreadHigh = WordIndex([&](int w) { return spread(32 + w); });
    }
};

// The five column offsets of a row, from `p`, the word of offset -2 of the strip's first
// group. With `Range`, `outside` gets bit 15 set in some lane if a word read lies outside
// kBoundLow..kBoundHigh (the words a shorter strip does not read are 0 here).
template <bool Range>
inline __attribute__((always_inline)) void LoadColumns(const Strip& strip, const int16_t* p, __m512i w[5],
                                                       __m512i& outside) {
    const __m512i a = _mm512_maskz_loadu_epi16(strip.readLow, p);
    const __m512i b = _mm512_maskz_loadu_epi16(strip.readHigh, p + 32);
    for (int c = 0; c < 5; ++c) w[c] = _mm512_permutex2var_epi16(a, strip.column[c], b);
    if (Range) {
        const __m512i bias = _mm512_set1_epi16(-kBoundLow);
        outside = _mm512_ternarylogic_epi32(outside, _mm512_add_epi16(a, bias), _mm512_add_epi16(b, bias), 0xFE);
    }
}

// Asks for the cache line holding word `words` from p (which may lie outside the image).
inline void Fetch(const int16_t* p, ptrdiff_t words) {
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + uintptr_t(words * 2)), _MM_HINT_T0);
}

// |a - b| of the saturated difference: exact in the bounded form, 0..32768 read as
// unsigned in the full form.
inline __m512i AbsDiff(__m512i a, __m512i b) { return _mm512_abs_epi16(_mm512_subs_epi16(a, b)); }
// Sums and largest values of differences, in the bounded or the full form.
template <bool Bounded>
inline __m512i AddD(__m512i a, __m512i b) {
    return Bounded ? _mm512_adds_epi16(a, b) : _mm512_adds_epu16(a, b);
}
template <bool Bounded>
inline __m512i MaxD(__m512i a, __m512i b) {
    return Bounded ? _mm512_max_epi16(a, b) : _mm512_max_epu16(a, b);
}
// Single-precision value of each 16-bit lane: signed, and of a count (0..32767), the low
// and high four of each 128-bit lane.
inline __m512 FloatLo(__m512i v) { return _mm512_cvtepi32_ps(_mm512_srai_epi32(_mm512_unpacklo_epi16(v, v), 16)); }
inline __m512 FloatHi(__m512i v) { return _mm512_cvtepi32_ps(_mm512_srai_epi32(_mm512_unpackhi_epi16(v, v), 16)); }
inline __m512 CountLo(__m512i v) { return _mm512_cvtepi32_ps(_mm512_unpacklo_epi16(v, _mm512_setzero_si512())); }
inline __m512 CountHi(__m512i v) { return _mm512_cvtepi32_ps(_mm512_unpackhi_epi16(v, _mm512_setzero_si512())); }

// The coarsened sample for the level sum. With the animation constants the offset is +8
// from zero up and -8 below (for v = 0 both give 0); this holds for every 16-bit v.
// Without them, (v - 24) >> 5 is ((v + 8) >> 5) - 1 where neither sum saturates, which the
// bounded form's samples ensure; the full form takes the offset, +8 or -24, by the sign.
template <bool Animation, bool Bounded>
inline __m512i Coarsen(__m512i v) {
    if (Animation) {
        const __m512i eight = _mm512_set1_epi16(8);
        const __mmask32 negative = _mm512_movepi16_mask(v);
        return _mm512_srai_epi16(_mm512_mask_subs_epi16(_mm512_adds_epi16(v, eight), negative, v, eight), 4);
    }
    if (Bounded) {
        const __m512i shifted = _mm512_srai_epi16(_mm512_add_epi16(v, _mm512_set1_epi16(8)), 5);
        return _mm512_add_epi16(shifted, _mm512_srai_epi16(v, 15));
    }
    const __m512i negative = _mm512_srai_epi16(v, 15);
    const __m512i offset = _mm512_add_epi16(_mm512_set1_epi16(8), _mm512_and_si512(negative, _mm512_set1_epi16(-32)));
    return _mm512_srai_epi16(_mm512_adds_epi16(v, offset), 5);
}

// ---- The ring of window rows ---------------------------------------------------------

// Candidates k = ci * 3 + cj for the offset (di, dj) = (ci - 1, cj - 1); k = 4 is the
// centre, never evaluated, and k = 1 takes its D and M from k = 7 one step before.
struct RowSlot {
    __m512i w[5];      // samples at column offsets -2 .. +2
    __m512i q[5];      // the same, coarsened, for the level sum in window order
    __m512i level;     // the sum of the five coarsened samples, for the separable level sum
    __m512i sum3[9];   // per candidate: sum of the row's differences at ring columns 1..3
    __m512i sum2[9];   //   ... at columns 1 and 3
    __m512i max3[9];   // largest of them, columns 1..3
    __m512i max2[9];   //   ... columns 1 and 3
};

template <bool Bounded>
inline __attribute__((always_inline)) void Aggregate(RowSlot& slot, int k, __m512i d1, __m512i d2, __m512i d3) {
    const __m512i s2 = AddD<Bounded>(d1, d3);
    const __m512i m2 = MaxD<Bounded>(d1, d3);
    slot.sum2[k] = s2;
    slot.sum3[k] = AddD<Bounded>(s2, d2);
    slot.max2[k] = m2;
    slot.max3[k] = MaxD<Bounded>(m2, d2);
}

// Row `row` (the word of the strip's first group) enters the window in `slot`; `above`
// holds the row one field row up, or is null for the first row of a strip (whose
// comparisons upwards are never used).
template <bool Animation, bool Bounded, bool InOrder>
inline __attribute__((always_inline)) void EnterRow(const Strip& strip, const int16_t* row, RowSlot& slot,
                                                    RowSlot* above, __m512i& outside) {
    LoadColumns<Bounded>(strip, row - 2 * kWords, slot.w, outside);
    const __m512i* w = slot.w;
    if (InOrder) {
        for (int c = 0; c < 5; ++c) slot.q[c] = Coarsen<Animation, Bounded>(w[c]);
    } else {
        // Each term lies in -2048..2047, so the five fit without saturation.
        const __m512i q01 = _mm512_add_epi16(Coarsen<Animation, Bounded>(w[0]), Coarsen<Animation, Bounded>(w[1]));
        const __m512i q23 = _mm512_add_epi16(Coarsen<Animation, Bounded>(w[2]), Coarsen<Animation, Bounded>(w[3]));
        slot.level = _mm512_add_epi16(_mm512_add_epi16(q01, q23), Coarsen<Animation, Bounded>(w[4]));
    }
    // Same row: (0, +1) compares column c with c + 1, (0, -1) with c - 1.
    const __m512i h0 = AbsDiff(w[0], w[1]), h1 = AbsDiff(w[1], w[2]);
    const __m512i h2 = AbsDiff(w[2], w[3]), h3 = AbsDiff(w[3], w[4]);
    Aggregate<Bounded>(slot, 5, h1, h2, h3);
    Aggregate<Bounded>(slot, 3, h0, h1, h2);
    if (above == nullptr) return;
    // Between the row above (u) and this row (w): x(c, e) = |u[c] - w[e]|. The row above
    // compares downwards, (+1, dj): u[c] with w[c + dj]; this row upwards, (-1, dj):
    // w[c] with u[c + dj]; c = 1..3. (-1, 0) is not kept (see RowSlot).
    const __m512i* u = above->w;
    const __m512i x10 = AbsDiff(u[1], w[0]), x21 = AbsDiff(u[2], w[1]), x32 = AbsDiff(u[3], w[2]);
    const __m512i x11 = AbsDiff(u[1], w[1]), x22 = AbsDiff(u[2], w[2]), x33 = AbsDiff(u[3], w[3]);
    const __m512i x12 = AbsDiff(u[1], w[2]), x23 = AbsDiff(u[2], w[3]), x34 = AbsDiff(u[3], w[4]);
    const __m512i x01 = AbsDiff(u[0], w[1]), x43 = AbsDiff(u[4], w[3]);
    Aggregate<Bounded>(*above, 6, x10, x21, x32);  // (+1, -1)
    Aggregate<Bounded>(*above, 7, x11, x22, x33);  // (+1, 0)
    Aggregate<Bounded>(*above, 8, x12, x23, x34);  // (+1, +1)
    Aggregate<Bounded>(slot, 0, x01, x12, x23);    // (-1, -1)
    Aggregate<Bounded>(slot, 2, x21, x32, x43);    // (-1, +1)
}

// 2T - 1, found in integers as at the AVX2 level (see ThresholdLimit there: T - 1 =
// floor((m |L| + 12) / 25), m = 1 for Y and 2 for chroma, which equals the single-precision
// formula for every |L|, 32768 from the wrapping absolute value included).
inline __m512i ThresholdLimit(__m512i level) {
    const __m512i absLevel = _mm512_abs_epi16(level);
    // Y, Cb, Cr, Y in each half of every 128-bit lane.
    const __m512i offset = _mm512_set1_epi64(int64_t(0x000C00060006000CULL));
    const __m512i factor = _mm512_set1_epi64(int64_t(0x6667CCCDCCCD6667ULL));
    const __m512i u = _mm512_mulhi_epu16(_mm512_add_epi16(absLevel, offset), factor);
    return _mm512_or_si512(_mm512_srli_epi16(_mm512_mulhi_epu16(u, _mm512_set1_epi16(int16_t(52429))), 2),
                           _mm512_set1_epi16(1));
}

// max(2M, D) of candidate k, whose rows are window rows 1..3 in r[1..3].
template <bool Bounded>
inline __attribute__((always_inline)) __m512i Score(const RowSlot* const r[5], int k) {
    const __m512i total = AddD<Bounded>(AddD<Bounded>(r[1]->sum3[k], r[2]->sum2[k]), r[3]->sum3[k]);
    const __m512i largest = MaxD<Bounded>(MaxD<Bounded>(r[1]->max3[k], r[2]->max2[k]), r[3]->max3[k]);
    return MaxD<Bounded>(AddD<Bounded>(largest, largest), total);
}

// The corrections of the window's centre row, window rows 0..4 in r[0..4]; `level` is the
// level sum when it is taken separably. `vertical` holds the score of (-1, 0) on entry and
// that of (+1, 0) on return.
template <bool Bounded, bool InOrder>
inline __attribute__((always_inline)) __m512i Correction(const RowSlot* const r[5], __m512i level,
                                                         __m512i& vertical) {
    if (InOrder) {
        // Level sum in window order, with saturation.
        level = _mm512_setzero_si512();
        for (int i = 0; i < 5; ++i)
            for (int c = 0; c < 5; ++c) level = _mm512_adds_epi16(level, r[i]->q[c]);
    }

    // 2T - 1 (T at most 2622).
    const __m512i limit = ThresholdLimit(level);

    // Candidates in row-major order; the centre is counted in the start value of n. A
    // candidate is accepted when max(2M, D) < 2T, that is max(2M, D) <= 2T - 1: signed in
    // the bounded form, unsigned in the full form.
    const __m512i centre = r[2]->w[2];
    const __m512i one = _mm512_set1_epi16(1);
    __m512i sum = _mm512_setzero_si512();
    __m512i count = one;
    for (int k = 0; k < 9; ++k) {
        if (k == 4) continue;
        const int ci = k / 3, cj = k % 3;
        __m512i score;
        if (k == 1) {
            score = vertical;
        } else {
            score = Score<Bounded>(r, k);
            if (k == 7) vertical = score;
        }
        const __mmask32 accepted =
            Bounded ? _mm512_cmple_epi16_mask(score, limit) : _mm512_cmple_epu16_mask(score, limit);
        const __m512i diff = _mm512_subs_epi16(r[ci + 1]->w[cj + 1], centre);
        sum = _mm512_mask_adds_epi16(sum, accepted, sum, diff);
        count = _mm512_mask_add_epi16(count, accepted, count, one);
    }

    // Σ times the approximate reciprocal of n, plus one half, cut toward zero.
    const __m512 half = _mm512_set1_ps(0.5f);
    const __m512 dLo =
        _mm512_add_ps(_mm512_mul_ps(FloatLo(sum), platform::ReciprocalEstimate(CountLo(count))), half);
    const __m512 dHi =
        _mm512_add_ps(_mm512_mul_ps(FloatHi(sum), platform::ReciprocalEstimate(CountHi(count))), half);
    return _mm512_packs_epi32(_mm512_cvttps_epi32(dLo), _mm512_cvttps_epi32(dHi));
}

// Adds the corrections to the strip's own pixels (at words in, out): the corrections go to
// the groups' words in their order, and the strip's words are stored under a mask.
inline __attribute__((always_inline)) void WriteGroups(const Strip& strip, const int16_t* in, int16_t* out,
                                                       __m512i delta) {
    const __m512i low = _mm512_permutexvar_epi16(strip.spreadLow, delta);
    const __m512i high = _mm512_permutexvar_epi16(strip.spreadHigh, delta);
    const __m512i ownLow = _mm512_maskz_loadu_epi16(strip.writeLow, in);
    const __m512i ownHigh = _mm512_maskz_loadu_epi16(strip.writeHigh, in + 32);
    _mm512_mask_storeu_epi16(out, strip.writeLow, _mm512_adds_epi16(ownLow, low));
    _mm512_mask_storeu_epi16(out + 32, strip.writeHigh, _mm512_adds_epi16(ownHigh, high));
}

// The source words the next strip to the right reads of a row and this one does not
// (from the word of this strip's first group: this strip reads words -6 .. 51, the next
// one -6 + 48 .. 51 + 48), and its output words (48 .. 95): the first and last word of
// each run and words less than a cache line apart between them, so that every line of the
// run is asked for.
constexpr ptrdiff_t kNextFirstWord = kStripWords - 2 * kWords + 10;
constexpr ptrdiff_t kNextLastWord = 2 * kStripWords - 2 * kWords + 9;
constexpr ptrdiff_t kNextOutFirstWord = kStripWords;
constexpr ptrdiff_t kNextOutLastWord = 2 * kStripWords - 1;

inline __attribute__((always_inline)) void FetchNext(const int16_t* row, const int16_t* out) {
    Fetch(row, kNextFirstWord);
    Fetch(row, kNextFirstWord + 32);
    Fetch(row, kNextLastWord);
    if (out != nullptr) {
        Fetch(out, kNextOutFirstWord);
        Fetch(out, kNextOutFirstWord + 32);
        Fetch(out, kNextOutLastWord);
    }
}

// One strip (the groups at word offset `column` of every row) down the rows first,
// first + step, ... < end; all of them are filtered rows. In the bounded form it stops
// and returns false as soon as a row read holds a sample outside kBoundLow..kBoundHigh,
// some of the strip's output written; else it returns true. On the way it asks for the
// source and output lines that the next strip to the right adds to this one's, for the
// rows of both fields when step is 2, so that they are in the first-level cache when it
// runs.
template <bool Animation, bool Bounded, bool InOrder>
bool FilterStrip(const Strip& strip, const int16_t* source, int16_t* dest, ptrdiff_t pitchWords, int32_t first,
                 int32_t end, int32_t step, ptrdiff_t column) {
    static_assert(!(Bounded && InOrder), "the bounded form takes the separable level sum");
    static_assert(!(Animation && !Bounded && !InOrder), "the separable level sum needs bounded samples");
    const ptrdiff_t rowStep = ptrdiff_t(step) * pitchWords;
    RowSlot ring[5];
    __m512i outside = _mm512_setzero_si512();
    const __m512i signs = _mm512_set1_epi16(int16_t(0x8000));
    const int16_t* enter = source + ptrdiff_t(first) * pitchWords + column - 2 * rowStep;
    // Window rows 0..3 of the first output row.
    for (int i = 0; i < 4; ++i, enter += rowStep) {
        FetchNext(enter, nullptr);
        if (step == 2) FetchNext(enter + pitchWords, nullptr);
        EnterRow<Animation, Bounded, InOrder>(strip, enter, ring[i], i == 0 ? nullptr : &ring[i - 1], outside);
    }
    // The separable level sum of window rows 0..3 (wrapping adds: the exact sum fits), and
    // the score of (-1, 0) for the first output row: that of (+1, 0) over window rows 0..2.
    __m512i level = _mm512_setzero_si512();
    if (!InOrder)
        level = _mm512_add_epi16(_mm512_add_epi16(ring[0].level, ring[1].level),
                                 _mm512_add_epi16(ring[2].level, ring[3].level));
    __m512i vertical;
    {
        const RowSlot* const up[5] = {nullptr, &ring[0], &ring[1], &ring[2], nullptr};
        vertical = Score<Bounded>(up, 7);
    }
    int oldest = 0;  // slot of window row 0
    for (int32_t y = first; y < end; y += step, enter += rowStep) {
        const int newest = oldest == 0 ? 4 : oldest - 1;
        const int above = newest == 0 ? 4 : newest - 1;
        EnterRow<Animation, Bounded, InOrder>(strip, enter, ring[newest], &ring[above], outside);
        if (Bounded && _mm512_test_epi16_mask(outside, signs) != 0) return false;  // the full form takes over
        const ptrdiff_t at = ptrdiff_t(y) * pitchWords + column;
        FetchNext(enter, dest + at);
        if (step == 2) FetchNext(enter + pitchWords, dest + at + pitchWords);
        if (!InOrder) level = _mm512_add_epi16(level, ring[newest].level);
        const RowSlot* window[5];
        for (int i = 0, s = oldest; i < 5; ++i, s = s == 4 ? 0 : s + 1) window[i] = &ring[s];
        WriteGroups(strip, source + at, dest + at, Correction<Bounded, InOrder>(window, level, vertical));
        if (!InOrder) level = _mm512_sub_epi16(level, ring[oldest].level);
        oldest = oldest == 4 ? 0 : oldest + 1;
    }
    return true;
}

// One strip in the bounded form where its samples allow it, else in the full form (whose
// level sum is taken in window order with the animation constants).
template <bool Animation>
void FilterStripAnyRange(const Strip& strip, const int16_t* source, int16_t* dest, ptrdiff_t pitchWords,
                         int32_t first, int32_t end, int32_t step, ptrdiff_t column) {
    if (FilterStrip<Animation, true, false>(strip, source, dest, pitchWords, first, end, step, column)) return;
    FilterStrip<Animation, false, Animation>(strip, source, dest, pitchWords, first, end, step, column);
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

    const Strip whole(kStripGroups);
    const Strip last(groups % kStripGroups == 0 ? kStripGroups : groups % kStripGroups);
    const int32_t blockRows = kBlockRows * F;
    for (int32_t blockStart = lo; blockStart < hi; blockStart += blockRows) {
        const int32_t blockEnd = hi - blockStart > blockRows ? blockStart + blockRows : hi;
        for (int32_t g = 0; g < groups; g += kStripGroups) {
            const Strip& strip = g + kStripGroups < groups ? whole : last;
            const ptrdiff_t column = ptrdiff_t(2 + 4 * g) * kWords;
            for (int32_t start = blockStart; start < blockStart + F && start < blockEnd; ++start)
                FilterStripAnyRange<Animation>(strip, source, dest, pitchWords, start, blockEnd, F, column);
        }
    }
}

}  // namespace

// Any nonzero animation flag selects the animation constants (the driver passes 0 or 1).
// The window lives in the strip's ring of rows; the 400-byte scratch is not needed.
KERNEL_ENTRY
void MpegNoiseFilterAvx512(const int16_t* source, int16_t* dest, ptrdiff_t pitch, int32_t width, int32_t height,
                           int32_t fieldCount, uint8_t animation, int32_t firstRow, int32_t endRow, void* scratch) {
    (void)scratch;
    if (animation != 0)
        FilterRows<true>(source, dest, pitch, width, height, fieldCount, firstRow, endRow);
    else
        FilterRows<false>(source, dest, pitch, width, height, fieldCount, firstRow, endRow);
    _mm256_zeroupper();
}
