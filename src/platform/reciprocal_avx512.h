// The approximate reciprocal inside 512-bit code. The filter's reciprocal is the SSE
// estimate (rcpps); the 512-bit instruction set has only rcp14, a different and closer
// approximation that gives other bits. So a 512-bit vector's estimate is taken as two
// 256-bit rcpps, whose bits equal those of the 128-bit instruction lane for lane. The
// helper is there for the files compiled for AVX-512 only, with internal linkage, as
// everything those files share with each other; the two functions at the end are for the
// tests.
#pragma once

#if defined(__AVX512F__) && defined(__AVX512DQ__)
#include "platform/avx512_intrinsics.h"

namespace platform {
namespace {

inline __attribute__((always_inline)) __m512 ReciprocalEstimate(__m512 v) {
    const __m256 lo = _mm256_rcp_ps(_mm512_castps512_ps256(v));
    const __m256 hi = _mm256_rcp_ps(_mm512_extractf32x8_ps(v, 1));
    return _mm512_insertf32x8(_mm512_castps256_ps512(lo), hi, 1);
}

}  // namespace
}  // namespace platform
#endif

namespace platform {

// The estimate above, and rcp14's, of count floats: the test shows that its inputs tell
// the two apart and that the first gives the bits of rcpps. Processors with AVX-512 (F,
// DQ) only.
void ReciprocalEstimateAvx512(const float* in, float* out, int count);
void Reciprocal14Avx512(const float* in, float* out, int count);

}  // namespace platform
