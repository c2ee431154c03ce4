// One three-band analysis level with four outputs per step, one per lane, each adding its
// products in the order of the twin (analyze_level_scalar.cpp): the interior order in
// the inner blocks; the blocks at both ends copy their wrapped samples next to each other
// first and redo their two end outputs in the end order.
#include <pmmintrin.h>

#include <cstdint>
#include <cstring>

#include "wavelet/analyze_level_taps.h"
#include "wavelet/kernel_util.h"
#include "wavelet/wavelet_kernels.h"

namespace {

// The four outputs k .. k+3 in the four lanes, every lane adding its products in the
// interior order. Tap j of output k + l reads s[2k + 2l + j], so the even taps read the
// even samples and the odd taps the odd samples, each window one sample further along
// per two taps. p points at s[2k]; p[-4 .. 11] are read.
ONDREL_ALWAYS_INLINE void Block4(const float* p, float* a, float* c, float* h) {
    // e[q] = s[2k + 2q + 2l] and o[q] = s[2k + 2q + 2l + 1] over lanes l, for q = -2 .. 2.
    __m128 e[5], o[5];
    const __m128 w[7] = {_mm_loadu_ps(p - 4), _mm_loadu_ps(p - 2), _mm_loadu_ps(p),    _mm_loadu_ps(p + 2),
                         _mm_loadu_ps(p + 4), _mm_loadu_ps(p + 6), _mm_loadu_ps(p + 8)};
    for (int q = 0; q < 5; ++q) {
        e[q] = _mm_shuffle_ps(w[q], w[q + 2], _MM_SHUFFLE(2, 0, 2, 0));
        o[q] = _mm_shuffle_ps(w[q], w[q + 2], _MM_SHUFFLE(3, 1, 3, 1));
    }
    const __m128 zero = _mm_setzero_ps();
    auto band = [&](const float* f) {
        // Taps at offsets -4 .. 5 are f[0 .. 9]; offset j = 2q + parity reads window q + 2.
        auto t = [&](int j) {
            const __m128 v = (j & 1) ? o[(j - 1) / 2 + 2] : e[j / 2 + 2];
            return _mm_mul_ps(v, _mm_set1_ps(f[j + 4]));
        };
        const __m128 p0 = _mm_add_ps(_mm_add_ps(t(-4), t(0)), t(4));
        const __m128 p1 = _mm_add_ps(_mm_add_ps(t(-3), t(1)), t(5));
        const __m128 p2 = _mm_add_ps(_mm_add_ps(t(-2), t(2)), zero);
        const __m128 p3 = _mm_add_ps(_mm_add_ps(t(-1), t(3)), zero);
        return _mm_add_ps(_mm_add_ps(p0, p1), _mm_add_ps(p2, p3));
    };
    _mm_storeu_ps(a, band(kApprox));
    _mm_storeu_ps(c, band(kCompanion));
    const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(e[2], _mm_set1_ps(kDetail[0])), _mm_mul_ps(o[2], _mm_set1_ps(kDetail[1]))),
                                _mm_add_ps(_mm_mul_ps(e[3], _mm_set1_ps(kDetail[2])), _mm_mul_ps(o[3], _mm_set1_ps(kDetail[3]))));
    _mm_storeu_ps(h, d);
}

// A block at one end of the band: its 16 input samples s[2k-4 .. 2k+11], wrapped, are
// copied next to each other first; the two outputs at the very end of the band are then
// redone in the end order from the same copy.
void EndBlock4(const float* src, int n, bool first, float* approx, float* companion, float* detail) {
    float window[16];
    const int period = 2 * n;
    const int k = first ? 0 : n - 4;
    if (first) {
        std::memcpy(window, src + period - 4, 4 * sizeof(float));
        std::memcpy(window + 4, src, 12 * sizeof(float));
    } else {
        std::memcpy(window, src + period - 12, 12 * sizeof(float));
        std::memcpy(window + 12, src, 4 * sizeof(float));
    }
    Block4(window + 4, approx + k, companion + k, detail + k);
    // Outputs 0, 1 (first block) or n-2, n-1 (last block): 2 (k' - k) samples into the copy.
    for (int l = first ? 0 : 2; l < (first ? 2 : 4); ++l) {
        Output(window + 2 * l, true, approx + k + l, companion + k + l, detail + k + l);
    }
}

}  // namespace

KERNEL_ENTRY void AnalyzeLevelSse3(const float* src, int n, float* approxDst, float* companionBase,
                                   float* detailBase) {
    if (n % 4 != 0 || n < 8) {
        AnalyzeLevelScalar(src, n, approxDst, companionBase, detailBase);
        return;
    }
    float* companion = companionBase + n;
    float* detail = detailBase + n;
    EndBlock4(src, n, true, approxDst, companion, detail);
    for (int k = 4; k < n - 4; k += 4) Block4(src + 2 * k, approxDst + k, companion + k, detail + k);
    EndBlock4(src, n, false, approxDst, companion, detail);
}
