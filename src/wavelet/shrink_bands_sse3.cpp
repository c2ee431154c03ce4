// The spatial noise decision four positions at a time, with the comparisons of the twin
// (shrink_bands_scalar.cpp): NaNs and signed zeros come out as there.
#include <pmmintrin.h>

#include <cstdint>

#include "wavelet/kernel_util.h"
#include "wavelet/shrink_bands_steps.h"
#include "wavelet/shrink_decision_sse3.h"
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
    const Decider decide(u, t, animation != 0 ? kAnimationFloor : kFloor);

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
