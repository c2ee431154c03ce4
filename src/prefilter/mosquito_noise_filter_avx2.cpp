// Mosquito noise filter with AVX2: two sample groups per vector, group g in the low
// 128-bit half and group g + 1 in the high half, each half laid out as the eight lanes of
// the SSE3 kernel; every operation works within the halves.
//
// The early stop belongs to each group: after a stage, a half whose eight best costs are
// all 15 or less takes no further pair (its lanes keep their chosen sums; their best
// costs may still fall, which keeps them at 15 or less), and the pair loop ends when
// both halves have stopped. As in the SSE3 kernel, the chosen pair's exact sum is carried
// as its wrapped 16-bit sum and its saturated sum, whose sign completes the wrapped one.
//
// Gives the same bits as MosquitoNoiseFilterSse3 and MosquitoNoiseFilterScalar.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "prefilter/prefilter_kernels.h"
// For the table of candidate pairs and the stages only (constants; no function of the
// header is used here).
#include "prefilter/prefilter_internal.h"

namespace {

using prefilter_internal::kCurrent;
using prefilter_internal::kPairs;
using prefilter_internal::kStageCount;
using prefilter_internal::kStageEnd;
using prefilter_internal::kStopCost;

constexpr int kWords = 3;        // words per pixel
constexpr int kGroupWords = 12;  // words per group of four pixels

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

// Word offset of a tap from the sample.
ptrdiff_t TapWords(const prefilter_internal::PairTap& tap, ptrdiff_t pitch, int32_t fieldCount) {
    const ptrdiff_t rows = ptrdiff_t(tap.dy) * (tap.fieldRows ? fieldCount : 1);
    return (rows * pitch + tap.dx) * kWords;
}

// Two groups, at words p (low half) and p + 12 (high half, or p again for a group
// alone): words 0..3 and 6..9 of each; nothing past a group's last word is read.
template <bool Pair>
inline __m256i LoadPair(const int16_t* p) {
    const int16_t* q = Pair ? p + kGroupWords : p;
    const __m256i a = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), 1);
    const __m256i b = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 2)), 1);
    return _mm256_blend_epi32(a, b, 0xCC);
}

inline __m256i AbsDiffS16(__m256i a, __m256i b) {
    return _mm256_subs_epi16(_mm256_max_epi16(a, b), _mm256_min_epi16(a, b));
}

struct GroupInputs {
    const int16_t* image[3];  // previous, next, current, at the group's first pixel
    const ptrdiff_t* offsetA;
    const ptrdiff_t* offsetB;
};

template <bool Animation, bool Pair>
inline __m256i FilterGroups(const GroupInputs& in) {
    const __m256i s = LoadPair<Pair>(in.image[kCurrent]);
    const __m256i twice = _mm256_adds_epi16(s, s);
    const __m256i absS = _mm256_max_epi16(s, _mm256_subs_epi16(_mm256_setzero_si256(), s));
    __m256i best = _mm256_srai_epi16(_mm256_adds_epi16(absS, _mm256_set1_epi16(Animation ? 7 : 15)), Animation ? 3 : 4);
    __m256i sumSat = twice;
    __m256i sumWrap = _mm256_add_epi16(s, s);
    const __m256i stop = _mm256_set1_epi16(kStopCost);
    __m256i active = _mm256_set1_epi16(-1);

    int p = 0;
    for (int stage = 0; stage < kStageCount; ++stage) {
        for (; p < kStageEnd[stage]; ++p) {
            const __m256i a = LoadPair<Pair>(in.image[kPairs[p].a.image] + in.offsetA[p]);
            const __m256i b = LoadPair<Pair>(in.image[kPairs[p].b.image] + in.offsetB[p]);
            const __m256i sat = _mm256_adds_epi16(a, b);
            const __m256i cost = _mm256_adds_epi16(AbsDiffS16(sat, twice), AbsDiffS16(a, b));
            // cost <= best, so that a later pair of equal cost wins; only in groups still going.
            const __m256i take = _mm256_and_si256(active, _mm256_cmpeq_epi16(_mm256_min_epi16(cost, best), cost));
            best = _mm256_min_epi16(best, cost);
            sumSat = _mm256_blendv_epi8(sumSat, sat, take);
            sumWrap = _mm256_blendv_epi8(sumWrap, _mm256_add_epi16(a, b), take);
        }
        if (stage + 1 < kStageCount) {
            const uint32_t over = uint32_t(_mm256_movemask_epi8(_mm256_cmpgt_epi16(best, stop)));
            if (over == 0) break;
            const __m128i lowOn = (over & 0xFFFFu) != 0 ? _mm_set1_epi16(-1) : _mm_setzero_si128();
            const __m128i highOn = (over >> 16) != 0 ? _mm_set1_epi16(-1) : _mm_setzero_si128();
            active = _mm256_inserti128_si256(_mm256_castsi128_si256(lowOn), highOn, 1);
        }
    }

    // o = (3B + 2s + 4) >> 3 in 32 bits, saturated to 16 bits.
    const __m256i signWord = _mm256_srai_epi16(sumSat, 15);
    const __m256i four = _mm256_set1_epi32(4);
    const __m256i bLo = _mm256_unpacklo_epi16(sumWrap, signWord);
    const __m256i bHi = _mm256_unpackhi_epi16(sumWrap, signWord);
    const __m256i sLo = _mm256_srai_epi32(_mm256_unpacklo_epi16(s, s), 16);
    const __m256i sHi = _mm256_srai_epi32(_mm256_unpackhi_epi16(s, s), 16);
    const __m256i oLo = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_add_epi32(_mm256_add_epi32(bLo, bLo), bLo), _mm256_add_epi32(sLo, sLo)),
                         four),
        3);
    const __m256i oHi = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_add_epi32(_mm256_add_epi32(bHi, bHi), bHi), _mm256_add_epi32(sHi, sHi)),
                         four),
        3);
    return _mm256_packs_epi32(oLo, oHi);
}

