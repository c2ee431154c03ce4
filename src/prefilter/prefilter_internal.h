// Helpers shared by the two pre-filters: 16-bit saturating arithmetic for the scalar
// twins, the sample-group layout, and the vector load and store of a group. Images are
// interleaved Y, Cb, Cr 16-bit words, three per pixel.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace prefilter_internal {

// ---- Plain 16-bit saturating arithmetic (scalar twins) ----

inline int16_t Sat16(int32_t v) {
    return v > 32767 ? int16_t(32767) : v < -32768 ? int16_t(-32768) : int16_t(v);
}
inline int16_t AddS(int16_t a, int16_t b) { return Sat16(int32_t(a) + int32_t(b)); }
inline int16_t SubS(int16_t a, int16_t b) { return Sat16(int32_t(a) - int32_t(b)); }
inline int16_t AbsS(int16_t a) { return Sat16(a < 0 ? -int32_t(a) : int32_t(a)); }
// Arithmetic right shift: a division rounded toward minus infinity.
inline int16_t Sra(int16_t v, int shift) { return int16_t(int32_t(v) >> shift); }

// ---- Sample groups ----
//
// A group covers the four pixels x .. x+3 (x = 2, 6, 10, ...). Its eight samples, one per
// vector lane, are Y(x), Cb(x), Cr(x), Y(x+1), Y(x+2), Cb(x+2), Cr(x+2), Y(x+3). In the
// interleaved Y, Cb, Cr words of a row they sit at these word offsets from pixel x:
constexpr int kLaneWord[8] = {0, 1, 2, 3, 6, 7, 8, 9};
// Pixel offset and component (0 Y, 1 Cb, 2 Cr) of each lane.
constexpr int kLanePixel[8] = {0, 0, 0, 1, 2, 2, 2, 3};
constexpr int kLaneComponent[8] = {0, 1, 2, 0, 0, 1, 2, 0};
constexpr int kWordsPerPixel = 3;

// First group column and number of groups in a row of width w; pixels before the first
// group and from FirstTailPixel on are copied unchanged.
inline int32_t GroupCount(int32_t width) { return width >= 4 ? (width - 4) / 4 : 0; }
inline int32_t FirstTailPixel(int32_t width) {
    int32_t tail = 2 + 4 * GroupCount(width);
    return tail < width ? tail : width;
}

// Copies the first `count` pixels of a row (dst and src at the row's first word).
inline void CopyPixels(int16_t* dst, const int16_t* src, int32_t count) {
    if (count > 0) std::memcpy(dst, src, size_t(count) * kWordsPerPixel * sizeof(int16_t));
}

// Copies the pixels of a processed row that no group covers: 0, 1 and the tail.
inline void CopyRowBorders(int16_t* dst, const int16_t* src, int32_t width) {
    const int32_t head = width < 2 ? width : 2;
    CopyPixels(dst, src, head);
    const int32_t tail = FirstTailPixel(width);
    const ptrdiff_t tailWord = ptrdiff_t(tail) * kWordsPerPixel;
    if (tail > head) CopyPixels(dst + tailWord, src + tailWord, width - tail);
}

// ---- Vector load and store of a group ----

// The eight lanes of the group whose first pixel starts at word p: words p+0..3 and
// p+6..9. Reads exactly the four pixels of the group.
inline __m128i LoadGroup(const int16_t* p) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 6));
    return _mm_unpacklo_epi64(lo, hi);
}

// Spreads the eight lane values v0..v7 over the twelve words of the group's four pixels,
// the odd pixels taking the chroma lanes of the pixel on their left:
//   first  = v0 v1 v2 v3 v1 v2 v4 v5   (pixel x, pixel x+1, Y and Cb of pixel x+2)
//   second = v6 v7 v5 v6               (Cr of pixel x+2, pixel x+3)
inline void SpreadGroup(__m128i v, __m128i* first, __m128i* second) {
    const __m128i shifted = _mm_srli_si128(v, 2);                              // v1 .. v7 0
    const __m128i v45 = _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 2));         // v4 v5 ...
    const __m128i mid = _mm_unpacklo_epi32(shifted, v45);                      // v1 v2 v4 v5 ...
    *first = _mm_unpacklo_epi64(v, mid);
    const __m128i z = _mm_unpackhi_epi32(v, shifted);                          // v4 v5 v5 v6 v6 v7 v7 0
    *second = _mm_shuffle_epi32(z, _MM_SHUFFLE(1, 1, 1, 2));                   // v6 v7 v5 v6 ...
}

