// The filter bank, the shrinkage and the recovery over column signals held side by side,
// one column per lane: a lane row of W = 8 V floats holds position k of W signals
// (V vectors of eight lanes), and a signal buffer of R positions is R lane rows, position
// k at k * W. Each primitive does, lane by lane, exactly the operations of its scalar twin
// in exactly their order (see analyze_level_scalar.cpp, shrink_bands_scalar.cpp,
// synthesize_level_scalar.cpp and recover_low_band_scalar.cpp, whose taps these are): the
// lanes never meet, so no shuffles are needed and every lane gives the twin's bits. Band pointers and lengths are in lane
// rows: base + n means base + n * W floats.
//
// Included by the AVX2 vertical stage only; everything here has internal linkage.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "wavelet/analyze_level_taps.h"
#include "wavelet/kernel_util.h"
#include "wavelet/recover_low_band_taps.h"
#include "wavelet/shrink_decision_avx2.h"
#include "wavelet/synthesis_taps.h"

namespace {
namespace lanes {

using wavelet_detail::Wrap;

// The taps: analysis (analyze_level_taps.h), synthesis (synthesis_taps.h), recovery (kA
// and kC, recover_low_band_taps.h); the shrinkage limits of shrink_bands_steps.h.

ONDREL_ALWAYS_INLINE __m256 Load(const float* p) { return _mm256_loadu_ps(p); }
ONDREL_ALWAYS_INLINE void Store(float* p, __m256 v) { _mm256_storeu_ps(p, v); }

ONDREL_ALWAYS_INLINE __m256 Add(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
ONDREL_ALWAYS_INLINE __m256 Mul(__m256 v, float tap) { return _mm256_mul_ps(v, _mm256_set1_ps(tap)); }

// A destination far from the last one (a plane row) asked for ahead of the store: the
// lines of the W floats at p.
constexpr int kCopyPrefetchRows = 16;
ONDREL_ALWAYS_INLINE void PrefetchLine(const float* p, size_t w) {
    _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(p + w - 1), _MM_HINT_T0);
}

// ---- analysis ----

// One band of an interior output from x[j] = s[2k - 4 + j]: P_i = (t(i-4) + t(i)) + t(i+4)
// with t(6) = t(7) = +0.0, then (P0 + P1) + (P2 + P3).
ONDREL_ALWAYS_INLINE __m256 InteriorBand(const float* f, const __m256* x) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 p0 = Add(Add(Mul(x[0], f[0]), Mul(x[4], f[4])), Mul(x[8], f[8]));
    const __m256 p1 = Add(Add(Mul(x[1], f[1]), Mul(x[5], f[5])), Mul(x[9], f[9]));
    const __m256 p2 = Add(Add(Mul(x[2], f[2]), Mul(x[6], f[6])), zero);
    const __m256 p3 = Add(Add(Mul(x[3], f[3]), Mul(x[7], f[7])), zero);
    return Add(Add(p0, p1), Add(p2, p3));
}

// The same band at outputs 0, 1, n-2 and n-1: the products in pairs from the first on, the
// last pair with +0.0.
ONDREL_ALWAYS_INLINE __m256 EndBand(const float* f, const __m256* x) {
    __m256 t[10];
    for (int j = 0; j < 10; ++j) t[j] = Mul(x[j], f[j]);
    const __m256 first = Add(Add(t[0], t[1]), Add(t[2], t[3]));
    const __m256 second = Add(Add(t[4], t[5]), Add(t[6], t[7]));
    return Add(Add(first, second), Add(Add(t[8], t[9]), _mm256_setzero_ps()));
}

// The detail band from s[2k] .. s[2k+3]: (g0 s0 + g1 s1) + (g2 s2 + g3 s3).
ONDREL_ALWAYS_INLINE __m256 DetailBand(const __m256* s) {
    return Add(Add(Mul(s[0], kDetail[0]), Mul(s[1], kDetail[1])), Add(Mul(s[2], kDetail[2]), Mul(s[3], kDetail[3])));
}

// Output k of all three bands in every lane of the V vectors; row[j] points at input
// position 2k - 4 + j (wrapped by the caller at the ends).
template <int V, bool kEnd>
ONDREL_ALWAYS_INLINE void AnalyzeOutput(const float* const* row, float* a, float* c, float* h) {
    for (int v = 0; v < V; ++v) {
        __m256 x[10];
        for (int j = 0; j < 10; ++j) x[j] = Load(row[j] + 8 * v);
        Store(a + 8 * v, kEnd ? EndBand(kApprox, x) : InteriorBand(kApprox, x));
        Store(c + 8 * v, kEnd ? EndBand(kCompanion, x) : InteriorBand(kCompanion, x));
        Store(h + 8 * v, DetailBand(x + 4));
    }
}

// AnalyzeLevel lane by lane: 2n lane rows of src into A (approxDst[0 .. n)), C
// (companionBase[n .. 2n)) and H (detailBase[n .. 2n)). n >= 4; src is not an output.
template <int V>
void AnalyzeLevelLanes(const float* src, int n, float* approxDst, float* companionBase, float* detailBase) {
    constexpr size_t W = 8 * V;
    float* companion = companionBase + size_t(n) * W;
    float* detail = detailBase + size_t(n) * W;
    auto end = [&](int k) {
        const float* row[10];
        for (int j = 0; j < 10; ++j) row[j] = src + size_t(Wrap(2 * k - 4 + j, 2 * n)) * W;
        AnalyzeOutput<V, true>(row, approxDst + size_t(k) * W, companion + size_t(k) * W, detail + size_t(k) * W);
    };
    end(0);
    end(1);
    for (int k = 2; k < n - 2; ++k) {
        const float* p = src + size_t(2 * k - 4) * W;
        const float* row[10];
        for (int j = 0; j < 10; ++j) row[j] = p + size_t(j) * W;
        AnalyzeOutput<V, false>(row, approxDst + size_t(k) * W, companion + size_t(k) * W, detail + size_t(k) * W);
    }
    end(n - 2);
    end(n - 1);
}

// ---- shrinkage ----


// ShrinkBands lane by lane on companionBase[n .. 2n) and detailBase[n .. 2n). Position k
// is stored only after position k + 1 has been read, so every decision sees the values
// from before the call; the second differences repeat the end values (no wrap). With
// copy, the finished detail band also goes to copy, position k at copy + k * copyStride.
template <int V>
void ShrinkBandsLanes(int n, float* companionBase, float* detailBase, float t, float u, uint8_t animation,
                      float* copy = nullptr, size_t copyStride = 0) {
    constexpr size_t W = 8 * V;
    float* a = companionBase + size_t(n) * W;
    float* b = detailBase + size_t(n) * W;
    if (!Active(u)) {
        if (copy != nullptr) {
            for (int k = 0; k < n; ++k) {
                for (int v = 0; v < V; ++v)
                    Store(copy + size_t(k) * copyStride + 8 * v, Load(b + size_t(k) * W + 8 * v));
            }
        }
        return;
    }
    const Decider decide{_mm256_set1_ps(u), _mm256_set1_ps(t),
                         _mm256_set1_ps(animation != 0 ? kAnimationFloor : kFloor),
                         _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))};
    __m256 aPrev[V], aCur[V], bPrev[V], bCur[V];
    for (int v = 0; v < V; ++v) {
        aPrev[v] = aCur[v] = Load(a + 8 * v);
        bPrev[v] = bCur[v] = Load(b + 8 * v);
    }
    for (int k = 0; k < n; ++k) {
        const bool last = k + 1 == n;
        if (copy != nullptr && k + kCopyPrefetchRows < n)
            PrefetchLine(copy + size_t(k + kCopyPrefetchRows) * copyStride, W);
        for (int v = 0; v < V; ++v) {
            const __m256 aNext = last ? aCur[v] : Load(a + size_t(k + 1) * W + 8 * v);
            const __m256 bNext = last ? bCur[v] : Load(b + size_t(k + 1) * W + 8 * v);
            __m256 newA, newB;
            decide(aCur[v], aPrev[v], aNext, bCur[v], bPrev[v], bNext, newA, newB);
            Store(a + size_t(k) * W + 8 * v, newA);
            Store(b + size_t(k) * W + 8 * v, newB);
            if (copy != nullptr) Store(copy + size_t(k) * copyStride + 8 * v, newB);
            aPrev[v] = aCur[v];
            aCur[v] = aNext;
            bPrev[v] = bCur[v];
            bCur[v] = bNext;
        }
    }
}

