// The column lanes (column_lanes.h) at 512 bits: sixteen lanes per vector, the shrinkage
// decision in mask registers with the comparisons of the other levels (a comparison with
// a NaN protects against u and does not against the floor, and a zeroed coefficient is
// +0.0). Included by the AVX-512 vertical stage only; everything here has internal
// linkage.
#pragma once

#include "platform/avx512_intrinsics.h"

#include "wavelet/column_lanes.h"
#include "wavelet/kernel_util.h"

namespace {
namespace lanes {

struct Zmm {
    using F = __m512;
    static constexpr int kLanes = 16;
    static ONDREL_ALWAYS_INLINE F Load(const float* p) { return _mm512_loadu_ps(p); }
    static ONDREL_ALWAYS_INLINE void Store(float* p, F v) { _mm512_storeu_ps(p, v); }
    static ONDREL_ALWAYS_INLINE F Add(F a, F b) { return _mm512_add_ps(a, b); }
    static ONDREL_ALWAYS_INLINE F Mul(F v, float tap) { return _mm512_mul_ps(v, _mm512_set1_ps(tap)); }
    static ONDREL_ALWAYS_INLINE F Zero() { return _mm512_setzero_ps(); }

    struct Decider {
        F u, t, floor;
        __m512i absMask;
        Decider(float u_, float t_, float floor_)
            : u(_mm512_set1_ps(u_)), t(_mm512_set1_ps(t_)), floor(_mm512_set1_ps(floor_)),
              absMask(_mm512_set1_epi32(0x7FFFFFFF)) {}
        ONDREL_ALWAYS_INLINE F Abs(F v) const {
            return _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(v), absMask));
        }
        ONDREL_ALWAYS_INLINE void operator()(F a, F aLeft, F aRight, F b, F bLeft, F bRight, F& newA, F& newB) const {
            const F da = _mm512_sub_ps(_mm512_sub_ps(_mm512_add_ps(a, a), aLeft), aRight);
            const F db = _mm512_sub_ps(_mm512_sub_ps(_mm512_add_ps(b, b), bLeft), bRight);
            const F ma = Abs(a), mb = Abs(b);
            // "not below u" is true for NaN; "below the floor" is false for NaN.
            const __mmask16 keep = _mm512_cmp_ps_mask(ma, u, _CMP_NLT_US) | _mm512_cmp_ps_mask(mb, u, _CMP_NLT_US) |
                                   _mm512_cmp_ps_mask(Abs(da), u, _CMP_NLT_US) |
                                   _mm512_cmp_ps_mask(Abs(db), u, _CMP_NLT_US) |
                                   _mm512_cmp_ps_mask(ma, floor, _CMP_LT_OS) | _mm512_cmp_ps_mask(mb, floor, _CMP_LT_OS);
            const __mmask16 zeroA = _mm512_mask_cmp_ps_mask(__mmask16(~keep), ma, t, _CMP_LE_OS);
            const __mmask16 zeroB = _mm512_mask_cmp_ps_mask(__mmask16(~keep), mb, t, _CMP_LE_OS);
            // Lanes left out of the mask become +0.0.
            newA = _mm512_maskz_mov_ps(__mmask16(~zeroA), a);
            newB = _mm512_maskz_mov_ps(__mmask16(~zeroB), b);
        }
    };
};

}  // namespace lanes
}  // namespace
