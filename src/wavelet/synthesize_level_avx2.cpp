// The synthesis level with eight output pairs per step. Every output adds its products
// exactly as SynthesizeLevelSse3 and the twin do (see synthesize_level_scalar.cpp): A part
// ((t0 + t1) + (t2 + t3)) + t4, C part likewise, H part (tap on H[m-1]) + (tap on H[m]),
// output (A part + C part) + H part, one output pair per lane. The interior takes eight
// pairs per step and a last step of four where n - 8 is not a multiple of eight; the
// four pairs at each end take their wrapped neighbours from the other end of the bands.
#include <immintrin.h>

#include <cstdint>

#include "wavelet/kernel_util.h"
#include "wavelet/synthesis_taps.h"
#include "wavelet/wavelet_kernels.h"

namespace {

using wavelet_detail::CleanUpperState;


inline __attribute__((always_inline)) __m256 FiveTaps8(const float* taps, const __m256* w) {
    const __m256 t0 = _mm256_mul_ps(w[0], _mm256_set1_ps(taps[0]));
    const __m256 t1 = _mm256_mul_ps(w[1], _mm256_set1_ps(taps[1]));
    const __m256 t2 = _mm256_mul_ps(w[2], _mm256_set1_ps(taps[2]));
    const __m256 t3 = _mm256_mul_ps(w[3], _mm256_set1_ps(taps[3]));
    const __m256 t4 = _mm256_mul_ps(w[4], _mm256_set1_ps(taps[4]));
    return _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(t0, t1), _mm256_add_ps(t2, t3)), t4);
}

// The five windows v[m-2+j .. m+5+j], j = 0 .. 4, from two loads: the three between
// the first and the last are shifted together from them half by half (the upper half of
// the first load continues in the lower half of the last).
inline __attribute__((always_inline)) void Windows8(const float* v, __m256* w) {
    const __m256i first = _mm256_castps_si256(_mm256_loadu_ps(v - 2));
    const __m256i last = _mm256_castps_si256(_mm256_loadu_ps(v + 2));
    w[0] = _mm256_castsi256_ps(first);
    w[1] = _mm256_castsi256_ps(_mm256_alignr_epi8(last, first, 4));
    w[2] = _mm256_castsi256_ps(_mm256_alignr_epi8(last, first, 8));
    w[3] = _mm256_castsi256_ps(_mm256_alignr_epi8(last, first, 12));
    w[4] = _mm256_castsi256_ps(last);
}

