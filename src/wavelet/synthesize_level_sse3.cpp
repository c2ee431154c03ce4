// One level of three-band synthesis with four output pairs per step, one pair per lane,
// each adding its products in the order of the twin (synthesize_level_scalar.cpp); the
// blocks whose taps wrap gather their neighbours first.
#include <pmmintrin.h>

#include <cstdint>

#include "wavelet/kernel_util.h"
#include "wavelet/synthesis_taps.h"
#include "wavelet/wavelet_kernels.h"

namespace {

using wavelet_detail::Wrap;

// Outputs x[2m .. 2m+7] for m .. m+3, one output pair per lane. Every lane adds its
// products in the order given above, which is the order a four-lane product with two
// horizontal adds and one more product would give, without the horizontal adds.
// a, c and h point at A[m], C[m] and H[m]; a[-2 .. 5], c[-2 .. 5] and h[-1 .. 3] are read.
ONDREL_ALWAYS_INLINE void Block4(const float* a, const float* c, const float* h, float* out) {
    // Window j holds A[m-2+j] .. A[m+1+j] (C likewise).
    const __m128 wa[5] = {_mm_loadu_ps(a - 2), _mm_loadu_ps(a - 1), _mm_loadu_ps(a), _mm_loadu_ps(a + 1),
                          _mm_loadu_ps(a + 2)};
    const __m128 wc[5] = {_mm_loadu_ps(c - 2), _mm_loadu_ps(c - 1), _mm_loadu_ps(c), _mm_loadu_ps(c + 1),
                          _mm_loadu_ps(c + 2)};
    Block4Of(wa, wc, _mm_loadu_ps(h - 1), _mm_loadu_ps(h), out);
}

// A block whose taps wrap: gather the wrapped neighbours of A[m], C[m] and H[m] first.
void WrappedBlock4(const float* a, const float* c, const float* h, int n, int m, float* out) {
    float wa[12], wc[12], wh[12];
    for (int j = 0; j < 12; ++j) {
        const int i = Wrap(m - 4 + j, n);
        wa[j] = a[i];
        wc[j] = c[i];
        wh[j] = h[i];
    }
    Block4(wa + 4, wc + 4, wh + 4, out + 2 * m);
}

}  // namespace

KERNEL_ENTRY void SynthesizeLevelSse3(const float* approximation, const float* companionLine,
                                      const float* detailLine, int n, float* out) {
    if (n % 4 != 0 || n < 8) {
        SynthesizeLevelScalar(approximation, companionLine, detailLine, n, out);
        return;
    }
    const float* c = companionLine + n;
    const float* h = detailLine + n;
    WrappedBlock4(approximation, c, h, n, 0, out);
    for (int m = 4; m < n - 4; m += 4) Block4(approximation + m, c + m, h + m, out + 2 * m);
    WrappedBlock4(approximation, c, h, n, n - 4, out);
}
