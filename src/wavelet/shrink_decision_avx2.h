// The shrinkage decision at the AVX2 level, for the kernels that shrink along a band
// (ShrinkBandsAvx2) and across eight bands at once (the vertical stage's lanes): the
// comparisons of ShrinkBandsSse3, so NaNs and signed zeros come out as in the twin. Only
// AVX2 files include it; everything here has internal linkage.
#pragma once

#include <immintrin.h>

#include "wavelet/shrink_bands_steps.h"

namespace {

// The decision for eight positions (or four, in the low half) of both bands.
struct Decider {
    __m256 u, t, floor, absMask;
    inline __attribute__((always_inline)) void operator()(__m256 a, __m256 aLeft, __m256 aRight, __m256 b,
                                                          __m256 bLeft, __m256 bRight, __m256& newA,
                                                          __m256& newB) const {
        const __m256 da = _mm256_sub_ps(_mm256_sub_ps(_mm256_add_ps(a, a), aLeft), aRight);
        const __m256 db = _mm256_sub_ps(_mm256_sub_ps(_mm256_add_ps(b, b), bLeft), bRight);
        const __m256 ma = _mm256_and_ps(a, absMask);
        const __m256 mb = _mm256_and_ps(b, absMask);
        // "not below u" is true for NaN; "below the floor" is false for NaN.
        __m256 keep = _mm256_or_ps(_mm256_cmp_ps(ma, u, _CMP_NLT_US), _mm256_cmp_ps(mb, u, _CMP_NLT_US));
        keep = _mm256_or_ps(keep, _mm256_or_ps(_mm256_cmp_ps(_mm256_and_ps(da, absMask), u, _CMP_NLT_US),
                                               _mm256_cmp_ps(_mm256_and_ps(db, absMask), u, _CMP_NLT_US)));
        keep = _mm256_or_ps(keep, _mm256_or_ps(_mm256_cmp_ps(ma, floor, _CMP_LT_OS), _mm256_cmp_ps(mb, floor, _CMP_LT_OS)));
        newA = _mm256_andnot_ps(_mm256_andnot_ps(keep, _mm256_cmp_ps(ma, t, _CMP_LE_OS)), a);
        newB = _mm256_andnot_ps(_mm256_andnot_ps(keep, _mm256_cmp_ps(mb, t, _CMP_LE_OS)), b);
    }
    // Four positions in the low halves.
    inline __attribute__((always_inline)) void Four(__m128 a, __m128 aLeft, __m128 aRight, __m128 b, __m128 bLeft,
                                                    __m128 bRight, __m256& newA, __m256& newB) const {
        (*this)(_mm256_castps128_ps256(a), _mm256_castps128_ps256(aLeft), _mm256_castps128_ps256(aRight),
                _mm256_castps128_ps256(b), _mm256_castps128_ps256(bLeft), _mm256_castps128_ps256(bRight), newA, newB);
    }
};

}  // namespace
