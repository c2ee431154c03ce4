// One three-band D4 analysis level. The approximation and companion bands come straight
// from the input through 10-tap composite filters (the D4 low filter convolved with the
// half-sample interpolator or the companion filter, spread to every other tap); the detail
// band is the plain D4 high band. Indices wrap around both ends of the signal.
//
// The summation order fixes every output bit:
//   - outputs 0, 1, n-2 and n-1 add the ten products pairwise from the left, padded with
//     two zero products to eight pairs;
//   - every other output adds lanes P_i = (t(i-4) + t(i)) + t(i+4), i = 0..3, as
//     (P0 + P1) + (P2 + P3), with t(6) = t(7) = +0.0;
//   - the detail band is (g0 s0 + g1 s1) + (g2 s2 + g3 s3).
// The interior order is what a four-lane product sum followed by two horizontal adds gives.
#include <pmmintrin.h>

#include <cstdint>

#include "wavelet/kernel_util.h"
#include "wavelet/wavelet.h"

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

// One output k of all three bands, taken one value at a time with periodic indexing.
void OutputScalar(const float* src, int n, int k, bool end, float* a, float* c, float* h) {
    const int period = 2 * n;
    float x[10];
    for (int j = 0; j < 10; ++j) x[j] = src[Wrap(2 * k + j - 4, period)];
    float ta[10], tc[10];
    for (int j = 0; j < 10; ++j) {
        ta[j] = kApprox[j] * x[j];
        tc[j] = kCompanion[j] * x[j];
    }
    *a = end ? EndSum(ta) : InteriorSum(ta);
    *c = end ? EndSum(tc) : InteriorSum(tc);
    *h = DetailSum(x + 4);
}

inline bool IsEnd(int k, int n) { return k < 2 || k >= n - 2; }

// Lane sums P_i of one output from its windows s[2m-4 ..] and s[2m ..] and the products
// ta2, tc2 of its third window (lanes 0 and 1; lanes 2 and 3 exact +0.0): for the
// approximation band (pa), the companion band (pc), and the detail products (ph).
ONDREL_ALWAYS_INLINE void Products(__m128 v0, __m128 v1, __m128 ta2, __m128 tc2, __m128& pa, __m128& pc,
                                   __m128& ph) {
    pa = _mm_add_ps(_mm_add_ps(_mm_mul_ps(v0, _mm_setr_ps(kApprox[0], kApprox[1], kApprox[2], kApprox[3])),
                               _mm_mul_ps(v1, _mm_setr_ps(kApprox[4], kApprox[5], kApprox[6], kApprox[7]))),
                    ta2);
    pc = _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(v0, _mm_setr_ps(kCompanion[0], kCompanion[1], kCompanion[2], kCompanion[3])),
                   _mm_mul_ps(v1, _mm_setr_ps(kCompanion[4], kCompanion[5], kCompanion[6], kCompanion[7]))),
        tc2);
    ph = _mm_mul_ps(v1, _mm_setr_ps(kDetail[0], kDetail[1], kDetail[2], kDetail[3]));
}

// Interior order for the four outputs k .. k+3. p points at s[2k]; p[-4 .. 11] are read.
ONDREL_ALWAYS_INLINE void Block4(const float* p, float* a, float* c, float* h) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 w0 = _mm_loadu_ps(p - 4);
    const __m128 w1 = _mm_loadu_ps(p);
    const __m128 w2 = _mm_loadu_ps(p + 4);
    const __m128 w3 = _mm_loadu_ps(p + 8);
    // Windows of output k + 1 and k + 3 start two samples later.
    const __m128 w01 = _mm_shuffle_ps(w0, w1, _MM_SHUFFLE(1, 0, 3, 2));
    const __m128 w12 = _mm_shuffle_ps(w1, w2, _MM_SHUFFLE(1, 0, 3, 2));
    const __m128 w23 = _mm_shuffle_ps(w2, w3, _MM_SHUFFLE(1, 0, 3, 2));
    // The last two taps of output k read w2 lanes 0, 1 and those of output k + 1 lanes 2, 3
    // (w3 for k + 2 and k + 3): one product serves two outputs, split with exact zeros.
    const __m128 fa2 = _mm_setr_ps(kApprox[8], kApprox[9], kApprox[8], kApprox[9]);
    const __m128 fc2 = _mm_setr_ps(kCompanion[8], kCompanion[9], kCompanion[8], kCompanion[9]);
    const __m128 ta2 = _mm_mul_ps(w2, fa2), tc2 = _mm_mul_ps(w2, fc2);
    const __m128 ta3 = _mm_mul_ps(w3, fa2), tc3 = _mm_mul_ps(w3, fc2);

    __m128 pa0, pc0, ph0, pa1, pc1, ph1;
    Products(w0, w1, _mm_movelh_ps(ta2, zero), _mm_movelh_ps(tc2, zero), pa0, pc0, ph0);
    Products(w01, w12, _mm_movehl_ps(zero, ta2), _mm_movehl_ps(zero, tc2), pa1, pc1, ph1);
    const __m128 a01 = _mm_hadd_ps(pa0, pa1);
    const __m128 c01 = _mm_hadd_ps(pc0, pc1);
    const __m128 h01 = _mm_hadd_ps(ph0, ph1);
    Products(w1, w2, _mm_movelh_ps(ta3, zero), _mm_movelh_ps(tc3, zero), pa0, pc0, ph0);
    Products(w12, w23, _mm_movehl_ps(zero, ta3), _mm_movehl_ps(zero, tc3), pa1, pc1, ph1);
    _mm_storeu_ps(a, _mm_hadd_ps(a01, _mm_hadd_ps(pa0, pa1)));
    _mm_storeu_ps(c, _mm_hadd_ps(c01, _mm_hadd_ps(pc0, pc1)));
    _mm_storeu_ps(h, _mm_hadd_ps(h01, _mm_hadd_ps(ph0, ph1)));
}

// A block whose taps wrap: copy its 16 input samples, wrapped, next to each other first.
void WrappedBlock4(const float* src, int n, int k, float* approx, float* companion, float* detail) {
    float window[16];
    for (int j = 0; j < 16; ++j) window[j] = src[Wrap(2 * k - 4 + j, 2 * n)];
    Block4(window + 4, approx + k, companion + k, detail + k);
}

}  // namespace

void AnalyzeLevelScalar(const float* src, int n, float* approxDst, float* companionBase, float* detailBase) {
    for (int k = 0; k < n; ++k) {
        OutputScalar(src, n, k, IsEnd(k, n), &approxDst[k], &companionBase[n + k], &detailBase[n + k]);
    }
}

void AnalyzeLevel(const float* src, int n, float* approxDst, float* companionBase, float* detailBase) {
    if (n % 4 != 0 || n < 8) {
        AnalyzeLevelScalar(src, n, approxDst, companionBase, detailBase);
        return;
    }
    float* companion = companionBase + n;
    float* detail = detailBase + n;
    WrappedBlock4(src, n, 0, approxDst, companion, detail);
    for (int k = 4; k < n - 4; k += 4) Block4(src + 2 * k, approxDst + k, companion + k, detail + k);
    WrappedBlock4(src, n, n - 4, approxDst, companion, detail);
    // The two outputs at each end use the end order.
    const int ends[4] = {0, 1, n - 2, n - 1};
    for (int k : ends) OutputScalar(src, n, k, true, &approxDst[k], &companion[k], &detail[k]);
}
