// Mosquito noise filter, vector form: the eight samples of a group in the eight 16-bit
// lanes, the pair chosen by masks, the early stop decided for the whole group.
//
// The cost arithmetic saturates at 16 bits. The chosen pair's exact sum (17 bits) is kept
// as its wrapped 16-bit sum together with its saturated sum: the saturated sum carries the
// true sign, which supplies the high half when the blend is widened to 32 bits.
#include <emmintrin.h>

#include "prefilter/prefilter_kernels.h"
#include "prefilter/prefilter_internal.h"

using namespace prefilter_internal;

namespace {

struct GroupInputs {
    const int16_t* image[3];  // previous, next, current, at the group's first pixel
    const ptrdiff_t* offsetA;
    const ptrdiff_t* offsetB;
};

template <bool Animation>
__m128i FilterGroup(const GroupInputs& in) {
    const __m128i s = LoadGroup(in.image[kCurrent]);
    const __m128i twice = _mm_adds_epi16(s, s);
    __m128i best = _mm_srai_epi16(_mm_adds_epi16(AbsS16(s), _mm_set1_epi16(Animation ? 7 : 15)), Animation ? 3 : 4);
    __m128i sumSat = twice;
    __m128i sumWrap = _mm_add_epi16(s, s);
    const __m128i stop = _mm_set1_epi16(kStopCost);

    int p = 0;
    for (int stage = 0; stage < kStageCount; ++stage) {
        for (; p < kStageEnd[stage]; ++p) {
            const __m128i a = LoadGroup(in.image[kPairs[p].a.image] + in.offsetA[p]);
            const __m128i b = LoadGroup(in.image[kPairs[p].b.image] + in.offsetB[p]);
            const __m128i sat = _mm_adds_epi16(a, b);
            const __m128i cost = _mm_adds_epi16(AbsDiffS16(sat, twice), AbsDiffS16(a, b));
            // cost <= best, so that a later pair of equal cost wins.
            const __m128i take = _mm_cmpeq_epi16(_mm_min_epi16(cost, best), cost);
            best = _mm_min_epi16(best, cost);
            sumSat = _mm_or_si128(_mm_andnot_si128(take, sumSat), _mm_and_si128(take, sat));
            sumWrap = _mm_or_si128(_mm_andnot_si128(take, sumWrap), _mm_and_si128(take, _mm_add_epi16(a, b)));
        }
        if (stage + 1 < kStageCount && _mm_movemask_epi8(_mm_cmpgt_epi16(best, stop)) == 0) break;
    }

    // o = (3B + 2s + 4) >> 3 in 32 bits, saturated to 16 bits.
    const __m128i signWord = _mm_srai_epi16(sumSat, 15);
    const __m128i four = _mm_set1_epi32(4);
    const __m128i bLo = _mm_unpacklo_epi16(sumWrap, signWord);
    const __m128i bHi = _mm_unpackhi_epi16(sumWrap, signWord);
    const __m128i sLo = WidenLo(s);
    const __m128i sHi = WidenHi(s);
    const __m128i oLo = _mm_srai_epi32(
        _mm_add_epi32(_mm_add_epi32(_mm_add_epi32(_mm_add_epi32(bLo, bLo), bLo), _mm_add_epi32(sLo, sLo)), four), 3);
    const __m128i oHi = _mm_srai_epi32(
        _mm_add_epi32(_mm_add_epi32(_mm_add_epi32(_mm_add_epi32(bHi, bHi), bHi), _mm_add_epi32(sHi, sHi)), four), 3);
    return _mm_packs_epi32(oLo, oHi);
}

template <bool Animation>
void FilterRows(const int16_t* current, const int16_t* previous, const int16_t* next, int16_t* dest,
                ptrdiff_t pitch, int32_t w, int32_t h, int32_t fieldCount, int32_t firstRow, int32_t endRow) {
    const int32_t groups = GroupCount(w);

    ptrdiff_t offsetA[19], offsetB[19];
    for (int p = 0; p < 19; ++p) {
        offsetA[p] = TapOffset(kPairs[p].a, pitch, fieldCount);
        offsetB[p] = TapOffset(kPairs[p].b, pitch, fieldCount);
    }

    for (int32_t row = firstRow; row < endRow; ++row) {
        const int64_t y = row;
        const ptrdiff_t rowStart = ptrdiff_t(y) * pitch * kWordsPerPixel;
        const int16_t* src = current + rowStart;
        int16_t* dst = dest + rowStart;
        if (!(y >= 2 && y < int64_t(h) - 2)) {
            CopyPixels(dst, src, w);
            continue;
        }
        CopyRowBorders(dst, src, w);
        const ptrdiff_t base = rowStart + 2 * kWordsPerPixel;
        GroupInputs in{{previous + base, next + base, current + base}, offsetA, offsetB};
        int16_t* out = dst + 2 * kWordsPerPixel;
        for (int32_t g = 0; g < groups; ++g) {
            __m128i first, second;
            SpreadGroup(FilterGroup<Animation>(in), &first, &second);
            StoreGroup(out, first, second);
            for (auto& image : in.image) image += 4 * kWordsPerPixel;
            out += 4 * kWordsPerPixel;
        }
    }
}

}  // namespace

// Any nonzero animation flag selects the animation variant (the driver passes 0 or 1).
KERNEL_ENTRY
void MosquitoNoiseFilterSse3(const int16_t* current, const int16_t* previous, const int16_t* next, int16_t* dest,
                             ptrdiff_t pitch, int32_t width, int32_t height, int32_t fieldCount, uint8_t animation,
                             int32_t firstRow, int32_t endRow) {
    if (animation != 0)
        FilterRows<true>(current, previous, next, dest, pitch, width, height, fieldCount, firstRow, endRow);
    else
        FilterRows<false>(current, previous, next, dest, pitch, width, height, fieldCount, firstRow, endRow);
}