inline void StoreGroup(int16_t* p, __m128i first, __m128i second) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), first);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 8), second);
}

// |v| with saturation (|-32768| = 32767), SSE2 only.
inline __m128i AbsS16(__m128i v) { return _mm_max_epi16(v, _mm_subs_epi16(_mm_setzero_si128(), v)); }
// |a - b| with the difference saturating: the same as the absolute value of the
// saturating difference.
inline __m128i AbsDiffS16(__m128i a, __m128i b) {
    return _mm_subs_epi16(_mm_max_epi16(a, b), _mm_min_epi16(a, b));
}
// Sign-extends the low or high four 16-bit lanes to 32 bits.
inline __m128i WidenLo(__m128i v) { return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16); }
inline __m128i WidenHi(__m128i v) { return _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16); }


// ---- Candidate pairs of the mosquito noise filter ----

enum PairImage : int8_t { kPrevious, kNext, kCurrent };

// One member of a pair: image, column offset, and row offset in rows (fieldRows 0) or in
// field rows of F rows (fieldRows 1).
struct PairTap {
    PairImage image;
    int8_t dx;
    int8_t dy;
    int8_t fieldRows;
};
struct CandidatePair {
    PairTap a, b;
};

// Tried in this order: temporal pairs (previous and next frame at mirrored displacements)
// then spatial pairs (opposite neighbours in the current frame).
constexpr CandidatePair kPairs[19] = {
    {{kPrevious, 0, 0, 0}, {kNext, 0, 0, 0}},
    {{kPrevious, -1, 0, 0}, {kNext, 1, 0, 0}},
    {{kPrevious, 1, 0, 0}, {kNext, -1, 0, 0}},
    {{kPrevious, -2, 0, 0}, {kNext, 2, 0, 0}},
    {{kPrevious, 2, 0, 0}, {kNext, -2, 0, 0}},
    {{kPrevious, 0, -1, 1}, {kNext, 0, 1, 1}},
    {{kPrevious, 0, 1, 1}, {kNext, 0, -1, 1}},
    {{kPrevious, 0, -1, 0}, {kNext, 0, 1, 0}},
    {{kPrevious, 0, 1, 0}, {kNext, 0, -1, 0}},
    {{kCurrent, 0, -1, 1}, {kCurrent, 0, 1, 1}},
    {{kCurrent, -1, 0, 0}, {kCurrent, 1, 0, 0}},
    {{kCurrent, -2, 0, 0}, {kCurrent, 2, 0, 0}},
    {{kCurrent, -2, -1, 1}, {kCurrent, 2, 1, 1}},
    {{kCurrent, 2, -1, 1}, {kCurrent, -2, 1, 1}},
    {{kCurrent, -1, -1, 1}, {kCurrent, 1, 1, 1}},
    {{kCurrent, 1, -1, 1}, {kCurrent, -1, 1, 1}},
    {{kCurrent, 0, -1, 0}, {kCurrent, 0, 1, 0}},
    {{kCurrent, -1, -1, 0}, {kCurrent, 1, 1, 0}},
    {{kCurrent, 1, -1, 0}, {kCurrent, -1, 1, 0}},
};
// The pairs fall into six stages; stage k ends before pair kStageEnd[k].
constexpr int kStageCount = 6;
constexpr int kStageEnd[kStageCount] = {1, 5, 9, 12, 16, 19};
// After each of the first five stages the group stops when every lane's best cost is at
// most this.
constexpr int16_t kStopCost = 15;

// Word offset of a tap from the sample, for a row pitch in pixels and field count F.
inline ptrdiff_t TapOffset(const PairTap& tap, ptrdiff_t pitch, int32_t fieldCount) {
    const ptrdiff_t rows = ptrdiff_t(tap.dy) * (tap.fieldRows ? fieldCount : 1);
    return (rows * pitch + tap.dx) * kWordsPerPixel;
}

// The pair's exact sum B and the blend o = (3B + 2s + 4) >> 3 in 32 bits, saturated only
// at the end: 3/8 of each member and 1/4 of the sample.
inline int16_t BlendPair(int32_t pairSum, int16_t s) {
    return Sat16((3 * pairSum + 2 * int32_t(s) + 4) >> 3);
}

}  // namespace prefilter_internal
