// The synthesis level's taps, for every kernel level that synthesises, and the four-pair
// step both vector levels take (internal linkage, as everything the files of several
// kernel levels include: each is compiled with its own file's instruction set).
#pragma once

#include <xmmintrin.h>

#include "wavelet/kernel_util.h"

namespace {

// Taps on A[m-2] .. A[m+2] and C[m-2] .. C[m+2] for x[2m] (even) and x[2m+1] (odd).
constexpr float kEvenA[5] = {-0.0140089914f, 0.0958957449f, 0.397747576f, 0.257657647f, -0.0301851816f};
constexpr float kOddA[5] = {0.00808809511f, -0.125075132f, 0.397747576f, 0.478628516f, -0.05228227f};
constexpr float kEvenC[5] = {-0.05228227f, -0.00433439715f, 0.173603699f, -0.125075132f, 0.00808809511f};
constexpr float kOddC[5] = {0.0301851816f, -0.257657647f, 0.438768744f, -0.225305259f, 0.0140089914f};
// Taps on H[m-1] and H[m].
constexpr float kEvenH[2] = {0.836516321f, -0.129409522f};
constexpr float kOddH[2] = {-0.482962906f, -0.224143863f};

// ((t0 + t1) + (t2 + t3)) + t4 in every lane, tap j on window w[j].
ONDREL_ALWAYS_INLINE __m128 FiveTaps4(const float* taps, const __m128* w) {
    const __m128 t0 = _mm_mul_ps(w[0], _mm_set1_ps(taps[0]));
    const __m128 t1 = _mm_mul_ps(w[1], _mm_set1_ps(taps[1]));
    const __m128 t2 = _mm_mul_ps(w[2], _mm_set1_ps(taps[2]));
    const __m128 t3 = _mm_mul_ps(w[3], _mm_set1_ps(taps[3]));
    const __m128 t4 = _mm_mul_ps(w[4], _mm_set1_ps(taps[4]));
    return _mm_add_ps(_mm_add_ps(_mm_add_ps(t0, t1), _mm_add_ps(t2, t3)), t4);
}

// Output pairs m .. m+3 from the windows wa[j] = A[m-2+j .. m+1+j], wc[j] likewise,
// hPrev = H[m-1 .. m+2] and hCur = H[m .. m+3]: (A part + C part) + H part, the H part
// (tap on H[m-1]) + (tap on H[m]).
ONDREL_ALWAYS_INLINE void Block4Of(const __m128* wa, const __m128* wc, __m128 hPrev, __m128 hCur, float* out) {
    const __m128 evenH = _mm_add_ps(_mm_mul_ps(hPrev, _mm_set1_ps(kEvenH[0])), _mm_mul_ps(hCur, _mm_set1_ps(kEvenH[1])));
    const __m128 oddH = _mm_add_ps(_mm_mul_ps(hPrev, _mm_set1_ps(kOddH[0])), _mm_mul_ps(hCur, _mm_set1_ps(kOddH[1])));
    const __m128 even = _mm_add_ps(_mm_add_ps(FiveTaps4(kEvenA, wa), FiveTaps4(kEvenC, wc)), evenH);
    const __m128 odd = _mm_add_ps(_mm_add_ps(FiveTaps4(kOddA, wa), FiveTaps4(kOddC, wc)), oddH);
    _mm_storeu_ps(out, _mm_unpacklo_ps(even, odd));
    _mm_storeu_ps(out + 4, _mm_unpackhi_ps(even, odd));
}

}  // namespace
