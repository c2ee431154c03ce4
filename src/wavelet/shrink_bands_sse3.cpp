// The spatial noise decision four positions at a time, with the comparisons of the twin
// (shrink_bands_scalar.cpp): NaNs and signed zeros come out as there.
#include <pmmintrin.h>

#include <cstdint>

#include "wavelet/kernel_util.h"
#include "wavelet/shrink_bands_steps.h"
#include "wavelet/wavelet_kernels.h"

namespace {

// (prev3, cur0, cur1, cur2) and (cur1, cur2, cur3, next0).
inline __m128 ShiftInPrevious(__m128 prev, __m128 cur) {
    return _mm_castsi128_ps(
        _mm_or_si128(_mm_slli_si128(_mm_castps_si128(cur), 4), _mm_srli_si128(_mm_castps_si128(prev), 12)));
}
inline __m128 ShiftInNext(__m128 cur, __m128 next) {
    return _mm_castsi128_ps(
        _mm_or_si128(_mm_srli_si128(_mm_castps_si128(cur), 4), _mm_slli_si128(_mm_castps_si128(next), 12)));
}

// The decision for four positions of both bands, from their values and their left and
// right neighbours (all as they were before the call).
struct Decider {
    __m128 u, t, floor, absMask;
    ONDREL_ALWAYS_INLINE void operator()(__m128 a, __m128 aLeft, __m128 aRight, __m128 b, __m128 bLeft,
                                         __m128 bRight, __m128& newA, __m128& newB) const {
        const __m128 da = _mm_sub_ps(_mm_sub_ps(_mm_add_ps(a, a), aLeft), aRight);
        const __m128 db = _mm_sub_ps(_mm_sub_ps(_mm_add_ps(b, b), bLeft), bRight);
        const __m128 ma = _mm_and_ps(a, absMask);
        const __m128 mb = _mm_and_ps(b, absMask);
        // "not below u" is true for NaN; "below the floor" is false for NaN.
        __m128 keep = _mm_or_ps(_mm_cmpnlt_ps(ma, u), _mm_cmpnlt_ps(mb, u));
        keep = _mm_or_ps(keep, _mm_or_ps(_mm_cmpnlt_ps(_mm_and_ps(da, absMask), u),
                                         _mm_cmpnlt_ps(_mm_and_ps(db, absMask), u)));
        keep = _mm_or_ps(keep, _mm_or_ps(_mm_cmplt_ps(ma, floor), _mm_cmplt_ps(mb, floor)));
        newA = _mm_andnot_ps(_mm_andnot_ps(keep, _mm_cmple_ps(ma, t)), a);
        newB = _mm_andnot_ps(_mm_andnot_ps(keep, _mm_cmple_ps(mb, t)), b);
    }
};

inline __m128 Broadcast0(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0)); }
inline __m128 Broadcast3(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)); }

}  // namespace

// Four positions per step. The neighbours of a block are read straight from the bands,
// so every block's result is held back and stored only after the next block has read
// its neighbours: no decision sees a value this call has changed. The ends repeat the
// first and last value.
KERNEL_ENTRY void ShrinkBandsSse3(int n, float* companionBase, float* detailBase, float t, float u,
                                  uint8_t animation) {
    if (!Active(u)) return;
    if (n % 4 != 0 || n < 8) {
        ShrinkBandsScalar(n, companionBase, detailBase, t, u, animation);
        return;
    }
    float* a = companionBase + n;
    float* b = detailBase + n;
    const Decider decide{_mm_set1_ps(u), _mm_set1_ps(t), _mm_set1_ps(animation != 0 ? kAnimationFloor : kFloor),
                         _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))};

    __m128 pendingA, pendingB;
    {
        const __m128 aCur = _mm_loadu_ps(a), bCur = _mm_loadu_ps(b);
        decide(aCur, ShiftInPrevious(Broadcast0(aCur), aCur), _mm_loadu_ps(a + 1), bCur,
               ShiftInPrevious(Broadcast0(bCur), bCur), _mm_loadu_ps(b + 1), pendingA, pendingB);
    }
    int k = 4;
    for (; k < n - 4; k += 4) {
        const __m128 aCur = _mm_loadu_ps(a + k), aLeft = _mm_loadu_ps(a + k - 1), aRight = _mm_loadu_ps(a + k + 1);
        const __m128 bCur = _mm_loadu_ps(b + k), bLeft = _mm_loadu_ps(b + k - 1), bRight = _mm_loadu_ps(b + k + 1);
        _mm_storeu_ps(a + k - 4, pendingA);
        _mm_storeu_ps(b + k - 4, pendingB);
        decide(aCur, aLeft, aRight, bCur, bLeft, bRight, pendingA, pendingB);
    }
    {
        const __m128 aCur = _mm_loadu_ps(a + k), aLeft = _mm_loadu_ps(a + k - 1);
        const __m128 bCur = _mm_loadu_ps(b + k), bLeft = _mm_loadu_ps(b + k - 1);
        _mm_storeu_ps(a + k - 4, pendingA);
        _mm_storeu_ps(b + k - 4, pendingB);
        decide(aCur, aLeft, ShiftInNext(aCur, Broadcast3(aCur)), bCur, bLeft, ShiftInNext(bCur, Broadcast3(bCur)),
               pendingA, pendingB);
    }
    _mm_storeu_ps(a + k, pendingA);
    _mm_storeu_ps(b + k, pendingB);
}
