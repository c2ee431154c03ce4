// The low-band recovery with eight outputs per step: every output adds its eight products
// one by one from +0.0 in the order of RecoverLowBandSse3 and the twin (A[k-1], C[k-1],
// A[k], C[k], A[k+1], C[k+1], A[k+2], C[k+2]), one output per lane. The interior takes
// eight outputs per step and a last step of four where n - 8 is not a multiple of eight;
// the first and last four gather their wrapped neighbours first.
#include <immintrin.h>

#include "wavelet/kernel_util.h"
#include "wavelet/recover_low_band_taps.h"
#include "wavelet/wavelet_kernels.h"

namespace {

using wavelet_detail::CleanUpperState;

using wavelet_detail::Wrap;

// Outputs k .. k+3; a[-1 .. 5] and c[-1 .. 5] are read.
inline __attribute__((always_inline)) void Block4(const float* a, const float* c, float* dst) {
    __m128 acc = _mm_setzero_ps();
    for (int j = 0; j < 4; ++j) {
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(kA[j]), _mm_loadu_ps(a + j - 1)));
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(kC[j]), _mm_loadu_ps(c + j - 1)));
    }
    _mm_storeu_ps(dst, acc);
}

// Outputs k .. k+7; a[-1 .. 9] and c[-1 .. 9] are read.
inline __attribute__((always_inline)) void Block8(const float* a, const float* c, float* dst) {
    __m256 acc = _mm256_setzero_ps();
    for (int j = 0; j < 4; ++j) {
        acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(kA[j]), _mm256_loadu_ps(a + j - 1)));
        acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(kC[j]), _mm256_loadu_ps(c + j - 1)));
    }
    _mm256_storeu_ps(dst, acc);
}

void WrappedBlock4(const float* a, const float* c, int n, int k, float* dst) {
    float wa[8], wc[8];
    for (int j = 0; j < 8; ++j) {
        wa[j] = a[Wrap(k - 1 + j, n)];
        wc[j] = c[Wrap(k - 1 + j, n)];
    }
    Block4(wa + 1, wc + 1, dst + k);
}

}  // namespace

KERNEL_ENTRY void RecoverLowBandAvx2(const float* src, int n, float* dst) {
    const CleanUpperState clean;
    if (n % 4 != 0 || n < 8) {
        RecoverLowBandScalar(src, n, dst);
        return;
    }
    const float* a = src;
    const float* c = src + n;
    WrappedBlock4(a, c, n, 0, dst);
    int k = 4;
    for (; k + 8 <= n - 4; k += 8) Block8(a + k, c + k, dst + k);
    if (k < n - 4) Block4(a + k, c + k, dst + k);
    WrappedBlock4(a, c, n, n - 4, dst);
}
