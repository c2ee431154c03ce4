// The analysis level with eight outputs per step. Every output is formed exactly as in
// AnalyzeLevelSse3 and the twin (see analyze_level_scalar.cpp): the end outputs 0, 1, n-2 and
// n-1 in the end order, every other output in the interior order, one output per lane.
// The interior takes eight outputs per step and a last step of four where n - 8 is not a
// multiple of eight; the four outputs at each end take their wrapped samples from the
// other end of the signal, and their two end outputs the end order in the same lanes.
#include <immintrin.h>

#include <cstdint>

#include "wavelet/analyze_level_taps.h"
#include "wavelet/kernel_util.h"
#include "wavelet/wavelet_kernels.h"

namespace {

using wavelet_detail::CleanUpperState;

// Which lanes of a block of four take the end order: none, the first two (outputs 0 and
// 1 of the band) or the last two (outputs n-2 and n-1).
enum class EndLanes { None, First, Last };

// Outputs k .. k+3, one per lane, from the windows w[j] = s[2k-4+2j .. 2k-1+2j]: the
// interior order, and in the lanes `ends` names the end order from the same products.
template <EndLanes ends>
inline __attribute__((always_inline)) void Block4Of(const __m128* w, float* a, float* c, float* h) {
    __m128 e[5], o[5];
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
        const __m128 interior = _mm_add_ps(_mm_add_ps(p0, p1), _mm_add_ps(p2, p3));
        if constexpr (ends == EndLanes::None) {
            return interior;
        } else {
            // (((t-4 + t-3) + (t-2 + t-1)) + ((t0 + t1) + (t2 + t3))) + ((t4 + t5) + (0 + 0)).
            const __m128 q0 = _mm_add_ps(_mm_add_ps(t(-4), t(-3)), _mm_add_ps(t(-2), t(-1)));
            const __m128 q1 = _mm_add_ps(_mm_add_ps(t(0), t(1)), _mm_add_ps(t(2), t(3)));
            const __m128 q2 = _mm_add_ps(_mm_add_ps(t(4), t(5)), _mm_add_ps(zero, zero));
            const __m128 end = _mm_add_ps(_mm_add_ps(q0, q1), q2);
            return _mm_blend_ps(interior, end, ends == EndLanes::First ? 0x3 : 0xC);
        }
    };
    _mm_storeu_ps(a, band(kApprox));
    _mm_storeu_ps(c, band(kCompanion));
    const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(e[2], _mm_set1_ps(kDetail[0])), _mm_mul_ps(o[2], _mm_set1_ps(kDetail[1]))),
                                _mm_add_ps(_mm_mul_ps(e[3], _mm_set1_ps(kDetail[2])), _mm_mul_ps(o[3], _mm_set1_ps(kDetail[3]))));
    _mm_storeu_ps(h, d);
}

// Outputs k .. k+3 in the interior order; p points at s[2k], p[-4 .. 11] are read.
inline __attribute__((always_inline)) void Block4(const float* p, float* a, float* c, float* h) {
    const __m128 w[7] = {_mm_loadu_ps(p - 4), _mm_loadu_ps(p - 2), _mm_loadu_ps(p),    _mm_loadu_ps(p + 2),
                         _mm_loadu_ps(p + 4), _mm_loadu_ps(p + 6), _mm_loadu_ps(p + 8)};
    Block4Of<EndLanes::None>(w, a, c, h);
}

// Elements 2 .. 5 of the concatenation tail[0..3] head[0..3].
inline __attribute__((always_inline)) __m128 Across2(__m128 tail, __m128 head) {
    return _mm_castsi128_ps(_mm_alignr_epi8(_mm_castps_si128(head), _mm_castps_si128(tail), 8));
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
    // w[j] = s[2k-4+2j .. 2k+3+2j]: the even ones loaded, each odd one shifted together
    // half by half from its two neighbours.
    __m256 w[9];
    for (int j = 0; j < 9; j += 2) w[j] = _mm256_loadu_ps(p - 4 + 2 * j);
    for (int j = 1; j < 9; j += 2) {
        const __m256i next = _mm256_castps_si256(w[j + 1]), previous = _mm256_castps_si256(w[j - 1]);
        w[j] = _mm256_castsi256_ps(_mm256_alignr_epi8(next, previous, 8));
    }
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

// The four outputs at each end of the band, the two at the very end in the end order.
// Their windows reach two or four samples around the end of the signal and are put
// together from its first and last samples (2n is a multiple of eight and at least 16).
void FirstBlock4(const float* src, int n, float* approx, float* companion, float* detail) {
    const __m128 s0 = _mm_loadu_ps(src), sEnd = _mm_loadu_ps(src + 2 * n - 4);
    const __m128 w[7] = {sEnd,
                         Across2(sEnd, s0),
                         s0,
                         _mm_loadu_ps(src + 2),
                         _mm_loadu_ps(src + 4),
                         _mm_loadu_ps(src + 6),
                         _mm_loadu_ps(src + 8)};
    Block4Of<EndLanes::First>(w, approx, companion, detail);
}

void LastBlock4(const float* src, int n, float* approx, float* companion, float* detail) {
    const float* p = src + 2 * n - 8;
    const __m128 s0 = _mm_loadu_ps(src), sEnd = _mm_loadu_ps(p + 4);
    const __m128 w[7] = {_mm_loadu_ps(p - 4), _mm_loadu_ps(p - 2), _mm_loadu_ps(p), _mm_loadu_ps(p + 2), sEnd,
                         Across2(sEnd, s0),   s0};
    Block4Of<EndLanes::Last>(w, approx + n - 4, companion + n - 4, detail + n - 4);
}

}  // namespace

KERNEL_ENTRY void AnalyzeLevelAvx2(const float* src, int n, float* approxDst, float* companionBase,
                                   float* detailBase) {
    const CleanUpperState clean;
    if (n % 4 != 0 || n < 8) {
        AnalyzeLevelScalar(src, n, approxDst, companionBase, detailBase);
        return;
    }
    float* companion = companionBase + n;
    float* detail = detailBase + n;
    FirstBlock4(src, n, approxDst, companion, detail);
    int k = 4;
    for (; k + 8 <= n - 4; k += 8) Block8(src + 2 * k, approxDst + k, companion + k, detail + k);
    if (k < n - 4) Block4(src + 2 * k, approxDst + k, companion + k, detail + k);
    LastBlock4(src, n, approxDst, companion, detail);
}
