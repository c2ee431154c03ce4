// MPEG noise filter, vector form: the eight samples of a group in the eight 16-bit lanes.
//
// The group's 5x5 window is loaded once into the worker's scratch (25 vectors, window row
// r 80 bytes apart, column offset j 16 bytes apart); the nine candidates' patches are then
// read at fixed offsets. Selection is by masks; only the threshold scaling and the mean
// use single precision, four lanes at a time.
#include <emmintrin.h>

#include "prefilter/prefilter_kernels.h"
#include "prefilter/prefilter_internal.h"

using namespace prefilter_internal;

namespace {

// Threshold factor per lane: Y, Cb, Cr, Y in both halves of the group.
inline __m128 LaneFactors() { return _mm_setr_ps(0.04f, 0.08f, 0.08f, 0.04f); }

template <bool Animation>
inline __m128i Coarsen(__m128i v) {
    // Offset +8 for v >= 0; -8 (animation) or -24 below zero; then the arithmetic shift.
    const __m128i negative = _mm_srai_epi16(v, 15);
    const __m128i offset = _mm_add_epi16(_mm_set1_epi16(8), _mm_and_si128(negative, _mm_set1_epi16(Animation ? -16 : -32)));
    return _mm_srai_epi16(_mm_adds_epi16(v, offset), Animation ? 4 : 5);
}

// Single-precision value of each 16-bit lane, low and high four lanes.
inline __m128 FloatLo(__m128i v) { return _mm_cvtepi32_ps(WidenLo(v)); }
inline __m128 FloatHi(__m128i v) { return _mm_cvtepi32_ps(WidenHi(v)); }

template <bool Animation>
void FilterGroup(const int16_t* in, ptrdiff_t rowWords, int16_t* out, __m128i* window) {
    // Window vector (r, j): each lane's component at its own column - 2 + j, row (r - 2)*F.
    for (int r = 0; r < 5; ++r) {
        const int16_t* rowStart = in + (r - 2) * rowWords - 2 * kWordsPerPixel;
        for (int j = 0; j < 5; ++j) window[r * 5 + j] = LoadGroup(rowStart + j * kWordsPerPixel);
    }

    // Level sum, accumulated in window order with saturation.
    __m128i level = _mm_setzero_si128();
    for (int i = 0; i < 25; ++i) level = _mm_adds_epi16(level, Coarsen<Animation>(window[i]));

    // Threshold T = trunc(|L| k + 0.5) + 1, and 2T.
    const __m128i absLevel = AbsS16(level);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 factors = LaneFactors();
    const __m128i tLo = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(FloatLo(absLevel), factors), half));
    const __m128i tHi = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(FloatHi(absLevel), factors), half));
    const __m128i threshold = _mm_adds_epi16(_mm_packs_epi32(tLo, tHi), _mm_set1_epi16(1));
    const __m128i threshold2 = _mm_adds_epi16(threshold, threshold);

    // Candidates in row-major order. The centre candidate always passes and adds 0 to the
    // sum, so it is counted in the start value of n and not evaluated.
    const __m128i centre = window[12];
    __m128i sum = _mm_setzero_si128();
    __m128i count = _mm_set1_epi16(1);
    for (int ci = 0; ci < 3; ++ci) {
        for (int cj = 0; cj < 3; ++cj) {
            if (ci == 1 && cj == 1) continue;
            __m128i largest = _mm_setzero_si128();
            __m128i total = _mm_setzero_si128();
            for (int a = 0; a < 3; ++a) {
                for (int b = 0; b < 3; ++b) {
                    if (a == 1 && b == 1) continue;
                    const __m128i d = AbsDiffS16(window[(1 + a) * 5 + 1 + b], window[(ci + a) * 5 + cj + b]);
                    largest = _mm_max_epi16(largest, d);
                    total = _mm_adds_epi16(total, d);
                }
            }
            const __m128i accepted =
                _mm_and_si128(_mm_cmpgt_epi16(threshold, largest), _mm_cmpgt_epi16(threshold2, total));
            const __m128i diff = _mm_subs_epi16(window[(ci + 1) * 5 + cj + 1], centre);
            sum = _mm_adds_epi16(sum, _mm_and_si128(diff, accepted));
            count = _mm_sub_epi16(count, accepted);
        }
    }

    // Correction: sum times the approximate reciprocal of n, plus one half, cut toward zero.
    const __m128 dLo = _mm_add_ps(_mm_mul_ps(FloatLo(sum), _mm_rcp_ps(FloatLo(count))), half);
    const __m128 dHi = _mm_add_ps(_mm_mul_ps(FloatHi(sum), _mm_rcp_ps(FloatHi(count))), half);
    const __m128i delta = _mm_packs_epi32(_mm_cvttps_epi32(dLo), _mm_cvttps_epi32(dHi));

    // Every sample of the four pixels gets its lane's correction; the odd pixels' chroma
    // that of the pixel on the left.
    __m128i first, second;
    SpreadGroup(delta, &first, &second);
    const __m128i own0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i own1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 8));
    StoreGroup(out, _mm_adds_epi16(own0, first), _mm_adds_epi16(own1, second));
}

template <bool Animation>
void FilterRows(const int16_t* source, int16_t* dest, ptrdiff_t pitch, int32_t w, int32_t h, int32_t F,
                int32_t firstRow, int32_t endRow, __m128i* window) {
    const ptrdiff_t rowWords = ptrdiff_t(F) * pitch * kWordsPerPixel;
    const int32_t groups = GroupCount(w);

    for (int32_t row = firstRow; row < endRow; ++row) {
        const int64_t y = row;
        const int16_t* src = source + ptrdiff_t(y) * pitch * kWordsPerPixel;
        int16_t* dst = dest + ptrdiff_t(y) * pitch * kWordsPerPixel;
        if (!(y >= 2 * int64_t(F) && y < int64_t(h) - 2 * int64_t(F))) {
            CopyPixels(dst, src, w);
            continue;
        }
        CopyRowBorders(dst, src, w);
        const int16_t* in = src + 2 * kWordsPerPixel;
        int16_t* out = dst + 2 * kWordsPerPixel;
        for (int32_t g = 0; g < groups; ++g, in += 4 * kWordsPerPixel, out += 4 * kWordsPerPixel)
            FilterGroup<Animation>(in, rowWords, out, window);
    }
}

}  // namespace

// The driver passes the animation flag as 0 or 1 (1 only for a checkbox value of exactly
// 1); any nonzero flag selects the animation constants.
KERNEL_ENTRY
void MpegNoiseFilterSse3(const int16_t* source, int16_t* dest, ptrdiff_t pitch, int32_t width, int32_t height,
                         int32_t fieldCount, uint8_t animation, int32_t firstRow, int32_t endRow, void* scratch) {
    __m128i* window = static_cast<__m128i*>(scratch);
    if (animation != 0)
        FilterRows<true>(source, dest, pitch, width, height, fieldCount, firstRow, endRow, window);
    else
        FilterRows<false>(source, dest, pitch, width, height, fieldCount, firstRow, endRow, window);
}
