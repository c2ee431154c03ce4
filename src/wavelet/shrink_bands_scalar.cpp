// Spatial noise decision on one level: the companion band a and the detail band b are
// judged together, position by position. A position is left alone when either band shows
// structure there (a magnitude or a second difference at or above the structure limit u)
// or when either coefficient is already below the floor; otherwise each coefficient at or
// below the zeroing threshold t becomes +0.0. Every decision uses the values as they were
// before the call, and the second differences are one-sided at both ends (no wrap).
//
// Not-a-number: a NaN magnitude or difference protects its position in the tests against
// u and does not in the tests against the floor, and a NaN coefficient is never zeroed.
#include <cstdint>
#include <cstring>

#include "wavelet/shrink_bands_steps.h"
#include "wavelet/wavelet_kernels.h"

namespace {

inline float Magnitude(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits &= 0x7FFFFFFFu;
    std::memcpy(&v, &bits, sizeof bits);
    return v;
}

// Written so that a NaN operand gives false, as the comparison instructions do.
inline bool Below(float x, float limit) { return x < limit; }
inline bool AtMost(float x, float limit) { return x <= limit; }

}  // namespace

KERNEL_ENTRY void ShrinkBandsScalar(int n, float* companionBase, float* detailBase, float t, float u,
                                    uint8_t animation) {
    if (!Active(u)) return;
    const float floor = animation != 0 ? kAnimationFloor : kFloor;
    float* a = companionBase + n;
    float* b = detailBase + n;
    // Left neighbours as they were before this call changed them.
    float aPrev = a[0], bPrev = b[0];
    for (int k = 0; k < n; ++k) {
        const float ak = a[k], bk = b[k];
        const float aNext = k + 1 < n ? a[k + 1] : a[n - 1];
        const float bNext = k + 1 < n ? b[k + 1] : b[n - 1];
        const float da = (ak + ak) - aPrev - aNext;
        const float db = (bk + bk) - bPrev - bNext;
        const float ma = Magnitude(ak), mb = Magnitude(bk);
        const bool structure = !Below(ma, u) || !Below(mb, u) || !Below(Magnitude(da), u) || !Below(Magnitude(db), u);
        const bool tiny = Below(ma, floor) || Below(mb, floor);
        if (!structure && !tiny) {
            if (AtMost(ma, t)) a[k] = 0.0f;
            if (AtMost(mb, t)) b[k] = 0.0f;
        }
        aPrev = ak;
        bPrev = bk;
    }
}
