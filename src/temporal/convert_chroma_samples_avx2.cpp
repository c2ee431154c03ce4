// The 16-bit chroma conversion (see convert_chroma_samples_scalar.cpp), sixteen samples per
// step; a count that is not a multiple of 16 ends with one eight-sample step.
#include <immintrin.h>

#include <cstdint>

#include "temporal/temporal_kernels.h"

KERNEL_ENTRY void ConvertChromaSamplesAvx2(const float* src, int count, int16_t* dst) {
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256i upper = _mm256_set1_epi16(16384);
    const __m256i lower = _mm256_set1_epi16(-8192);
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i lo = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_loadu_ps(src + i), half));
        const __m256i hi = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_loadu_ps(src + i + 8), half));
        // The pack works within each 128-bit half: lo0-3 hi0-3 | lo4-7 hi4-7.
        __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), _MM_SHUFFLE(3, 1, 2, 0));
        packed = _mm256_max_epi16(_mm256_min_epi16(packed, upper), lower);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), packed);
    }
    if (i < count) {
        const __m128 half4 = _mm_set1_ps(0.5f);
        const __m128i lo = _mm_cvttps_epi32(_mm_add_ps(_mm_load_ps(src + i), half4));
        const __m128i hi = _mm_cvttps_epi32(_mm_add_ps(_mm_load_ps(src + i + 4), half4));
        __m128i packed = _mm_packs_epi32(lo, hi);
        packed = _mm_max_epi16(_mm_min_epi16(packed, _mm256_castsi256_si128(upper)), _mm256_castsi256_si128(lower));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), packed);
    }
}
