// One three-band D4 analysis level. The approximation and companion bands come straight
// from the input through 10-tap composite filters (the D4 low filter convolved with the
// half-sample interpolator or the companion filter, spread to every other tap); the detail
// band is the plain D4 high band. Indices wrap around both ends of the signal.
//
// The summation order fixes every output bit:
//   with t(j) the product on s[2k+j] and t(6) = t(7) = +0.0,
//   - outputs 0, 1, n-2 and n-1 add (((t(-4) + t(-3)) + (t(-2) + t(-1))) +
//     ((t(0) + t(1)) + (t(2) + t(3)))) + ((t(4) + t(5)) + (t(6) + t(7)));
//   - every other output adds P_i = (t(i-4) + t(i)) + t(i+4), i = 0..3, as
//     (P0 + P1) + (P2 + P3);
//   - the detail band is (g0 s0 + g1 s1) + (g2 s2 + g3 s3).
// The vector kernel keeps one output per lane, so every lane adds in exactly this order.
#include <pmmintrin.h>

#include <cstdint>
#include <cstring>

#include "wavelet/kernel_util.h"
#include "wavelet/wavelet_kernels.h"

namespace {

// Taps for offsets -4 .. +5 from 2k.
constexpr float kApprox[10] = {-0.0301851816f, -0.05228227f,   0.257657647f, 0.478628516f,  0.397747576f,
                               0.397747576f,   0.0958957449f, -0.125075132f, -0.0140089914f, 0.00808809511f};
constexpr float kCompanion[10] = {0.00808809511f, 0.0140089914f,  -0.125075132f, -0.225305259f, 0.173603699f,
                                  0.438768744f,   -0.00433439715f, -0.257657647f, -0.05228227f,  0.0301851816f};
// D4 high filter on s[2k] .. s[2k+3].
constexpr float kDetail[4] = {-0.129409522f, -0.224143863f, 0.836516321f, -0.482962906f};

using wavelet_detail::Wrap;

// The order used at the two outputs of each end of the band.
inline float EndSum(const float* t) {
    return (((t[0] + t[1]) + (t[2] + t[3])) + ((t[4] + t[5]) + (t[6] + t[7]))) + ((t[8] + t[9]) + (0.0f + 0.0f));
}

// The order used everywhere else; t[0] is the product at offset -4.
inline float InteriorSum(const float* t) {
    const float p0 = (t[0] + t[4]) + t[8];
    const float p1 = (t[1] + t[5]) + t[9];
    const float p2 = (t[2] + t[6]) + 0.0f;
    const float p3 = (t[3] + t[7]) + 0.0f;
    return (p0 + p1) + (p2 + p3);
}

inline float DetailSum(const float* s) {
    return (kDetail[0] * s[0] + kDetail[1] * s[1]) + (kDetail[2] * s[2] + kDetail[3] * s[3]);
}

// One output of all three bands from its ten input samples x[0 .. 9] = s[2k-4 .. 2k+5].
void Output(const float* x, bool end, float* a, float* c, float* h) {
    float ta[10], tc[10];
    for (int j = 0; j < 10; ++j) {
        ta[j] = kApprox[j] * x[j];
        tc[j] = kCompanion[j] * x[j];
    }
    *a = end ? EndSum(ta) : InteriorSum(ta);
    *c = end ? EndSum(tc) : InteriorSum(tc);
    *h = DetailSum(x + 4);
}

// One output k of all three bands, taken one value at a time with periodic indexing.
void OutputScalar(const float* src, int n, int k, bool end, float* a, float* c, float* h) {
    float x[10];
    for (int j = 0; j < 10; ++j) x[j] = src[Wrap(2 * k + j - 4, 2 * n)];
    Output(x, end, a, c, h);
}

inline bool IsEnd(int k, int n) { return k < 2 || k >= n - 2; }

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

KERNEL_ENTRY void AnalyzeLevelScalar(const float* src, int n, float* approxDst, float* companionBase,
                                      float* detailBase) {
    for (int k = 0; k < n; ++k) {
        OutputScalar(src, n, k, IsEnd(k, n), &approxDst[k], &companionBase[n + k], &detailBase[n + k]);
    }
}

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
