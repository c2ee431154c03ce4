// The filter bank, the shrinkage and the recovery over column signals held side by side,
// one column per lane: a lane row of W = X::kLanes * V floats holds position k of W
// signals (V vectors of X::kLanes lanes), and a signal buffer of R positions is R lane
// rows, position k at k * W. Each primitive does, lane by lane, exactly the operations of
// its scalar twin in exactly their order (see analyze_level_scalar.cpp,
// shrink_bands_scalar.cpp, synthesize_level_scalar.cpp and recover_low_band_scalar.cpp,
// whose taps these are): the lanes never meet, so no shuffles are needed and every lane
// gives the twin's bits. Band pointers and lengths are in lane rows: base + n means
// base + n * W floats.
//
// X is the vector width (column_lanes_avx2.h, column_lanes_avx512.h): its vector type F,
// kLanes, Load, Store, Add, Mul (by a tap), Zero and the shrinkage decision Decider.
// Included by the vertical stages of the SSE3 and wider levels; everything here has internal
// linkage, each file compiling its own copy for its instruction set.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "wavelet/analyze_level_taps.h"
#include "wavelet/kernel_util.h"
#include "wavelet/primitive_set.h"
#include "wavelet/recover_low_band_taps.h"
#include "wavelet/shrink_bands_steps.h"
#include "wavelet/synthesis_taps.h"

