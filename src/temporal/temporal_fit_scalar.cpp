// Least-squares fit over three frames of the coarsest approximation band.
//
// For each coefficient a straight line is fitted, over time -1, 0, +1, through the
// current value and those neighbours that lie strictly within the threshold of it; the
// output is the line's value at time 0. The division N / U is replaced by the
// processor's reciprocal estimate and two Newton-Raphson steps, so that the U = 0 of a
// coefficient without accepted neighbours never reaches a true division (the driver
// runs with division by zero unmasked); that element keeps its current value.
#include <pmmintrin.h>

#include <cstdint>
#include <cstring>

#include "temporal/temporal_kernels.h"

namespace {

// Clears the sign bit, whatever the value (NaN included).
inline float ClearSign(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    bits &= 0x7FFFFFFFu;
    std::memcpy(&v, &bits, 4);
    return v;
}

}  // namespace

KERNEL_ENTRY void TemporalFitScalar(const float* previous, const float* current, const float* next, int count,
                                    float* out, const float* thresholds) {
    for (int k = 0; k < count; ++k) {
        const float p = previous[k];
        const float c = current[k];
        const float q = next[k];
        const float limit = thresholds[k % 4];

        const bool takeP = ClearSign(p - c) < limit;
        const bool takeQ = ClearSign(q - c) < limit;
        const float m = takeP ? 1.0f : 0.0f;
        const float r = takeQ ? 1.0f : 0.0f;
        const float pm = takeP ? p : 0.0f;
        const float qm = takeQ ? q : 0.0f;

        const float t = m + r;
        const float d = r + (-m);
        const float s = (pm + c) + qm;
        const float w = ((-m) * pm) + (r * qm);

        const float n = (s * t) - (w * d);
        const float u = ((t + 1.0f) * t) - (d * d);

        // The same estimate as the four-lane instruction, one lane at a time.
        const float y0 = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(u)));
        const float y1 = (y0 + y0) - ((u * y0) * y0);
        const float fit = (n * y1) * (2.0f - (u * y1));

        out[k] = (t > 0.0f) ? fit : c;
    }
}
