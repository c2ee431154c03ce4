// One three-band D4 analysis level, the plain twin: every output one value at a time.
// The approximation and companion bands come straight from the input through 10-tap
// composite filters (the D4 low filter convolved with the half-sample interpolator or the
// companion filter, spread to every other tap); the detail band is the plain D4 high
// band. Indices wrap around both ends of the signal.
//
// The summation order fixes every output bit:
//   with t(j) the product on s[2k+j] and t(6) = t(7) = +0.0,
//   - outputs 0, 1, n-2 and n-1 add (((t(-4) + t(-3)) + (t(-2) + t(-1))) +
//     ((t(0) + t(1)) + (t(2) + t(3)))) + ((t(4) + t(5)) + (t(6) + t(7)));
//   - every other output adds P_i = (t(i-4) + t(i)) + t(i+4), i = 0..3, as
//     (P0 + P1) + (P2 + P3);
//   - the detail band is (g0 s0 + g1 s1) + (g2 s2 + g3 s3).
// The vector kernels keep one output per lane, so every lane adds in exactly this order.
#include <cstdint>

#include "wavelet/analyze_level_taps.h"
#include "wavelet/kernel_util.h"
#include "wavelet/wavelet_kernels.h"

namespace {

using wavelet_detail::Wrap;

// One output k of all three bands, taken one value at a time with periodic indexing.
void OutputScalar(const float* src, int n, int k, bool end, float* a, float* c, float* h) {
    float x[10];
    for (int j = 0; j < 10; ++j) x[j] = src[Wrap(2 * k + j - 4, 2 * n)];
    Output(x, end, a, c, h);
}

inline bool IsEnd(int k, int n) { return k < 2 || k >= n - 2; }

}  // namespace

KERNEL_ENTRY void AnalyzeLevelScalar(const float* src, int n, float* approxDst, float* companionBase,
                                     float* detailBase) {
    for (int k = 0; k < n; ++k) {
        OutputScalar(src, n, k, IsEnd(k, n), &approxDst[k], &companionBase[n + k], &detailBase[n + k]);
    }
}