namespace {
namespace lanes {

using wavelet_detail::Wrap;

// The taps: analysis (analyze_level_taps.h), synthesis (synthesis_taps.h), recovery (kA
// and kC, recover_low_band_taps.h); the shrinkage limits of shrink_bands_steps.h.

// A destination far from the last one (a plane row) asked for ahead of the store: the
// lines of the w floats at p.
constexpr int kCopyPrefetchRows = 16;
ONDREL_ALWAYS_INLINE void PrefetchLine(const float* p, size_t w) {
    _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(p + w - 1), _MM_HINT_T0);
}

// ---- analysis ----

// One band of an interior output from x[j] = s[2k - 4 + j]: P_i = (t(i-4) + t(i)) + t(i+4)
// with t(6) = t(7) = +0.0, then (P0 + P1) + (P2 + P3).
template <class X>
ONDREL_ALWAYS_INLINE typename X::F InteriorBand(const float* f, const typename X::F* x) {
    const auto zero = X::Zero();
    const auto p0 = X::Add(X::Add(X::Mul(x[0], f[0]), X::Mul(x[4], f[4])), X::Mul(x[8], f[8]));
    const auto p1 = X::Add(X::Add(X::Mul(x[1], f[1]), X::Mul(x[5], f[5])), X::Mul(x[9], f[9]));
    const auto p2 = X::Add(X::Add(X::Mul(x[2], f[2]), X::Mul(x[6], f[6])), zero);
    const auto p3 = X::Add(X::Add(X::Mul(x[3], f[3]), X::Mul(x[7], f[7])), zero);
    return X::Add(X::Add(p0, p1), X::Add(p2, p3));
}

// The same band at outputs 0, 1, n-2 and n-1: the products in pairs from the first on, the
// last pair with +0.0.
template <class X>
ONDREL_ALWAYS_INLINE typename X::F EndBand(const float* f, const typename X::F* x) {
    typename X::F t[10];
    for (int j = 0; j < 10; ++j) t[j] = X::Mul(x[j], f[j]);
    const auto first = X::Add(X::Add(t[0], t[1]), X::Add(t[2], t[3]));
    const auto second = X::Add(X::Add(t[4], t[5]), X::Add(t[6], t[7]));
    return X::Add(X::Add(first, second), X::Add(X::Add(t[8], t[9]), X::Zero()));
}

// The detail band from s[2k] .. s[2k+3]: (g0 s0 + g1 s1) + (g2 s2 + g3 s3).
template <class X>
ONDREL_ALWAYS_INLINE typename X::F DetailBand(const typename X::F* s) {
    return X::Add(X::Add(X::Mul(s[0], kDetail[0]), X::Mul(s[1], kDetail[1])),
                  X::Add(X::Mul(s[2], kDetail[2]), X::Mul(s[3], kDetail[3])));
}

// Output k of all three bands in every lane of the V vectors; row[j] points at input
// position 2k - 4 + j (wrapped by the caller at the ends).
template <class X, int V, bool kEnd>
ONDREL_ALWAYS_INLINE void AnalyzeOutput(const float* const* row, float* a, float* c, float* h) {
    for (int v = 0; v < V; ++v) {
        typename X::F x[10];
        for (int j = 0; j < 10; ++j) x[j] = X::Load(row[j] + X::kLanes * v);
        X::Store(a + X::kLanes * v, kEnd ? EndBand<X>(kApprox, x) : InteriorBand<X>(kApprox, x));
        X::Store(c + X::kLanes * v, kEnd ? EndBand<X>(kCompanion, x) : InteriorBand<X>(kCompanion, x));
        X::Store(h + X::kLanes * v, DetailBand<X>(x + 4));
    }
}

// Output k near an end of the band, its input rows taken with periodic extension.
template <class X, int V>
ONDREL_ALWAYS_INLINE void AnalyzeWrapped(const float* src, int n, int k, float* approxDst, float* companion,
                                         float* detail) {
    constexpr size_t W = size_t(X::kLanes) * V;
    const float* row[10];
    for (int j = 0; j < 10; ++j) row[j] = src + size_t(Wrap(2 * k - 4 + j, 2 * n)) * W;
    AnalyzeOutput<X, V, true>(row, approxDst + size_t(k) * W, companion + size_t(k) * W, detail + size_t(k) * W);
}

// AnalyzeLevel lane by lane: 2n lane rows of src into A (approxDst[0 .. n)), C
// (companionBase[n .. 2n)) and H (detailBase[n .. 2n)). n >= 4; src is not an output.
template <class X, int V>
void AnalyzeLevelLanes(const float* src, int n, float* approxDst, float* companionBase, float* detailBase) {
    constexpr size_t W = size_t(X::kLanes) * V;
    float* companion = companionBase + size_t(n) * W;
    float* detail = detailBase + size_t(n) * W;
    auto end = [&](int k) { AnalyzeWrapped<X, V>(src, n, k, approxDst, companion, detail); };
    end(0);
    end(1);
    for (int k = 2; k < n - 2; ++k) {
        const float* p = src + size_t(2 * k - 4) * W;
        const float* row[10];
        for (int j = 0; j < 10; ++j) row[j] = p + size_t(j) * W;
        AnalyzeOutput<X, V, false>(row, approxDst + size_t(k) * W, companion + size_t(k) * W, detail + size_t(k) * W);
    }
    end(n - 2);
    end(n - 1);
}

// The same level with the ten input rows of an interior output held in registers, one
// vector of lanes at a time down the band: each output loads the two rows it adds and
// keeps the eight it shares with the last one, where AnalyzeLevelLanes loads all ten
// (the loads, not the arithmetic, set its pace). The same products and sums per lane.
template <class X, int V>
void AnalyzeLevelRotating(const float* src, int n, float* approxDst, float* companionBase, float* detailBase) {
    using F = typename X::F;
    constexpr size_t W = size_t(X::kLanes) * V;
    float* companion = companionBase + size_t(n) * W;
    float* detail = detailBase + size_t(n) * W;
    auto end = [&](int k) { AnalyzeWrapped<X, V>(src, n, k, approxDst, companion, detail); };
    end(0);
    end(1);
    for (int v = 0; v < V; ++v) {
        const size_t o = size_t(X::kLanes) * size_t(v);
        F x[10];
        for (int j = 0; j < 8; ++j) x[j] = X::Load(src + size_t(j) * W + o);
        for (int k = 2; k < n - 2; ++k) {
            x[8] = X::Load(src + size_t(2 * k + 4) * W + o);
            x[9] = X::Load(src + size_t(2 * k + 5) * W + o);
            X::Store(approxDst + size_t(k) * W + o, InteriorBand<X>(kApprox, x));
            X::Store(companion + size_t(k) * W + o, InteriorBand<X>(kCompanion, x));
            X::Store(detail + size_t(k) * W + o, DetailBand<X>(x + 4));
            for (int j = 0; j < 8; ++j) x[j] = x[j + 2];
        }
    }
    end(n - 2);
    end(n - 1);
}

// The analysis a chain uses: the rotating one where the chain asks for it.
template <class X, int V, bool kRotating>
ONDREL_ALWAYS_INLINE void AnalyzeLevelOf(const float* src, int n, float* approxDst, float* companionBase,
                                         float* detailBase) {
    if constexpr (kRotating)
        AnalyzeLevelRotating<X, V>(src, n, approxDst, companionBase, detailBase);
    else
        AnalyzeLevelLanes<X, V>(src, n, approxDst, companionBase, detailBase);
}

// ---- shrinkage ----

// ShrinkBands lane by lane on companionBase[n .. 2n) and detailBase[n .. 2n). Position k
// is stored only after position k + 1 has been read, so every decision sees the values
// from before the call; the second differences repeat the end values (no wrap). With
// copy, the finished detail band also goes to copy, position k at copy + k * copyStride.
template <class X, int V>
void ShrinkBandsLanes(int n, float* companionBase, float* detailBase, float t, float u, uint8_t animation,
                      float* copy = nullptr, size_t copyStride = 0) {
    using F = typename X::F;
    constexpr size_t W = size_t(X::kLanes) * V;
    float* a = companionBase + size_t(n) * W;
    float* b = detailBase + size_t(n) * W;
    if (!Active(u)) {
        if (copy != nullptr) {
            for (int k = 0; k < n; ++k) {
                for (int v = 0; v < V; ++v)
                    X::Store(copy + size_t(k) * copyStride + X::kLanes * v, X::Load(b + size_t(k) * W + X::kLanes * v));
            }
        }
        return;
    }
    const typename X::Decider decide(u, t, animation != 0 ? kAnimationFloor : kFloor);
    F aPrev[V], aCur[V], bPrev[V], bCur[V];
    for (int v = 0; v < V; ++v) {
        aPrev[v] = aCur[v] = X::Load(a + X::kLanes * v);
        bPrev[v] = bCur[v] = X::Load(b + X::kLanes * v);
    }
    for (int k = 0; k < n; ++k) {
        const bool last = k + 1 == n;
        if (copy != nullptr && k + kCopyPrefetchRows < n)
            PrefetchLine(copy + size_t(k + kCopyPrefetchRows) * copyStride, W);
        for (int v = 0; v < V; ++v) {
            const F aNext = last ? aCur[v] : X::Load(a + size_t(k + 1) * W + X::kLanes * v);
            const F bNext = last ? bCur[v] : X::Load(b + size_t(k + 1) * W + X::kLanes * v);
            F newA, newB;
            decide(aCur[v], aPrev[v], aNext, bCur[v], bPrev[v], bNext, newA, newB);
            X::Store(a + size_t(k) * W + X::kLanes * v, newA);
            X::Store(b + size_t(k) * W + X::kLanes * v, newB);
            if (copy != nullptr) X::Store(copy + size_t(k) * copyStride + X::kLanes * v, newB);
            aPrev[v] = aCur[v];
            aCur[v] = aNext;
            bPrev[v] = bCur[v];
            bCur[v] = bNext;
        }
    }
}

// ---- synthesis ----

// ((t0 + t1) + (t2 + t3)) + t4, tap j on v[j].
template <class X>
ONDREL_ALWAYS_INLINE typename X::F FiveTaps(const float* taps, const typename X::F* v) {
    return X::Add(X::Add(X::Add(X::Mul(v[0], taps[0]), X::Mul(v[1], taps[1])),
                         X::Add(X::Mul(v[2], taps[2]), X::Mul(v[3], taps[3]))),
                  X::Mul(v[4], taps[4]));
}

// Outputs 2m and 2m + 1 from va[j] = A[m - 2 + j], vc[j] = C[m - 2 + j], hp = H[m - 1]
// and hc = H[m].
template <class X>
ONDREL_ALWAYS_INLINE typename X::F EvenOutput(const typename X::F* va, const typename X::F* vc, typename X::F hp,
                                              typename X::F hc) {
    const auto evenH = X::Add(X::Mul(hp, kEvenH[0]), X::Mul(hc, kEvenH[1]));
    return X::Add(X::Add(FiveTaps<X>(kEvenA, va), FiveTaps<X>(kEvenC, vc)), evenH);
}
template <class X>
ONDREL_ALWAYS_INLINE typename X::F OddOutput(const typename X::F* va, const typename X::F* vc, typename X::F hp,
                                             typename X::F hc) {
    const auto oddH = X::Add(X::Mul(hp, kOddH[0]), X::Mul(hc, kOddH[1]));
    return X::Add(X::Add(FiveTaps<X>(kOddA, va), FiveTaps<X>(kOddC, vc)), oddH);
}

// Outputs 2m and 2m + 1 in every lane: a[j] and c[j] point at A[m - 2 + j] and
// C[m - 2 + j], hPrev and hCur at H[m - 1] and H[m] (wrapped by the caller at the ends).
template <class X, int V>
ONDREL_ALWAYS_INLINE void SynthesizeOutput(const float* const* a, const float* const* c, const float* hPrev,
                                           const float* hCur, float* even, float* odd) {
    for (int v = 0; v < V; ++v) {
        typename X::F va[5], vc[5];
        for (int j = 0; j < 5; ++j) {
            va[j] = X::Load(a[j] + X::kLanes * v);
            vc[j] = X::Load(c[j] + X::kLanes * v);
        }
        const auto hp = X::Load(hPrev + X::kLanes * v), hc = X::Load(hCur + X::kLanes * v);
        X::Store(even + X::kLanes * v, EvenOutput<X>(va, vc, hp, hc));
        X::Store(odd + X::kLanes * v, OddOutput<X>(va, vc, hp, hc));
    }
}

// Output pair m near an end of the band, its rows taken with periodic extension.
template <class X, int V>
ONDREL_ALWAYS_INLINE void SynthesizeWrapped(const float* approximation, const float* cBand, const float* hBand, int n,
                                            int m, float* out) {
    constexpr size_t W = size_t(X::kLanes) * V;
    const float* a[5];
    const float* c[5];
    for (int j = 0; j < 5; ++j) {
        const size_t i = size_t(Wrap(m - 2 + j, n)) * W;
        a[j] = approximation + i;
        c[j] = cBand + i;
    }
    SynthesizeOutput<X, V>(a, c, hBand + size_t(Wrap(m - 1, n)) * W, hBand + size_t(m) * W, out + size_t(2 * m) * W,
                           out + size_t(2 * m + 1) * W);
}

// SynthesizeLevel lane by lane: A from approximation[0 .. n), C from
// companionLine[n .. 2n), H from detailLine[n .. 2n) into out[0 .. 2n). n >= 4; out is
// not an input.
template <class X, int V>
void SynthesizeLevelLanes(const float* approximation, const float* companionLine, const float* detailLine, int n,
                          float* out) {
    constexpr size_t W = size_t(X::kLanes) * V;
    const float* cBand = companionLine + size_t(n) * W;
    const float* hBand = detailLine + size_t(n) * W;
    auto wrapped = [&](int m) { SynthesizeWrapped<X, V>(approximation, cBand, hBand, n, m, out); };
    wrapped(0);
    wrapped(1);
    for (int m = 2; m < n - 2; ++m) {
        const float* a[5];
        const float* c[5];
        for (int j = 0; j < 5; ++j) {
            a[j] = approximation + size_t(m - 2 + j) * W;
            c[j] = cBand + size_t(m - 2 + j) * W;
        }
        SynthesizeOutput<X, V>(a, c, hBand + size_t(m - 1) * W, hBand + size_t(m) * W, out + size_t(2 * m) * W,
                               out + size_t(2 * m + 1) * W);
    }
    wrapped(n - 2);
    wrapped(n - 1);
}

// The same level with the five A and five C rows of an output pair held in registers, one
// vector of lanes at a time: each pair loads one new row of each band and of H.
template <class X, int V>
void SynthesizeLevelRotating(const float* approximation, const float* companionLine, const float* detailLine, int n,
                             float* out) {
    using F = typename X::F;
    constexpr size_t W = size_t(X::kLanes) * V;
    const float* cBand = companionLine + size_t(n) * W;
    const float* hBand = detailLine + size_t(n) * W;
    auto wrapped = [&](int m) { SynthesizeWrapped<X, V>(approximation, cBand, hBand, n, m, out); };
    wrapped(0);
    wrapped(1);
    for (int v = 0; v < V; ++v) {
        const size_t o = size_t(X::kLanes) * size_t(v);
        F va[5], vc[5];
        for (int j = 0; j < 4; ++j) {
            va[j] = X::Load(approximation + size_t(j) * W + o);
            vc[j] = X::Load(cBand + size_t(j) * W + o);
        }
        F hp = X::Load(hBand + W + o);
        for (int m = 2; m < n - 2; ++m) {
            va[4] = X::Load(approximation + size_t(m + 2) * W + o);
            vc[4] = X::Load(cBand + size_t(m + 2) * W + o);
            const F hc = X::Load(hBand + size_t(m) * W + o);
            X::Store(out + size_t(2 * m) * W + o, EvenOutput<X>(va, vc, hp, hc));
            X::Store(out + size_t(2 * m + 1) * W + o, OddOutput<X>(va, vc, hp, hc));
            for (int j = 0; j < 4; ++j) {
                va[j] = va[j + 1];
                vc[j] = vc[j + 1];
            }
            hp = hc;
        }
    }
    wrapped(n - 2);
    wrapped(n - 1);
}

// The synthesis a chain uses: the rotating one where the chain asks for it.
template <class X, int V, bool kRotating>
ONDREL_ALWAYS_INLINE void SynthesizeLevelOf(const float* approximation, const float* companionLine,
                                            const float* detailLine, int n, float* out) {
    if constexpr (kRotating)
        SynthesizeLevelRotating<X, V>(approximation, companionLine, detailLine, n, out);
    else
        SynthesizeLevelLanes<X, V>(approximation, companionLine, detailLine, n, out);
}

// ---- low-band recovery ----

// Output k in every lane: a[j] and c[j] point at A[k - 1 + j] and C[k - 1 + j]; the eight
// products added one by one from +0.0.
template <class X, int V>
ONDREL_ALWAYS_INLINE void RecoverOutput(const float* const* a, const float* const* c, float* dst) {
    for (int v = 0; v < V; ++v) {
        auto sum = X::Zero();
        for (int j = 0; j < 4; ++j) {
            sum = X::Add(sum, X::Mul(X::Load(a[j] + X::kLanes * v), kA[j]));
            sum = X::Add(sum, X::Mul(X::Load(c[j] + X::kLanes * v), kC[j]));
        }
        X::Store(dst + X::kLanes * v, sum);
    }
}

// RecoverLowBand lane by lane: L[0 .. n) into dst from A = src[0 .. n) and
// C = src[n .. 2n), position k at dst + k * dstStride (W floats wide). n >= 4.
template <class X, int V>
void RecoverLowBandLanes(const float* src, int n, float* dst, size_t dstStride) {
    constexpr size_t W = size_t(X::kLanes) * V;
    const float* cBand = src + size_t(n) * W;
    auto output = [&](int k, bool wrap) {
        const float* a[4];
        const float* c[4];
        for (int j = 0; j < 4; ++j) {
            const size_t i = size_t(wrap ? Wrap(k - 1 + j, n) : k - 1 + j) * W;
            a[j] = src + i;
            c[j] = cBand + i;
        }
        RecoverOutput<X, V>(a, c, dst + size_t(k) * dstStride);
    };
    output(0, true);
    for (int k = 1; k < n - 2; ++k) {
        if (k + kCopyPrefetchRows < n) PrefetchLine(dst + size_t(k + kCopyPrefetchRows) * dstStride, W);
        output(k, false);
    }
    output(n - 2, true);
    output(n - 1, true);
}

// The vertical luma chain lane by lane: q0 holds the signals and is overwritten; [L1 | H1],
// which the chain leaves in q2, goes to `column` (position k at column + k * stride) as it
// is finished: H1 with its shrinkage, L1 from the recovery.
template <class X, int V, bool kRotating = false>
void LumaLaneChain(int rows, float* q0, float* q1, float* q2, const float* luma, uint8_t animation, float* column,
                   size_t stride) {
    using wavelet_detail::Limit;
    using wavelet_detail::Threshold;
    AnalyzeLevelOf<X, V, kRotating>(q0, rows / 2, q1, q1, q2);
    ShrinkBandsLanes<X, V>(rows / 2, q1, q2, Threshold(luma, 1), Limit(luma, 1), animation,
                           column + size_t(rows / 2) * stride, stride);
    AnalyzeLevelOf<X, V, kRotating>(q1, rows / 4, q0, q0, q2);
    ShrinkBandsLanes<X, V>(rows / 4, q0, q2, Threshold(luma, 2), Limit(luma, 2), animation);
    AnalyzeLevelOf<X, V, kRotating>(q0, rows / 8, q1, q1, q2);
    ShrinkBandsLanes<X, V>(rows / 8, q1, q2, Threshold(luma, 3), Limit(luma, 3), animation);
    AnalyzeLevelOf<X, V, kRotating>(q1, rows / 16, q0, q0, q2);
    ShrinkBandsLanes<X, V>(rows / 16, q0, q2, Threshold(luma, 4), Limit(luma, 4), animation);
    SynthesizeLevelOf<X, V, kRotating>(q0, q0, q2, rows / 16, q1);
    SynthesizeLevelOf<X, V, kRotating>(q1, q1, q2, rows / 8, q0);
    SynthesizeLevelOf<X, V, kRotating>(q0, q0, q2, rows / 4, q1);
    RecoverLowBandLanes<X, V>(q1, rows / 2, column, stride);
}

// The vertical chroma chain lane by lane, the approximation bands alternating between the
// signal buffer s and l: the companion bands end in l (levels 1 and 3) and s (levels 2 and
// 4, with A4), the detail bands in h.
template <class X, int V, bool kRotating = false>
void ChromaLaneChain(int rows, float* s, float* l, float* h, const float* chroma, uint8_t animation) {
    using wavelet_detail::Limit;
    using wavelet_detail::Threshold;
    AnalyzeLevelOf<X, V, kRotating>(s, rows / 2, l, l, h);
    ShrinkBandsLanes<X, V>(rows / 2, l, h, Threshold(chroma, 1), Limit(chroma, 1), animation);
    AnalyzeLevelOf<X, V, kRotating>(l, rows / 4, s, s, h);
    ShrinkBandsLanes<X, V>(rows / 4, s, h, Threshold(chroma, 2), Limit(chroma, 2), animation);
    AnalyzeLevelOf<X, V, kRotating>(s, rows / 8, l, l, h);
    ShrinkBandsLanes<X, V>(rows / 8, l, h, Threshold(chroma, 3), Limit(chroma, 3), animation);
    AnalyzeLevelOf<X, V, kRotating>(l, rows / 16, s, s, h);
    ShrinkBandsLanes<X, V>(rows / 16, s, h, Threshold(chroma, 4), Limit(chroma, 4), animation);
}

}  // namespace lanes
}  // namespace
