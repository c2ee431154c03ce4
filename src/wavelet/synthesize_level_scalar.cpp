// One level of three-band D4 synthesis, the inverse of AnalyzeLevel. The composite taps
// fold the low-band recovery into the D4 synthesis, so each output pair takes five taps on
// the approximation band, five on the companion band and two on the detail band.
// Indices wrap around both ends of the bands.
//
// Summation order per output: A part ((t0 + t1) + (t2 + t3)) + t4, C part likewise, H part
// (tap on H[m-1]) + (tap on H[m]), output (A part + C part) + H part. The vector kernel
// keeps one output pair per lane, so no lane ever adds in a different order.
#include <cstdint>

#include "wavelet/kernel_util.h"
#include "wavelet/synthesis_taps.h"
#include "wavelet/wavelet_kernels.h"

namespace {

using wavelet_detail::Wrap;

inline float FiveTaps(const float* taps, const float* v) {
    return ((taps[0] * v[0] + taps[1] * v[1]) + (taps[2] * v[2] + taps[3] * v[3])) + taps[4] * v[4];
}

}  // namespace

KERNEL_ENTRY void SynthesizeLevelScalar(const float* approximation, const float* companionLine,
                                        const float* detailLine, int n, float* out) {
    const float* c = companionLine + n;
    const float* h = detailLine + n;
    for (int m = 0; m < n; ++m) {
        float va[5], vc[5];
        for (int j = 0; j < 5; ++j) {
            va[j] = approximation[Wrap(m - 2 + j, n)];
            vc[j] = c[Wrap(m - 2 + j, n)];
        }
        const float hPrev = h[Wrap(m - 1, n)];
        const float hCur = h[m];
        const float evenH = kEvenH[0] * hPrev + kEvenH[1] * hCur;
        const float oddH = kOddH[0] * hPrev + kOddH[1] * hCur;
        out[2 * m] = (FiveTaps(kEvenA, va) + FiveTaps(kEvenC, vc)) + evenH;
        out[2 * m + 1] = (FiveTaps(kOddA, va) + FiveTaps(kOddC, vc)) + oddH;
    }
}
