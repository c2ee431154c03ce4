/*
 * Applies a 512-bit operation to a float array of any length, sixteen floats a step, under a mask
 * that shortens the last step.
 */
#include "platform/reciprocal_avx512.h"

namespace platform {

namespace {
template <class Op>
void Each16(const float* in, float* out, int count, Op op) {
    for (int i = 0; i < count; i += 16) {
        // Count 20 leaves 4 for the second step: mask 0x000F, so no float past the end is touched.
        const __mmask16 held = count - i >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (count - i)) - 1);
        _mm512_mask_storeu_ps(out + i, held, op(_mm512_maskz_loadu_ps(held, in + i)));
    }
    _mm256_zeroupper();
}
}  // namespace

void ReciprocalEstimateAvx512(const float* in, float* out, int count) {
    Each16(in, out, count, [](__m512 v) { return ReciprocalEstimate(v); });
}

void Reciprocal14Avx512(const float* in, float* out, int count) {
    Each16(in, out, count, [](__m512 v) { return _mm512_rcp14_ps(v); });
}

}  // namespace platform
