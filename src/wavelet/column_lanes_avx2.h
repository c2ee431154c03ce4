// The column lanes (column_lanes.h) at 256 bits: eight lanes per vector, the shrinkage
// decision on bit patterns (below). Included by the AVX2 vertical stage only;
// everything here has internal linkage.
#pragma once

#include <immintrin.h>

#include "wavelet/column_lanes.h"
#include "wavelet/kernel_util.h"

namespace {
namespace lanes {

struct Ymm {
    using F = __m256;
    static constexpr int kLanes = 8;
    static ONDREL_ALWAYS_INLINE F Load(const float* p) { return _mm256_loadu_ps(p); }
    static ONDREL_ALWAYS_INLINE void Store(float* p, F v) { _mm256_storeu_ps(p, v); }
    static ONDREL_ALWAYS_INLINE F Add(F a, F b) { return _mm256_add_ps(a, b); }
    static ONDREL_ALWAYS_INLINE F Mul(F v, float tap) { return _mm256_mul_ps(v, _mm256_set1_ps(tap)); }
    static ONDREL_ALWAYS_INLINE F Zero() { return _mm256_setzero_ps(); }

    // The shrinkage decision of ShrinkBandsAvx2 (shrink_decision_avx2.h) with the four
    // tests against u and the two against the floor taken together on the bit patterns:
    // a magnitude (sign cleared) orders as its pattern does as a signed integer, every NaN
    // above +infinity, and u and the floor are positive. So "one of the four not below u"
    // is "their largest pattern not below u's", which holds for a NaN as the float test
    // does, and "one of the two below the floor" is "their smallest pattern below the
    // floor's", which a NaN does not make true, as in the twin. The tests against t stay
    // float comparisons (t may be a signed zero).
    struct Decider {
        __m256i u, floor;
        __m256 t, absMask;
        Decider(float u_, float t_, float floor_)
            : u(_mm256_castps_si256(_mm256_set1_ps(u_))), floor(_mm256_castps_si256(_mm256_set1_ps(floor_))),
              t(_mm256_set1_ps(t_)), absMask(_mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))) {}
        ONDREL_ALWAYS_INLINE void operator()(F a, F aLeft, F aRight, F b, F bLeft, F bRight, F& newA, F& newB) const {
            const F da = _mm256_sub_ps(_mm256_sub_ps(_mm256_add_ps(a, a), aLeft), aRight);
            const F db = _mm256_sub_ps(_mm256_sub_ps(_mm256_add_ps(b, b), bLeft), bRight);
            const F ma = _mm256_and_ps(a, absMask);
            const F mb = _mm256_and_ps(b, absMask);
            const __m256i ia = _mm256_castps_si256(ma), ib = _mm256_castps_si256(mb);
            const __m256i largest =
                _mm256_max_epi32(_mm256_max_epi32(ia, ib), _mm256_max_epi32(_mm256_castps_si256(_mm256_and_ps(da, absMask)),
                                                                            _mm256_castps_si256(_mm256_and_ps(db, absMask))));
            // Left alone: structure (not all below u) or a coefficient below the floor.
            const __m256i calm = _mm256_cmpgt_epi32(u, largest);
            const __m256i tiny = _mm256_cmpgt_epi32(floor, _mm256_min_epi32(ia, ib));
            const F judged = _mm256_castsi256_ps(_mm256_andnot_si256(tiny, calm));
            newA = _mm256_andnot_ps(_mm256_and_ps(judged, _mm256_cmp_ps(ma, t, _CMP_LE_OS)), a);
            newB = _mm256_andnot_ps(_mm256_and_ps(judged, _mm256_cmp_ps(mb, t, _CMP_LE_OS)), b);
        }
    };
};

}  // namespace lanes
}  // namespace
