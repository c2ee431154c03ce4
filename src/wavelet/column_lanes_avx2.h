// The column lanes (column_lanes.h) at 256 bits: eight lanes per vector, the shrinkage
// decision of shrink_decision_avx2.h. Included by the AVX2 vertical stage only;
// everything here has internal linkage.
#pragma once

#include <immintrin.h>

#include "wavelet/column_lanes.h"
#include "wavelet/kernel_util.h"
#include "wavelet/shrink_decision_avx2.h"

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

    struct Decider {
        ::Decider decide;
        Decider(float u, float t, float floor)
            : decide{_mm256_set1_ps(u), _mm256_set1_ps(t), _mm256_set1_ps(floor),
                     _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))} {}
        ONDREL_ALWAYS_INLINE void operator()(F a, F aLeft, F aRight, F b, F bLeft, F bRight, F& newA, F& newB) const {
            decide(a, aLeft, aRight, b, bLeft, bRight, newA, newB);
        }
    };
};

}  // namespace lanes
}  // namespace
