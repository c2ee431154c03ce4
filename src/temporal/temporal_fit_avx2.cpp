// The three-frame fit, eight coefficients per step (see temporal_fit_scalar.cpp for the fit
// itself). Each lane performs the same operations in the same order as the four-lane
// kernel; the four thresholds are repeated in both halves of the vector, so element k
// still uses lane k mod 4. The reciprocal estimate of the eight-lane instruction gives
// the same bits per lane as the four-lane one. A count that is not a multiple of 8 ends
// with one four-lane step.
//
// The denominator U = (T + 1) T - D D takes three values only: T = M + R and D = R - M
// with M, R each 0 or 1 give U = 0 (no neighbour: the fit is not used), 1 (one
// neighbour) or 6 (both). The reciprocal and its Newton-Raphson factors are therefore
// formed once per call, for U = 1 and U = 6, by the same instructions on the same values
// as in every lane, and each lane picks its pair: the same bits as forming them per lane.
#include <immintrin.h>

#include <cstdint>

#include "temporal/temporal_kernels.h"

KERNEL_ENTRY void TemporalFitAvx2(const float* previous, const float* current, const float* next, int count,
                                  float* out, const float* thresholds) {
    const __m128 threshold4 = _mm_load_ps(thresholds);
    const __m256 threshold = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(thresholds));
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 signBit = _mm256_castsi256_ps(_mm256_set1_epi32(int32_t(0x80000000u)));
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 two = _mm256_set1_ps(2.0f);
    const __m256 zero = _mm256_setzero_ps();
    // y1 = 2 y0 - (U y0) y0 and the last factor 2 - U y1, for U = 1 and U = 6.
    auto factors = [&](float value, __m256& y1, __m256& last) {
        const __m256 u = _mm256_set1_ps(value);
        const __m256 y0 = _mm256_rcp_ps(u);
        y1 = _mm256_sub_ps(_mm256_add_ps(y0, y0), _mm256_mul_ps(_mm256_mul_ps(u, y0), y0));
        last = _mm256_sub_ps(two, _mm256_mul_ps(u, y1));
    };
    __m256 y1One, lastOne, y1Six, lastSix;
    factors(1.0f, y1One, lastOne);
    factors(6.0f, y1Six, lastSix);

    int k = 0;
    for (; k + 8 <= count; k += 8) {
        _mm_prefetch(reinterpret_cast<const char*>(previous + k) + 128, _MM_HINT_NTA);
        _mm_prefetch(reinterpret_cast<const char*>(current + k) + 128, _MM_HINT_NTA);
        _mm_prefetch(reinterpret_cast<const char*>(next + k) + 128, _MM_HINT_NTA);
        const __m256 p = _mm256_loadu_ps(previous + k);
        const __m256 c = _mm256_loadu_ps(current + k);
        const __m256 q = _mm256_loadu_ps(next + k);

        // Neighbour test: strict, unordered rejects (LT_OS is the predicate of cmpltps).
        const __m256 takeP = _mm256_cmp_ps(_mm256_and_ps(_mm256_sub_ps(p, c), absMask), threshold, _CMP_LT_OS);
        const __m256 takeQ = _mm256_cmp_ps(_mm256_and_ps(_mm256_sub_ps(q, c), absMask), threshold, _CMP_LT_OS);
        const __m256 m = _mm256_and_ps(takeP, one);
        const __m256 r = _mm256_and_ps(takeQ, one);
        const __m256 pm = _mm256_and_ps(takeP, p);
        const __m256 qm = _mm256_and_ps(takeQ, q);
        const __m256 negM = _mm256_xor_ps(m, signBit);

        const __m256 t = _mm256_add_ps(m, r);
        const __m256 d = _mm256_add_ps(r, negM);
        const __m256 s = _mm256_add_ps(_mm256_add_ps(pm, c), qm);
        const __m256 w = _mm256_add_ps(_mm256_mul_ps(negM, pm), _mm256_mul_ps(r, qm));

        const __m256 n = _mm256_sub_ps(_mm256_mul_ps(s, t), _mm256_mul_ps(w, d));
        // U = 6 where both neighbours are taken, 1 where one is (0 lanes keep c).
        const __m256 both = _mm256_and_ps(takeP, takeQ);
        const __m256 y1 = _mm256_blendv_ps(y1One, y1Six, both);
        const __m256 fit = _mm256_mul_ps(_mm256_mul_ps(n, y1), _mm256_blendv_ps(lastOne, lastSix, both));

        const __m256 useFit = _mm256_cmp_ps(t, zero, _CMP_GT_OS);
        _mm256_storeu_ps(out + k, _mm256_blendv_ps(c, fit, useFit));
    }
    if (k < count) {
        // Four elements left: k is a multiple of 8, so they take threshold lanes 0 .. 3.
        const __m128 absMask4 = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        const __m128 signBit4 = _mm_castsi128_ps(_mm_set1_epi32(int32_t(0x80000000u)));
        const __m128 one4 = _mm_set1_ps(1.0f);
        const __m128 p = _mm_load_ps(previous + k);
        const __m128 c = _mm_load_ps(current + k);
        const __m128 q = _mm_load_ps(next + k);

        const __m128 takeP = _mm_cmplt_ps(_mm_and_ps(_mm_sub_ps(p, c), absMask4), threshold4);
        const __m128 takeQ = _mm_cmplt_ps(_mm_and_ps(_mm_sub_ps(q, c), absMask4), threshold4);
        const __m128 m = _mm_and_ps(takeP, one4);
        const __m128 r = _mm_and_ps(takeQ, one4);
        const __m128 pm = _mm_and_ps(takeP, p);
        const __m128 qm = _mm_and_ps(takeQ, q);
        const __m128 negM = _mm_xor_ps(m, signBit4);

        const __m128 t = _mm_add_ps(m, r);
        const __m128 d = _mm_add_ps(r, negM);
        const __m128 s = _mm_add_ps(_mm_add_ps(pm, c), qm);
        const __m128 w = _mm_add_ps(_mm_mul_ps(negM, pm), _mm_mul_ps(r, qm));

        const __m128 n = _mm_sub_ps(_mm_mul_ps(s, t), _mm_mul_ps(w, d));
        const __m128 both = _mm_and_ps(takeP, takeQ);
        const __m128 y1 = _mm_blendv_ps(_mm256_castps256_ps128(y1One), _mm256_castps256_ps128(y1Six), both);
        const __m128 fit = _mm_mul_ps(_mm_mul_ps(n, y1),
                                      _mm_blendv_ps(_mm256_castps256_ps128(lastOne), _mm256_castps256_ps128(lastSix), both));

        const __m128 useFit = _mm_cmpgt_ps(t, _mm_setzero_ps());
        _mm_store_ps(out + k, _mm_blendv_ps(c, fit, useFit));
    }
}
