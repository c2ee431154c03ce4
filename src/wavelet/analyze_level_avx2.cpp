// The analysis level with eight outputs per step. Every output is formed exactly as in
// AnalyzeLevelSse3 and the twin (see analyze_level.cpp): the end outputs 0, 1, n-2 and
// n-1 in the end order, every other output in the interior order, one output per lane.
// The interior takes eight outputs per step and a last step of four where n - 8 is not a
// multiple of eight; the four outputs at each end are done as in the SSE3 kernel, here
// with the same steps in 128-bit registers.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "wavelet/kernel_util.h"
#include "wavelet/wavelet.h"

namespace {

using wavelet_detail::CleanUpperState;

// Taps for offsets -4 .. +5 from 2k (the same values as the SSE3 kernel's).
constexpr float kApprox[10] = {-0.0301851816f, -0.05228227f,   0.257657647f, 0.478628516f,  0.397747576f,
                               0.397747576f,   0.0958957449f, -0.125075132f, -0.0140089914f, 0.00808809511f};
constexpr float kCompanion[10] = {0.00808809511f, 0.0140089914f,  -0.125075132f, -0.225305259f, 0.173603699f,
                                  0.438768744f,   -0.00433439715f, -0.257657647f, -0.05228227f,  0.0301851816f};
constexpr float kDetail[4] = {-0.129409522f, -0.224143863f, 0.836516321f, -0.482962906f};

// The end order of one output from its ten products.
float EndSum(const float* t) {
    return (((t[0] + t[1]) + (t[2] + t[3])) + ((t[4] + t[5]) + (t[6] + t[7]))) + ((t[8] + t[9]) + (0.0f + 0.0f));
}

// One output of all three bands in the end order from x[0 .. 9] = s[2k-4 .. 2k+5].
void EndOutput(const float* x, float* a, float* c, float* h) {
    float ta[10], tc[10];
    for (int j = 0; j < 10; ++j) {
        ta[j] = kApprox[j] * x[j];
        tc[j] = kCompanion[j] * x[j];
    }
    *a = EndSum(ta);
    *c = EndSum(tc);
    const float* s = x + 4;
    *h = (kDetail[0] * s[0] + kDetail[1] * s[1]) + (kDetail[2] * s[2] + kDetail[3] * s[3]);
}

// Outputs k .. k+3, one per lane, in the interior order; p points at s[2k], p[-4 .. 11]
// are read.
inline __attribute__((always_inline)) void Block4(const float* p, float* a, float* c, float* h) {
    __m128 e[5], o[5];
    const __m128 w[7] = {_mm_loadu_ps(p - 4), _mm_loadu_ps(p - 2), _mm_loadu_ps(p),    _mm_loadu_ps(p + 2),
                         _mm_loadu_ps(p + 4), _mm_loadu_ps(p + 6), _mm_loadu_ps(p + 8)};
    for (int q = 0; q < 5; ++q) {
        e[q] = _mm_shuffle_ps(w[q], w[q + 2], _MM_SHUFFLE(2, 0, 2, 0));
        o[q] = _mm_shuffle_ps(w[q], w[q + 2], _MM_SHUFFLE(3, 1, 3, 1));
    }
    const __m128 zero = _mm_setzero_ps();
    auto band = [&](const float* f) {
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

// Lanes in the order 0, 1, 4, 5, 2, 3, 6, 7 back into 0 .. 7.
inline __attribute__((always_inline)) __m256 InOrder(__m256 v) {
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(v), _MM_SHUFFLE(3, 1, 2, 0)));
}

// Outputs k .. k+7 in the interior order. p points at s[2k]; p[-4 .. 19] are read. The
// in-lane shuffles that split even and odd samples leave the outputs in the lane order
// 0, 1, 4, 5, 2, 3, 6, 7; every lane computes its own output, and the three results are
// put in order before they are stored.
inline __attribute__((always_inline)) void Block8(const float* p, float* a, float* c, float* h) {
    // e[q] = s[2k + 2q + 2l], o[q] = s[2k + 2q + 2l + 1] for q = -2 .. 2 (lanes permuted).
    __m256 e[5], o[5];
    __m256 w[9];
    for (int j = 0; j < 9; ++j) w[j] = _mm256_loadu_ps(p - 4 + 2 * j);
    for (int q = 0; q < 5; ++q) {
        e[q] = _mm256_shuffle_ps(w[q], w[q + 4], _MM_SHUFFLE(2, 0, 2, 0));
        o[q] = _mm256_shuffle_ps(w[q], w[q + 4], _MM_SHUFFLE(3, 1, 3, 1));
    }
    const __m256 zero = _mm256_setzero_ps();
    auto band = [&](const float* f) {
        auto t = [&](int j) {
            const __m256 v = (j & 1) ? o[(j - 1) / 2 + 2] : e[j / 2 + 2];
            return _mm256_mul_ps(v, _mm256_set1_ps(f[j + 4]));
        };
        const __m256 p0 = _mm256_add_ps(_mm256_add_ps(t(-4), t(0)), t(4));
        const __m256 p1 = _mm256_add_ps(_mm256_add_ps(t(-3), t(1)), t(5));
        const __m256 p2 = _mm256_add_ps(_mm256_add_ps(t(-2), t(2)), zero);
        const __m256 p3 = _mm256_add_ps(_mm256_add_ps(t(-1), t(3)), zero);
        return _mm256_add_ps(_mm256_add_ps(p0, p1), _mm256_add_ps(p2, p3));
    };
    _mm256_storeu_ps(a, InOrder(band(kApprox)));
    _mm256_storeu_ps(c, InOrder(band(kCompanion)));
    const __m256 d = _mm256_add_ps(
        _mm256_add_ps(_mm256_mul_ps(e[2], _mm256_set1_ps(kDetail[0])), _mm256_mul_ps(o[2], _mm256_set1_ps(kDetail[1]))),
        _mm256_add_ps(_mm256_mul_ps(e[3], _mm256_set1_ps(kDetail[2])), _mm256_mul_ps(o[3], _mm256_set1_ps(kDetail[3]))));
    _mm256_storeu_ps(h, InOrder(d));
}

// The four outputs at one end of the band from a wrapped copy of their 16 input samples,
// the two at the very end redone in the end order (as EndBlock4 of the SSE3 kernel).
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
    for (int l = first ? 0 : 2; l < (first ? 2 : 4); ++l) {
        EndOutput(window + 2 * l, approx + k + l, companion + k + l, detail + k + l);
    }
}

}  // namespace

WAVELET_ENTRY void AnalyzeLevelAvx2(const float* src, int n, float* approxDst, float* companionBase,
                                    float* detailBase) {
    const CleanUpperState clean;
    if (n % 4 != 0 || n < 8) {
        AnalyzeLevelScalar(src, n, approxDst, companionBase, detailBase);
        return;
    }
    float* companion = companionBase + n;
    float* detail = detailBase + n;
    EndBlock4(src, n, true, approxDst, companion, detail);
    int k = 4;
    for (; k + 8 <= n - 4; k += 8) Block8(src + 2 * k, approxDst + k, companion + k, detail + k);
    if (k < n - 4) Block4(src + 2 * k, approxDst + k, companion + k, detail + k);
    EndBlock4(src, n, false, approxDst, companion, detail);
}
