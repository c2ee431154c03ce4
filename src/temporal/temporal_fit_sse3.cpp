// The three-frame fit of the twin (temporal_fit_scalar.cpp) four coefficients at a time,
// with the same reciprocal estimate (rcpps) and Newton-Raphson steps. The denominator U
// is 0, 1 or 6 (see temporal_fit_avx2.cpp), so the reciprocal and its factors are formed
// once per call for U = 1 and U = 6, and each lane picks its pair.
#include <pmmintrin.h>

#include <cstdint>

#include "temporal/temporal_kernels.h"

KERNEL_ENTRY void TemporalFitSse3(const float* previous, const float* current, const float* next, int count,
                                  float* out, const float* thresholds) {
    const __m128 threshold = _mm_load_ps(thresholds);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 signBit = _mm_castsi128_ps(_mm_set1_epi32(int32_t(0x80000000u)));
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 zero = _mm_setzero_ps();
    // y1 = 2 y0 - (U y0) y0 and the last factor 2 - U y1, for U = 1 and U = 6.
    auto factors = [&](float value, __m128& y1, __m128& last) {
        const __m128 u = _mm_set1_ps(value);
        const __m128 y0 = _mm_rcp_ps(u);
        y1 = _mm_sub_ps(_mm_add_ps(y0, y0), _mm_mul_ps(_mm_mul_ps(u, y0), y0));
        last = _mm_sub_ps(two, _mm_mul_ps(u, y1));
    };
    __m128 y1One, lastOne, y1Six, lastSix;
    factors(1.0f, y1One, lastOne);
    factors(6.0f, y1Six, lastSix);

    for (int k = 0; k < count; k += 4) {
        _mm_prefetch(reinterpret_cast<const char*>(previous + k) + 112, _MM_HINT_NTA);
        _mm_prefetch(reinterpret_cast<const char*>(current + k) + 112, _MM_HINT_NTA);
        _mm_prefetch(reinterpret_cast<const char*>(next + k) + 112, _MM_HINT_NTA);
        const __m128 p = _mm_load_ps(previous + k);
        const __m128 c = _mm_load_ps(current + k);
        const __m128 q = _mm_load_ps(next + k);

        // Neighbour test: strict, unordered rejects.
        const __m128 takeP = _mm_cmplt_ps(_mm_and_ps(_mm_sub_ps(p, c), absMask), threshold);
        const __m128 takeQ = _mm_cmplt_ps(_mm_and_ps(_mm_sub_ps(q, c), absMask), threshold);
        const __m128 m = _mm_and_ps(takeP, one);
        const __m128 r = _mm_and_ps(takeQ, one);
        const __m128 pm = _mm_and_ps(takeP, p);
        const __m128 qm = _mm_and_ps(takeQ, q);
        const __m128 negM = _mm_xor_ps(m, signBit);

        const __m128 t = _mm_add_ps(m, r);
        const __m128 d = _mm_add_ps(r, negM);
        const __m128 s = _mm_add_ps(_mm_add_ps(pm, c), qm);
        const __m128 w = _mm_add_ps(_mm_mul_ps(negM, pm), _mm_mul_ps(r, qm));

        const __m128 n = _mm_sub_ps(_mm_mul_ps(s, t), _mm_mul_ps(w, d));
        // U = 6 where both neighbours are taken, 1 where one is (0 lanes keep c).
        const __m128 both = _mm_and_ps(takeP, takeQ);
        const __m128 y1 = _mm_or_ps(_mm_and_ps(both, y1Six), _mm_andnot_ps(both, y1One));
        const __m128 fit = _mm_mul_ps(_mm_mul_ps(n, y1), _mm_or_ps(_mm_and_ps(both, lastSix), _mm_andnot_ps(both, lastOne)));

        const __m128 useFit = _mm_cmpgt_ps(t, zero);
        _mm_store_ps(out + k, _mm_or_ps(_mm_and_ps(useFit, fit), _mm_andnot_ps(useFit, c)));
    }
}
