// The chroma conversion of the twin (convert_chroma_samples_scalar.cpp), eight samples
// per step.
#include <pmmintrin.h>

#include <cstdint>

#include "temporal/temporal_kernels.h"

KERNEL_ENTRY void ConvertChromaSamplesSse3(const float* src, int count, int16_t* dst) {
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128i upper = _mm_set1_epi16(16384);
    const __m128i lower = _mm_set1_epi16(-8192);
    // There is no tail step, so count must be a multiple of 8; otherwise the last pass reads and
    // writes past it.
    for (int i = 0; i < count; i += 8) {
        const __m128i lo = _mm_cvttps_epi32(_mm_add_ps(_mm_load_ps(src + i), half));
        const __m128i hi = _mm_cvttps_epi32(_mm_add_ps(_mm_load_ps(src + i + 4), half));
        // The pack saturates to int16, so 40000 becomes 32767 and then 16384, while NaN, converted
        // to -2147483648, ends at -8192.
        __m128i packed = _mm_packs_epi32(lo, hi);
        packed = _mm_max_epi16(_mm_min_epi16(packed, upper), lower);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), packed);
    }
}