// Writes the twelve words of each group: the odd pixels take the chroma of the pixel on
// their left.
template <bool Pair>
inline void StoreGroups(int16_t* out, __m256i v) {
    const __m256i shifted = _mm256_srli_si256(v, 2);
    const __m256i v45 = _mm256_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 2));
    const __m256i mid = _mm256_unpacklo_epi32(shifted, v45);
    const __m256i first = _mm256_unpacklo_epi64(v, mid);                           // v0 v1 v2 v3 v1 v2 v4 v5
    const __m256i z = _mm256_unpackhi_epi32(v, shifted);
    const __m256i second = _mm256_shuffle_epi32(z, _MM_SHUFFLE(1, 1, 1, 2));       // v6 v7 v5 v6
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(first));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8), _mm256_castsi256_si128(second));
    if (Pair) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + kGroupWords), _mm256_extracti128_si256(first, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + kGroupWords + 8), _mm256_extracti128_si256(second, 1));
    }
}

template <bool Animation>
void FilterRows(const int16_t* current, const int16_t* previous, const int16_t* next, int16_t* dest,
                ptrdiff_t pitch, int32_t w, int32_t h, int32_t fieldCount, int32_t firstRow, int32_t endRow) {
    const int32_t groups = GroupCount(w);

    ptrdiff_t offsetA[19], offsetB[19];
    for (int p = 0; p < 19; ++p) {
        offsetA[p] = TapWords(kPairs[p].a, pitch, fieldCount);
        offsetB[p] = TapWords(kPairs[p].b, pitch, fieldCount);
    }

    for (int32_t row = firstRow; row < endRow; ++row) {
        const int64_t y = row;
        const ptrdiff_t rowStart = ptrdiff_t(y) * pitch * kWords;
        const int16_t* src = current + rowStart;
        int16_t* dst = dest + rowStart;
        if (!(y >= 2 && y < int64_t(h) - 2)) {
            CopyPixels(dst, src, w);
            continue;
        }
        CopyRowBorders(dst, src, w);
        const ptrdiff_t base = rowStart + 2 * kWords;
        GroupInputs in{{previous + base, next + base, current + base}, offsetA, offsetB};
        int16_t* out = dst + 2 * kWords;
        int32_t g = 0;
        for (; g + 1 < groups; g += 2) {
            StoreGroups<true>(out, FilterGroups<Animation, true>(in));
            for (auto& image : in.image) image += 2 * kGroupWords;
            out += 2 * kGroupWords;
        }
        if (g < groups) StoreGroups<false>(out, FilterGroups<Animation, false>(in));
    }
}

}  // namespace

// Any nonzero animation flag selects the animation variant (the driver passes 0 or 1).
KERNEL_ENTRY
void MosquitoNoiseFilterAvx2(const int16_t* current, const int16_t* previous, const int16_t* next, int16_t* dest,
                             ptrdiff_t pitch, int32_t width, int32_t height, int32_t fieldCount, uint8_t animation,
                             int32_t firstRow, int32_t endRow) {
    if (animation != 0)
        FilterRows<true>(current, previous, next, dest, pitch, width, height, fieldCount, firstRow, endRow);
    else
        FilterRows<false>(current, previous, next, dest, pitch, width, height, fieldCount, firstRow, endRow);
}