// ---- synthesis ----

// ((t0 + t1) + (t2 + t3)) + t4, tap j on v[j].
ONDREL_ALWAYS_INLINE __m256 FiveTaps(const float* taps, const __m256* v) {
    return Add(Add(Add(Mul(v[0], taps[0]), Mul(v[1], taps[1])), Add(Mul(v[2], taps[2]), Mul(v[3], taps[3]))),
               Mul(v[4], taps[4]));
}

// Outputs 2m and 2m + 1 in every lane: a[j] and c[j] point at A[m - 2 + j] and
// C[m - 2 + j], hPrev and hCur at H[m - 1] and H[m] (wrapped by the caller at the ends).
template <int V>
ONDREL_ALWAYS_INLINE void SynthesizeOutput(const float* const* a, const float* const* c, const float* hPrev,
                                           const float* hCur, float* even, float* odd) {
    for (int v = 0; v < V; ++v) {
        __m256 va[5], vc[5];
        for (int j = 0; j < 5; ++j) {
            va[j] = Load(a[j] + 8 * v);
            vc[j] = Load(c[j] + 8 * v);
        }
        const __m256 hp = Load(hPrev + 8 * v), hc = Load(hCur + 8 * v);
        const __m256 evenH = Add(Mul(hp, kEvenH[0]), Mul(hc, kEvenH[1]));
        const __m256 oddH = Add(Mul(hp, kOddH[0]), Mul(hc, kOddH[1]));
        Store(even + 8 * v, Add(Add(FiveTaps(kEvenA, va), FiveTaps(kEvenC, vc)), evenH));
        Store(odd + 8 * v, Add(Add(FiveTaps(kOddA, va), FiveTaps(kOddC, vc)), oddH));
    }
}

