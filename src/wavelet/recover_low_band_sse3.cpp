// The low-band recovery with four outputs per step, one per lane, each adding its eight
// products from +0.0 in the order of the twin (recover_low_band_scalar.cpp); the first
// and last step gather their wrapped neighbours first.
#include <pmmintrin.h>

#include "wavelet/kernel_util.h"
#include "wavelet/recover_low_band_taps.h"
#include "wavelet/wavelet_kernels.h"

namespace {

using wavelet_detail::Wrap;

// Outputs k .. k+3; a and c point at A[k] and C[k], a[-1 .. 5] and c[-1 .. 5] are read.
ONDREL_ALWAYS_INLINE void Block4(const float* a, const float* c, float* dst) {
    __m128 acc = _mm_setzero_ps();
    for (int j = 0; j < 4; ++j) {
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(kA[j]), _mm_loadu_ps(a + j - 1)));
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(kC[j]), _mm_loadu_ps(c + j - 1)));
    }
    _mm_storeu_ps(dst, acc);
}

// First and last step: gather the neighbours from the other end of the band.
void WrappedBlock4(const float* a, const float* c, int n, int k, float* dst) {
    float wa[8], wc[8];
    for (int j = 0; j < 8; ++j) {
        wa[j] = a[Wrap(k - 1 + j, n)];
        wc[j] = c[Wrap(k - 1 + j, n)];
    }
    Block4(wa + 1, wc + 1, dst + k);
}

}  // namespace

KERNEL_ENTRY void RecoverLowBandSse3(const float* src, int n, float* dst) {
    if (n % 4 != 0 || n < 8) {
        RecoverLowBandScalar(src, n, dst);
        return;
    }
    const float* a = src;
    const float* c = src + n;
    WrappedBlock4(a, c, n, 0, dst);
    for (int k = 4; k < n - 4; k += 4) Block4(a + k, c + k, dst + k);
    WrappedBlock4(a, c, n, n - 4, dst);
}
