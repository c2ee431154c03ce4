// The vertical stage at the AVX2 level: the steps of TransformColumnsSse3 (see
// transform_columns.cpp for the column signals, the chains and the scratch layout) with
// the AVX2 filter-bank primitives, which give the same bits as the SSE3 ones, and the
// eight-column step's luma store done as one 8 x 8 transpose and one 32-byte store per
// plane row. Only the order of the stores differs from the SSE3 stage, never a value.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "wavelet/kernel_util.h"
#include "wavelet/primitive_set.h"
#include "wavelet/transform_columns_steps.h"
#include "wavelet/wavelet.h"

namespace {

using wavelet_detail::CleanUpperState;

// Eight copies of v from dst on; count is a multiple of 8.
inline __attribute__((always_inline)) void StoreRun8(float* dst, int count, __m256 v) {
    for (int j = 0; j < count; j += 8) _mm256_storeu_ps(dst + j, v);
}

// Luma columns x .. x + 7 of the plane from eight finished signals: eight rows at a time
// transposed in registers, one 32-byte store per plane row, with the pad columns when x
// is the first image column or x + 7 the last.
void StoreLumaOct(const PlaneGeometry& g, float* plane, int x, const float* const c[8]) {
    float* column = plane + g.pl + x;
    const size_t S = size_t(g.S);
    for (int r = 0; r < g.R; r += 8) {
        if (r + kStorePrefetchRows < g.R) {
            for (int a = 0; a < 8; ++a) {
                const float* ahead = column + size_t(r + kStorePrefetchRows + a) * S;
                _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(ahead + 7), _MM_HINT_T0);
            }
        }
        __m256 v[8];
        for (int j = 0; j < 8; ++j) v[j] = _mm256_loadu_ps(c[j] + r);
        // Pairs, then quads of columns: s[j] holds row j in its low half and row j + 4 in
        // its high half for columns 0 .. 3 (j < 4) or 4 .. 7 (j >= 4).
        __m256 t[8], s[8];
        for (int h = 0; h < 2; ++h) {
            const __m256* w = v + 4 * h;
            t[4 * h + 0] = _mm256_unpacklo_ps(w[0], w[1]);
            t[4 * h + 1] = _mm256_unpackhi_ps(w[0], w[1]);
            t[4 * h + 2] = _mm256_unpacklo_ps(w[2], w[3]);
            t[4 * h + 3] = _mm256_unpackhi_ps(w[2], w[3]);
            s[4 * h + 0] = _mm256_shuffle_ps(t[4 * h + 0], t[4 * h + 2], _MM_SHUFFLE(1, 0, 1, 0));
            s[4 * h + 1] = _mm256_shuffle_ps(t[4 * h + 0], t[4 * h + 2], _MM_SHUFFLE(3, 2, 3, 2));
            s[4 * h + 2] = _mm256_shuffle_ps(t[4 * h + 1], t[4 * h + 3], _MM_SHUFFLE(1, 0, 1, 0));
            s[4 * h + 3] = _mm256_shuffle_ps(t[4 * h + 1], t[4 * h + 3], _MM_SHUFFLE(3, 2, 3, 2));
        }
        float* row = column + size_t(r) * S;
        for (int j = 0; j < 4; ++j) {
            _mm256_storeu_ps(row + size_t(j) * S, _mm256_permute2f128_ps(s[j], s[j + 4], 0x20));
            _mm256_storeu_ps(row + size_t(j + 4) * S, _mm256_permute2f128_ps(s[j], s[j + 4], 0x31));
        }
    }
    if (x == 0) {
        for (int r = 0; r < g.R; ++r) StoreRun8(plane + size_t(r) * S, g.pl, _mm256_set1_ps(c[0][r]));
    }
    if (x + 7 == g.w - 1) {
        for (int r = 0; r < g.R; ++r) StoreRun8(plane + size_t(r) * S + g.pl + g.w, g.pl, _mm256_set1_ps(c[7][r]));
    }
}

}  // namespace
// The steps and scratch layout of TransformColumnsSse3: eight columns per step where
// twelve signals fit in the scratch, else four, then a last single pair.
WAVELET_ENTRY void TransformColumnsAvx2(const PlaneGeometry* geometry, const int16_t* source, ptrdiff_t pitch,
                                        float* lumaPlane, float* const* chromaRings, int32_t slot,
                                        const float* thresholds, uint8_t perField, uint8_t animation,
                                        int32_t firstColumn, int32_t endColumn, float* rowScratch) {
    const CleanUpperState clean;
    RunColumnsVector<StoreLumaOct>(wavelet_detail::kAvx2Primitives, geometry, source, pitch, lumaPlane, chromaRings,
                                   slot, thresholds, perField, animation, firstColumn, endColumn, rowScratch);
}
