// The steps of the column synthesis (see synthesize_columns_scalar.cpp for the layout and the
// summation order): one column through its gather row, and four, eight, sixteen or 64
// columns at a time, one lane per column.
//
// The single column and the groups of four-lane vectors are shared by the SSE3 and the
// AVX2 files. Everything here has internal linkage: each file compiles its own copy for
// its instruction set, and the linker can never put an AVX-encoded copy where the SSE3
// kernel runs.
#pragma once

#include <pmmintrin.h>

#include <cstddef>
#include <cstdint>

namespace {

constexpr float kH0 = 0.482962906f;
constexpr float kH1 = 0.836516321f;
constexpr float kH2 = 0.224143863f;
constexpr float kH3 = -0.129409522f;
constexpr float kNegH2 = -kH2;
constexpr float kNegH0 = -kH0;

// (v[0], v[0], v[1], v[1]) from two consecutive floats.
inline __m128 PairSpread(const float* v) {
    const __m128 two = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v)));
    return _mm_unpacklo_ps(two, two);
}

// One column through its gather row: the column is copied into contiguous storage,
// synthesised two output pairs per step into the result row, and scattered back.
inline void SynthesizeOneColumn(float* column, size_t s, int rows, float* gather, float* result) {
    const int half = rows / 2;
    const __m128 cL = _mm_setr_ps(kH0, kH1, kH0, kH1);
    const __m128 cLp = _mm_setr_ps(kH2, kH3, kH2, kH3);
    const __m128 cH = _mm_setr_ps(kH3, kNegH2, kH3, kNegH2);
    const __m128 cHp = _mm_setr_ps(kH1, kNegH0, kH1, kNegH0);
    const float* low = gather;
    const float* high = gather + half;

    // Gather, four rows at a time.
    for (int k = 0; k < rows; k += 4) {
        const float* src = column + size_t(k) * s;
        _mm_store_ps(gather + k, _mm_setr_ps(src[0], src[s], src[2 * s], src[3 * s]));
    }

    // Pairs 0 and 1: the wrapped neighbours come from the end of each band.
    {
        const __m128 lm = PairSpread(low);
        const __m128 lp = _mm_setr_ps(low[half - 1], low[half - 1], low[0], low[0]);
        const __m128 hm = PairSpread(high);
        const __m128 hp = _mm_setr_ps(high[half - 1], high[half - 1], high[0], high[0]);
        __m128 acc = _mm_add_ps(_mm_mul_ps(cL, lm), _mm_mul_ps(cLp, lp));
        acc = _mm_add_ps(acc, _mm_mul_ps(cH, hm));
        acc = _mm_add_ps(acc, _mm_mul_ps(cHp, hp));
        _mm_store_ps(result, acc);
    }
    for (int m = 2; m < half; m += 2) {
        const __m128 lm = PairSpread(low + m);
        const __m128 lp = PairSpread(low + m - 1);
        const __m128 hm = PairSpread(high + m);
        const __m128 hp = PairSpread(high + m - 1);
        __m128 acc = _mm_add_ps(_mm_mul_ps(cL, lm), _mm_mul_ps(cH, hm));
        acc = _mm_add_ps(acc, _mm_mul_ps(cLp, lp));
        acc = _mm_add_ps(acc, _mm_mul_ps(cHp, hp));
        _mm_store_ps(result + 2 * m, acc);
    }

    // Scatter.
    for (int k = 0; k < rows; k += 4) {
        float* dst = column + size_t(k) * s;
        const __m128 v = _mm_load_ps(result + k);
        _mm_store_ss(dst, v);
        _mm_store_ss(dst + s, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
        _mm_store_ss(dst + 2 * s, _mm_movehl_ps(v, v));
        _mm_store_ss(dst + 3 * s, _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)));
    }
}

