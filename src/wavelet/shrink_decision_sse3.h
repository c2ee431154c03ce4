// The shrinkage decision at the SSE3 level, for the kernels that shrink along a band
// (ShrinkBandsSse3) and across four bands at once (the vertical stage's lanes): NaNs and
// signed zeros come out as in the twin (shrink_bands_scalar.cpp). Only SSE3 files include
// it; everything here has internal linkage.
#pragma once

#include <pmmintrin.h>

#include "wavelet/kernel_util.h"

namespace {

// The decision for four positions of both bands, from their values and their left and
// right neighbours (all as they were before the call).
struct Decider {
    __m128 u, t, floor, absMask;
    Decider(float u_, float t_, float floor_)
        : u(_mm_set1_ps(u_)), t(_mm_set1_ps(t_)), floor(_mm_set1_ps(floor_)),
          absMask(_mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))) {}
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

}  // namespace