// Output pairs m .. m+7; a[-2 .. 9], c[-2 .. 9] and h[-1 .. 7] are read. The in-lane
// interleaves give (pairs 0, 1 | 4, 5) and (pairs 2, 3 | 6, 7); the halves are then
// put in order.
inline __attribute__((always_inline)) void Block8(const float* a, const float* c, const float* h, float* out) {
    __m256 wa[5], wc[5];
    Windows8(a, wa);
    Windows8(c, wc);
    const __m256 hPrev = _mm256_loadu_ps(h - 1);
    const __m256 hCur = _mm256_loadu_ps(h);
    const __m256 evenH =
        _mm256_add_ps(_mm256_mul_ps(hPrev, _mm256_set1_ps(kEvenH[0])), _mm256_mul_ps(hCur, _mm256_set1_ps(kEvenH[1])));
    const __m256 oddH =
        _mm256_add_ps(_mm256_mul_ps(hPrev, _mm256_set1_ps(kOddH[0])), _mm256_mul_ps(hCur, _mm256_set1_ps(kOddH[1])));
    const __m256 even = _mm256_add_ps(_mm256_add_ps(FiveTaps8(kEvenA, wa), FiveTaps8(kEvenC, wc)), evenH);
    const __m256 odd = _mm256_add_ps(_mm256_add_ps(FiveTaps8(kOddA, wa), FiveTaps8(kOddC, wc)), oddH);
    const __m256 lo = _mm256_unpacklo_ps(even, odd);
    const __m256 hi = _mm256_unpackhi_ps(even, odd);
    _mm256_storeu_ps(out, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(out + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}

// Output pairs m .. m+3; a[-2 .. 5], c[-2 .. 5] and h[-1 .. 3] are read.
inline __attribute__((always_inline)) void Block4(const float* a, const float* c, const float* h, float* out) {
    const __m128 wa[5] = {_mm_loadu_ps(a - 2), _mm_loadu_ps(a - 1), _mm_loadu_ps(a), _mm_loadu_ps(a + 1),
                          _mm_loadu_ps(a + 2)};
    const __m128 wc[5] = {_mm_loadu_ps(c - 2), _mm_loadu_ps(c - 1), _mm_loadu_ps(c), _mm_loadu_ps(c + 1),
                          _mm_loadu_ps(c + 2)};
    Block4Of(wa, wc, _mm_loadu_ps(h - 1), _mm_loadu_ps(h), out);
}

// Elements k .. k+3 of the concatenation tail[0..3] head[0..3], for k = 1, 2, 3.
template <int k>
inline __attribute__((always_inline)) __m128 Across(__m128 tail, __m128 head) {
    return _mm_castsi128_ps(_mm_alignr_epi8(_mm_castps_si128(head), _mm_castps_si128(tail), 4 * k));
}

// Pairs 0 .. 3, whose taps reach back to A[n-2], A[n-1], C[n-2], C[n-1] and H[n-1]: the
// wrapped windows are put together from the last and the first four elements of a band
// (n is a multiple of four and at least eight).
void FirstBlock4(const float* a, const float* c, const float* h, int n, float* out) {
    const __m128 a0 = _mm_loadu_ps(a), aEnd = _mm_loadu_ps(a + n - 4);
    const __m128 c0 = _mm_loadu_ps(c), cEnd = _mm_loadu_ps(c + n - 4);
    const __m128 wa[5] = {Across<2>(aEnd, a0), Across<3>(aEnd, a0), a0, _mm_loadu_ps(a + 1), _mm_loadu_ps(a + 2)};
    const __m128 wc[5] = {Across<2>(cEnd, c0), Across<3>(cEnd, c0), c0, _mm_loadu_ps(c + 1), _mm_loadu_ps(c + 2)};
    const __m128 h0 = _mm_loadu_ps(h);
    Block4Of(wa, wc, Across<3>(_mm_loadu_ps(h + n - 4), h0), h0, out);
}

// Pairs n-4 .. n-1, whose taps reach on to A[0], A[1], C[0] and C[1].
void LastBlock4(const float* a, const float* c, const float* h, int n, float* out) {
    const int m = n - 4;
    const __m128 a0 = _mm_loadu_ps(a), aEnd = _mm_loadu_ps(a + m);
    const __m128 c0 = _mm_loadu_ps(c), cEnd = _mm_loadu_ps(c + m);
    const __m128 wa[5] = {_mm_loadu_ps(a + m - 2), _mm_loadu_ps(a + m - 1), aEnd, Across<1>(aEnd, a0),
                          Across<2>(aEnd, a0)};
    const __m128 wc[5] = {_mm_loadu_ps(c + m - 2), _mm_loadu_ps(c + m - 1), cEnd, Across<1>(cEnd, c0),
                          Across<2>(cEnd, c0)};
    Block4Of(wa, wc, _mm_loadu_ps(h + m - 1), _mm_loadu_ps(h + m), out + 2 * m);
}

}  // namespace

KERNEL_ENTRY void SynthesizeLevelAvx2(const float* approximation, const float* companionLine,
                                      const float* detailLine, int n, float* out) {
    const CleanUpperState clean;
    if (n % 4 != 0 || n < 8) {
        SynthesizeLevelScalar(approximation, companionLine, detailLine, n, out);
        return;
    }
    const float* c = companionLine + n;
    const float* h = detailLine + n;
    FirstBlock4(approximation, c, h, n, out);
    int m = 4;
    for (; m + 8 <= n - 4; m += 8) Block8(approximation + m, c + m, h + m, out + 2 * m);
    if (m < n - 4) Block4(approximation + m, c + m, h + m, out + 2 * m);
    LastBlock4(approximation, c, h, n, out);
}