// Four (V = 1) or eight (V = 2) neighbouring columns at once, four per vector, one per
// lane, so that each plane row is touched with one or two 16-byte accesses instead of
// strided single ones. Each lane performs the same products and additions in the same
// order as the single-column form.
//
// In place: pair m writes rows 2m and 2m+1, which for 2m+1 < R/2 are low-band rows that
// later pairs still read. Low-band row j is needed by pair j (as L[m]; pair j + 1 takes
// it from a register), so rows 2m and 2m+1 are saved just before pair m overwrites them
// (rows 0 and 1 before pair 0). When pair m has read row m, the rows still waiting are
// m+1 .. 2m-1 at most, so a ring of R/4 saved rows suffices: four floats per row and
// vector, vector 0 in the gather row and vector 1 in the result row (R floats each). The
// detail rows R/2 + m - 1 and R/2 + m that pair m reads lie below every row written so
// far and are read from the plane itself; the wrapped L[R/2-1] and H[R/2-1] are read
// before anything is written.
//
// Wider groups (kOneRing: V = 4 for sixteen columns, V = 16 for sixty-four) keep one
// ring of R/4 rows of 4 V floats in the first V R floats of RowScratch (the gather row is
// its start; RowScratch holds at least 64 R floats). Every step of the walk waits on the
// plane rows it visits, which lie 8 KiB apart and fall into a few cache sets: the more
// columns a visit serves, the fewer visits (for the 2048 x 1280 plane, eight columns per
// step 4.4 ms, sixteen 2.2 ms, sixty-four 1.0 ms). The vectors that do not fit in the
// registers are kept on the stack, which stays in the first-level cache.
template <int V, bool kOneRing = false>
inline void SynthesizeColumnGroup(float* column, size_t s, int rows, float* gather, float* result) {
    static_assert(kOneRing || V <= 2, "two rows hold the rings of at most two vectors");
    static_assert(!kOneRing || V <= 16, "RowScratch holds the ring of at most sixteen vectors");
    const int half = rows / 2;
    const int ring = rows / 4;
    constexpr int kAhead = 8;  // rows prefetched ahead: strided rows defeat the hardware prefetcher
    float* saved[2] = {gather, result};
    auto slot = [&](int j, int v) {
        if constexpr (kOneRing) {
            return gather + size_t(j % ring) * (4 * V) + 4 * v;
        } else {
            return saved[v] + 4 * (j % ring);
        }
    };
    auto save = [&](int j) {
        const float* src = column + size_t(j) * s;
        for (int v = 0; v < V; ++v) _mm_store_ps(slot(j, v), _mm_loadu_ps(src + 4 * v));
    };

    const __m128 h0 = _mm_set1_ps(kH0), h1 = _mm_set1_ps(kH1), h2 = _mm_set1_ps(kH2), h3 = _mm_set1_ps(kH3);
    const __m128 nh2 = _mm_set1_ps(kNegH2), nh0 = _mm_set1_ps(kNegH0);
    __m128 lp[V], hp[V];
    for (int v = 0; v < V; ++v) {
        lp[v] = _mm_loadu_ps(column + size_t(half - 1) * s + 4 * v);
        hp[v] = _mm_loadu_ps(column + size_t(rows - 1) * s + 4 * v);
    }
    save(0);
    save(1);
    const float* high = column + size_t(half) * s;
    for (int m = 0; m < half; ++m) {
        if (m + kAhead < half) _mm_prefetch(reinterpret_cast<const char*>(high + size_t(m + kAhead) * s), _MM_HINT_T0);
        __m128 lm[V], hm[V];
        for (int v = 0; v < V; ++v) {
            lm[v] = _mm_load_ps(slot(m, v));
            hm[v] = _mm_loadu_ps(high + size_t(m) * s + 4 * v);
        }
        if (m >= 1 && 2 * m + 1 < half) {
            _mm_prefetch(reinterpret_cast<const char*>(column + size_t(2 * m + kAhead) * s), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(column + size_t(2 * m + 1 + kAhead) * s), _MM_HINT_T0);
            save(2 * m);
            save(2 * m + 1);
        }
        for (int v = 0; v < V; ++v) {
            const __m128 eL = _mm_mul_ps(h0, lm[v]), eLp = _mm_mul_ps(h2, lp[v]);
            const __m128 eH = _mm_mul_ps(h3, hm[v]), eHp = _mm_mul_ps(h1, hp[v]);
            const __m128 oL = _mm_mul_ps(h1, lm[v]), oLp = _mm_mul_ps(h3, lp[v]);
            const __m128 oH = _mm_mul_ps(nh2, hm[v]), oHp = _mm_mul_ps(nh0, hp[v]);
            __m128 even, odd;
            if (m < 2) {
                even = _mm_add_ps(_mm_add_ps(_mm_add_ps(eL, eLp), eH), eHp);
                odd = _mm_add_ps(_mm_add_ps(_mm_add_ps(oL, oLp), oH), oHp);
            } else {
                even = _mm_add_ps(_mm_add_ps(_mm_add_ps(eL, eH), eLp), eHp);
                odd = _mm_add_ps(_mm_add_ps(_mm_add_ps(oL, oH), oLp), oHp);
            }
            _mm_storeu_ps(column + size_t(2 * m) * s + 4 * v, even);
            _mm_storeu_ps(column + size_t(2 * m + 1) * s + 4 * v, odd);
            lp[v] = lm[v];
            hp[v] = hm[v];
        }
    }
}

}  // namespace