// SynthesizeLevel lane by lane: A from approximation[0 .. n), C from
// companionLine[n .. 2n), H from detailLine[n .. 2n) into out[0 .. 2n). n >= 4; out is
// not an input.
template <int V>
void SynthesizeLevelLanes(const float* approximation, const float* companionLine, const float* detailLine, int n,
                          float* out) {
    constexpr size_t W = 8 * V;
    const float* cBand = companionLine + size_t(n) * W;
    const float* hBand = detailLine + size_t(n) * W;
    auto wrapped = [&](int m) {
        const float* a[5];
        const float* c[5];
        for (int j = 0; j < 5; ++j) {
            const size_t i = size_t(Wrap(m - 2 + j, n)) * W;
            a[j] = approximation + i;
            c[j] = cBand + i;
        }
        SynthesizeOutput<V>(a, c, hBand + size_t(Wrap(m - 1, n)) * W, hBand + size_t(m) * W, out + size_t(2 * m) * W,
                            out + size_t(2 * m + 1) * W);
    };
    wrapped(0);
    wrapped(1);
    for (int m = 2; m < n - 2; ++m) {
        const float* a[5];
        const float* c[5];
        for (int j = 0; j < 5; ++j) {
            a[j] = approximation + size_t(m - 2 + j) * W;
            c[j] = cBand + size_t(m - 2 + j) * W;
        }
        SynthesizeOutput<V>(a, c, hBand + size_t(m - 1) * W, hBand + size_t(m) * W, out + size_t(2 * m) * W,
                            out + size_t(2 * m + 1) * W);
    }
    wrapped(n - 2);
    wrapped(n - 1);
}

// ---- low-band recovery ----

// Output k in every lane: a[j] and c[j] point at A[k - 1 + j] and C[k - 1 + j]; the eight
// products added one by one from +0.0.
template <int V>
ONDREL_ALWAYS_INLINE void RecoverOutput(const float* const* a, const float* const* c, float* dst) {
    for (int v = 0; v < V; ++v) {
        __m256 sum = _mm256_setzero_ps();
        for (int j = 0; j < 4; ++j) {
            sum = Add(sum, Mul(Load(a[j] + 8 * v), kA[j]));
            sum = Add(sum, Mul(Load(c[j] + 8 * v), kC[j]));
        }
        Store(dst + 8 * v, sum);
    }
}

// RecoverLowBand lane by lane: L[0 .. n) into dst from A = src[0 .. n) and
// C = src[n .. 2n), position k at dst + k * dstStride (W floats wide). n >= 4.
template <int V>
void RecoverLowBandLanes(const float* src, int n, float* dst, size_t dstStride) {
    constexpr size_t W = 8 * V;
    const float* cBand = src + size_t(n) * W;
    auto output = [&](int k, bool wrap) {
        const float* a[4];
        const float* c[4];
        for (int j = 0; j < 4; ++j) {
            const size_t i = size_t(wrap ? Wrap(k - 1 + j, n) : k - 1 + j) * W;
            a[j] = src + i;
            c[j] = cBand + i;
        }
        RecoverOutput<V>(a, c, dst + size_t(k) * dstStride);
    };
    output(0, true);
    for (int k = 1; k < n - 2; ++k) {
        if (k + kCopyPrefetchRows < n) PrefetchLine(dst + size_t(k + kCopyPrefetchRows) * dstStride, W);
        output(k, false);
    }
    output(n - 2, true);
    output(n - 1, true);
}

}  // namespace lanes
}  // namespace
