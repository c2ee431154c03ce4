// The spatial noise decision with eight positions per step: the same decision as
// ShrinkBandsSse3 and the twin (see shrink_bands_scalar.cpp), lane by lane with the same
// comparisons, so NaNs and signed zeros come out alike. As in the SSE3 kernel each
// block's result is stored only after the next block has read its neighbours, so no
// decision sees a value this call has changed. The first and last four positions (whose
// outer neighbour repeats the end value) are done in 128-bit steps, and so is one step
// after the first where n - 8 is not a multiple of eight.
#include <immintrin.h>

#include <cstdint>

#include "wavelet/kernel_util.h"
#include "wavelet/shrink_decision_avx2.h"
#include "wavelet/wavelet_kernels.h"

namespace {

using wavelet_detail::CleanUpperState;



// (prev3, cur0, cur1, cur2) and (cur1, cur2, cur3, next0).
inline __attribute__((always_inline)) __m128 ShiftInPrevious(__m128 prev, __m128 cur) {
    return _mm_castsi128_ps(
        _mm_or_si128(_mm_slli_si128(_mm_castps_si128(cur), 4), _mm_srli_si128(_mm_castps_si128(prev), 12)));
}
inline __attribute__((always_inline)) __m128 ShiftInNext(__m128 cur, __m128 next) {
    return _mm_castsi128_ps(
        _mm_or_si128(_mm_srli_si128(_mm_castps_si128(cur), 4), _mm_slli_si128(_mm_castps_si128(next), 12)));
}
inline __attribute__((always_inline)) __m128 Broadcast0(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0)); }
inline __attribute__((always_inline)) __m128 Broadcast3(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)); }

}  // namespace

KERNEL_ENTRY void ShrinkBandsAvx2(int n, float* companionBase, float* detailBase, float t, float u,
                                  uint8_t animation) {
    const CleanUpperState clean;
    if (!Active(u)) return;
    if (n % 4 != 0 || n < 8) {
        ShrinkBandsScalar(n, companionBase, detailBase, t, u, animation);
        return;
    }
    float* a = companionBase + n;
    float* b = detailBase + n;
    const Decider decide{_mm256_set1_ps(u), _mm256_set1_ps(t),
                         _mm256_set1_ps(animation != 0 ? kAnimationFloor : kFloor),
                         _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))};

    // The held-back result: eight positions from `pendingAt`, or four in the low halves
    // when `pendingWide` is false.
    __m256 pendingA, pendingB;
    int pendingAt = 0;
    bool pendingWide = false;
    auto storePending = [&]() {
        if (pendingWide) {
            _mm256_storeu_ps(a + pendingAt, pendingA);
            _mm256_storeu_ps(b + pendingAt, pendingB);
        } else {
            _mm_storeu_ps(a + pendingAt, _mm256_castps256_ps128(pendingA));
            _mm_storeu_ps(b + pendingAt, _mm256_castps256_ps128(pendingB));
        }
    };
    {
        const __m128 aCur = _mm_loadu_ps(a), bCur = _mm_loadu_ps(b);
        decide.Four(aCur, ShiftInPrevious(Broadcast0(aCur), aCur), _mm_loadu_ps(a + 1), bCur,
                    ShiftInPrevious(Broadcast0(bCur), bCur), _mm_loadu_ps(b + 1), pendingA, pendingB);
    }
    int k = 4;
    if ((n - 8) % 8 != 0) {
        const __m128 aCur = _mm_loadu_ps(a + k), aLeft = _mm_loadu_ps(a + k - 1), aRight = _mm_loadu_ps(a + k + 1);
        const __m128 bCur = _mm_loadu_ps(b + k), bLeft = _mm_loadu_ps(b + k - 1), bRight = _mm_loadu_ps(b + k + 1);
        storePending();
        decide.Four(aCur, aLeft, aRight, bCur, bLeft, bRight, pendingA, pendingB);
        pendingAt = k;
        k += 4;
    }
    for (; k < n - 4; k += 8) {
        const __m256 aCur = _mm256_loadu_ps(a + k), aLeft = _mm256_loadu_ps(a + k - 1),
                     aRight = _mm256_loadu_ps(a + k + 1);
        const __m256 bCur = _mm256_loadu_ps(b + k), bLeft = _mm256_loadu_ps(b + k - 1),
                     bRight = _mm256_loadu_ps(b + k + 1);
        storePending();
        decide(aCur, aLeft, aRight, bCur, bLeft, bRight, pendingA, pendingB);
        pendingAt = k;
        pendingWide = true;
    }
    {
        const __m128 aCur = _mm_loadu_ps(a + k), aLeft = _mm_loadu_ps(a + k - 1);
        const __m128 bCur = _mm_loadu_ps(b + k), bLeft = _mm_loadu_ps(b + k - 1);
        storePending();
        decide.Four(aCur, aLeft, ShiftInNext(aCur, Broadcast3(aCur)), bCur, bLeft, ShiftInNext(bCur, Broadcast3(bCur)),
                    pendingA, pendingB);
    }
    _mm_storeu_ps(a + k, _mm256_castps256_ps128(pendingA));
    _mm_storeu_ps(b + k, _mm256_castps256_ps128(pendingB));
}
