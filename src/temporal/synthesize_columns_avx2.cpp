// One level of Daubechies-4 synthesis down the columns of the luma plane, in place (see
// synthesize_columns.cpp for the layout, the in-place order and the summation order).
// Columns go eight at a time in one eight-lane vector, one lane per column; four
// remaining columns go in one four-lane vector, and a column left after that alone,
// through its gather row, exactly as the SSE3 kernel takes them. Every lane performs the
// products and additions of the single-column form in the same order.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "temporal/temporal.h"

namespace {

constexpr float kH0 = 0.482962906f;
constexpr float kH1 = 0.836516321f;
constexpr float kH2 = 0.224143863f;
constexpr float kH3 = -0.129409522f;
constexpr float kNegH2 = -kH2;
constexpr float kNegH0 = -kH0;
constexpr int kAhead = 8;  // rows prefetched ahead: strided rows defeat the hardware prefetcher

// (v[0], v[0], v[1], v[1]) from two consecutive floats.
inline __m128 PairSpread(const float* v) {
    const __m128 two = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v)));
    return _mm_unpacklo_ps(two, two);
}

// One column through its gather row, two output pairs per step.
void SynthesizeOneColumn(float* column, size_t s, int rows, float* gather, float* result) {
    const int half = rows / 2;
    const __m128 cL = _mm_setr_ps(kH0, kH1, kH0, kH1);
    const __m128 cLp = _mm_setr_ps(kH2, kH3, kH2, kH3);
    const __m128 cH = _mm_setr_ps(kH3, kNegH2, kH3, kNegH2);
    const __m128 cHp = _mm_setr_ps(kH1, kNegH0, kH1, kNegH0);
    const float* low = gather;
    const float* high = gather + half;

    for (int k = 0; k < rows; k += 4) {
        const float* src = column + size_t(k) * s;
        _mm_store_ps(gather + k, _mm_setr_ps(src[0], src[s], src[2 * s], src[3 * s]));
    }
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
    for (int k = 0; k < rows; k += 4) {
        float* dst = column + size_t(k) * s;
        const __m128 v = _mm_load_ps(result + k);
        _mm_store_ss(dst, v);
        _mm_store_ss(dst + s, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
        _mm_store_ss(dst + 2 * s, _mm_movehl_ps(v, v));
        _mm_store_ss(dst + 3 * s, _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)));
    }
}

// Four neighbouring columns, one per lane. The low-band rows still needed after the
// pair that overwrites them wait in a ring of R/4 rows of four floats in the gather row.
void SynthesizeFourColumns(float* column, size_t s, int rows, float* gather) {
    const int half = rows / 2;
    const int ring = rows / 4;
    const __m128 h0 = _mm_set1_ps(kH0), h1 = _mm_set1_ps(kH1), h2 = _mm_set1_ps(kH2), h3 = _mm_set1_ps(kH3);
    const __m128 nh2 = _mm_set1_ps(kNegH2), nh0 = _mm_set1_ps(kNegH0);
    __m128 lp = _mm_loadu_ps(column + size_t(half - 1) * s);
    __m128 hp = _mm_loadu_ps(column + size_t(rows - 1) * s);
    _mm_store_ps(gather, _mm_loadu_ps(column));
    _mm_store_ps(gather + 4 * (1 % ring), _mm_loadu_ps(column + s));
    const float* high = column + size_t(half) * s;
    for (int m = 0; m < half; ++m) {
        if (m + kAhead < half) _mm_prefetch(reinterpret_cast<const char*>(high + size_t(m + kAhead) * s), _MM_HINT_T0);
        const __m128 lm = _mm_load_ps(gather + 4 * (m % ring));
        const __m128 hm = _mm_loadu_ps(high + size_t(m) * s);
        if (m >= 1 && 2 * m + 1 < half) {
            _mm_prefetch(reinterpret_cast<const char*>(column + size_t(2 * m + kAhead) * s), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(column + size_t(2 * m + 1 + kAhead) * s), _MM_HINT_T0);
            _mm_store_ps(gather + 4 * ((2 * m) % ring), _mm_loadu_ps(column + size_t(2 * m) * s));
            _mm_store_ps(gather + 4 * ((2 * m + 1) % ring), _mm_loadu_ps(column + size_t(2 * m + 1) * s));
        }
        const __m128 eL = _mm_mul_ps(h0, lm), eLp = _mm_mul_ps(h2, lp);
        const __m128 eH = _mm_mul_ps(h3, hm), eHp = _mm_mul_ps(h1, hp);
        const __m128 oL = _mm_mul_ps(h1, lm), oLp = _mm_mul_ps(h3, lp);
        const __m128 oH = _mm_mul_ps(nh2, hm), oHp = _mm_mul_ps(nh0, hp);
        __m128 even, odd;
        if (m < 2) {
            even = _mm_add_ps(_mm_add_ps(_mm_add_ps(eL, eLp), eH), eHp);
            odd = _mm_add_ps(_mm_add_ps(_mm_add_ps(oL, oLp), oH), oHp);
        } else {
            even = _mm_add_ps(_mm_add_ps(_mm_add_ps(eL, eH), eLp), eHp);
            odd = _mm_add_ps(_mm_add_ps(_mm_add_ps(oL, oH), oLp), oHp);
        }
        _mm_storeu_ps(column + size_t(2 * m) * s, even);
        _mm_storeu_ps(column + size_t(2 * m + 1) * s, odd);
        lp = lm;
        hp = hm;
    }
}

