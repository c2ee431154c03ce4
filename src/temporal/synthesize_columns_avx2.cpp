// One level of Daubechies-4 synthesis down the columns of the luma plane, in place (see
// synthesize_columns_scalar.cpp for the layout, the in-place order and the summation order).
// Columns go 64 at a time, then sixteen, one lane per column in four-lane vectors, the
// steps the SSE3 kernel takes (synthesize_columns_steps.h): every step waits on the plane
// rows it visits, so the more columns a visit serves, the less time. (Sixteen columns in
// two eight-lane vectors per row ran slower on this processor than in four four-lane
// ones, 2.65 ms against 2.2 ms for the 2048 x 1280 plane.) Eight remaining columns go in
// one eight-lane vector, four in one four-lane vector, and a column left after that
// alone, through its gather row, exactly as the SSE3 kernel takes them. Every lane
// performs the products and additions of the single-column form in the same order.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "temporal/synthesize_columns_steps.h"
#include "temporal/temporal_kernels.h"

namespace {

constexpr int kAhead = 8;  // rows prefetched ahead: strided rows defeat the hardware prefetcher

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

KERNEL_ENTRY void SynthesizeColumnsAvx2(const PlaneGeometry* g, float* plane, int32_t firstColumn,
                                        int32_t endColumn, float* gather, float* result) {
    const size_t s = size_t(g->S);
    const int rows = g->R;
    int x = firstColumn;
    for (; x + 64 <= endColumn; x += 64) SynthesizeColumnGroup<16, true>(plane + x, s, rows, gather, result);
    for (; x + 16 <= endColumn; x += 16) SynthesizeColumnGroup<4, true>(plane + x, s, rows, gather, result);
    for (; x + 8 <= endColumn; x += 8) SynthesizeEightColumns(plane + x, s, rows, gather, result);
    for (; x + 4 <= endColumn; x += 4) SynthesizeColumnGroup<1>(plane + x, s, rows, gather, result);
    for (; x < endColumn; ++x) SynthesizeOneColumn(plane + x, s, rows, gather, result);
}
