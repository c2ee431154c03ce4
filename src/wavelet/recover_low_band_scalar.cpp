// Plain D4 low band from an approximation band and its companion band: the time-reversed
// half-sample interpolator on A plus the time-reversed companion filter on C, positions
// k-1 .. k+2, wrapping at both ends. The eight products are added one by one from +0.0 in
// the order A[k-1], C[k-1], A[k], C[k], A[k+1], C[k+1], A[k+2], C[k+2].
#include "wavelet/kernel_util.h"
#include "wavelet/recover_low_band_taps.h"
#include "wavelet/wavelet_kernels.h"

using wavelet_detail::Wrap;

KERNEL_ENTRY void RecoverLowBandScalar(const float* src, int n, float* dst) {
    const float* a = src;
    const float* c = src + n;
    for (int k = 0; k < n; ++k) {
        float sum = 0.0f;
        for (int j = 0; j < 4; ++j) {
            const int i = Wrap(k - 1 + j, n);
            sum += kA[j] * a[i];
            sum += kC[j] * c[i];
        }
        dst[k] = sum;
    }
}
