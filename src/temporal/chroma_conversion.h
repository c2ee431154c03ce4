// Conversion of rebuilt chroma samples to the 16-bit output planes, shared by the
// chroma reconstruction stage and its tests.
#pragma once

#include <cstdint>

// dst[i] for i in [0, count): src[i] + 0.5 truncated toward zero (out of the 32-bit range
// and NaN give -2147483648), saturated to int16, then limited to at most 16384 and at
// least -8192. count is a multiple of 8; src is 16-byte aligned.
void ConvertChromaSamples(const float* src, int count, int16_t* dst);
void ConvertChromaSamplesScalar(const float* src, int count, int16_t* dst);