// Eight neighbouring columns, one per lane. The ring of saved low-band rows (R/4 rows of
// eight floats) is split over the two scratch rows: its first R/8 rows in the gather
// row, the others in the result row (R floats each; R is a multiple of 8).
void SynthesizeEightColumns(float* column, size_t s, int rows, float* gather, float* result) {
    const int half = rows / 2;
    const int ring = rows / 4;
    const int split = ring / 2;
    auto slot = [&](int j) {
        const int i = j % ring;
        return i < split ? gather + 8 * i : result + 8 * (i - split);
    };
    const __m256 h0 = _mm256_set1_ps(kH0), h1 = _mm256_set1_ps(kH1), h2 = _mm256_set1_ps(kH2),
                 h3 = _mm256_set1_ps(kH3);
    const __m256 nh2 = _mm256_set1_ps(kNegH2), nh0 = _mm256_set1_ps(kNegH0);
    __m256 lp = _mm256_loadu_ps(column + size_t(half - 1) * s);
    __m256 hp = _mm256_loadu_ps(column + size_t(rows - 1) * s);
    _mm256_storeu_ps(slot(0), _mm256_loadu_ps(column));
    _mm256_storeu_ps(slot(1), _mm256_loadu_ps(column + s));
    const float* high = column + size_t(half) * s;
    for (int m = 0; m < half; ++m) {
        if (m + kAhead < half) _mm_prefetch(reinterpret_cast<const char*>(high + size_t(m + kAhead) * s), _MM_HINT_T0);
        const __m256 lm = _mm256_loadu_ps(slot(m));
        const __m256 hm = _mm256_loadu_ps(high + size_t(m) * s);
        if (m >= 1 && 2 * m + 1 < half) {
            _mm_prefetch(reinterpret_cast<const char*>(column + size_t(2 * m + kAhead) * s), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(column + size_t(2 * m + 1 + kAhead) * s), _MM_HINT_T0);
            _mm256_storeu_ps(slot(2 * m), _mm256_loadu_ps(column + size_t(2 * m) * s));
            _mm256_storeu_ps(slot(2 * m + 1), _mm256_loadu_ps(column + size_t(2 * m + 1) * s));
        }
        const __m256 eL = _mm256_mul_ps(h0, lm), eLp = _mm256_mul_ps(h2, lp);
        const __m256 eH = _mm256_mul_ps(h3, hm), eHp = _mm256_mul_ps(h1, hp);
        const __m256 oL = _mm256_mul_ps(h1, lm), oLp = _mm256_mul_ps(h3, lp);
        const __m256 oH = _mm256_mul_ps(nh2, hm), oHp = _mm256_mul_ps(nh0, hp);
        __m256 even, odd;
        if (m < 2) {
            even = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(eL, eLp), eH), eHp);
            odd = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(oL, oLp), oH), oHp);
        } else {
            even = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(eL, eH), eLp), eHp);
            odd = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(oL, oH), oLp), oHp);
        }
        _mm256_storeu_ps(column + size_t(2 * m) * s, even);
        _mm256_storeu_ps(column + size_t(2 * m + 1) * s, odd);
        lp = lm;
        hp = hm;
    }
}

}  // namespace

TEMPORAL_ENTRY void SynthesizeColumnsAvx2(const PlaneGeometry* g, float* plane, int32_t firstColumn,
                                          int32_t endColumn, float* gather, float* result) {
    const size_t s = size_t(g->S);
    const int rows = g->R;
    int x = firstColumn;
    for (; x + 8 <= endColumn; x += 8) SynthesizeEightColumns(plane + x, s, rows, gather, result);
    for (; x + 4 <= endColumn; x += 4) SynthesizeFourColumns(plane + x, s, rows, gather);
    for (; x < endColumn; ++x) SynthesizeOneColumn(plane + x, s, rows, gather, result);
}
