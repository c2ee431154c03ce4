// Conversion of rebuilt chroma samples to the 16-bit output planes: add 0.5, truncate
// toward zero (out of range and NaN give -2147483648), saturate to int16, then limit to
// [-8192, 16384].
#include <pmmintrin.h>

#include <cstdint>

#include "temporal/temporal_kernels.h"

namespace {

inline int16_t ChromaSample(float v) {
    int32_t i = _mm_cvttss_si32(_mm_set_ss(v + 0.5f));
    if (i > 32767) i = 32767;
    if (i < -32768) i = -32768;
    if (i > 16384) i = 16384;
    if (i < -8192) i = -8192;
    return int16_t(i);
}

}  // namespace

KERNEL_ENTRY void ConvertChromaSamplesScalar(const float* src, int count, int16_t* dst) {
    for (int i = 0; i < count; ++i) dst[i] = ChromaSample(src[i]);
}
