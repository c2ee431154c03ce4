// The vertical stage at the SSE3 level: the signals, chains and planes of the twin
// (transform_columns_scalar.cpp, where the layout of the column signals is described),
// several column pairs per step.
#include <pmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "wavelet/primitive_set.h"
#include "wavelet/transform_columns_steps.h"
#include "wavelet/wavelet_kernels.h"

namespace {

// Luma columns x .. x + 7 of the plane from eight finished signals, 32 bytes per row (half
// a cache line where four columns would fill only a quarter of one per visit), with the
// pad columns when x is the first image column or x + 7 the last.
void StoreLumaOct(const PlaneGeometry& g, float* plane, int x, const float* const c[8]) {
    float* column = plane + g.pl + x;
    for (int r = 0; r < g.R; r += 4) {
        if (r + kStorePrefetchRows < g.R) {
            for (int a = 0; a < 4; ++a) {
                const float* ahead = column + size_t(r + kStorePrefetchRows + a) * g.S;
                _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(ahead + 7), _MM_HINT_T0);
            }
        }
        __m128 v0 = _mm_loadu_ps(c[0] + r), v1 = _mm_loadu_ps(c[1] + r), v2 = _mm_loadu_ps(c[2] + r),
               v3 = _mm_loadu_ps(c[3] + r);
        __m128 w0 = _mm_loadu_ps(c[4] + r), w1 = _mm_loadu_ps(c[5] + r), w2 = _mm_loadu_ps(c[6] + r),
               w3 = _mm_loadu_ps(c[7] + r);
        _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
        _MM_TRANSPOSE4_PS(w0, w1, w2, w3);
        float* row = column + size_t(r) * g.S;
        _mm_storeu_ps(row, v0);
        _mm_storeu_ps(row + 4, w0);
        _mm_storeu_ps(row + g.S, v1);
        _mm_storeu_ps(row + g.S + 4, w1);
        _mm_storeu_ps(row + 2 * g.S, v2);
        _mm_storeu_ps(row + 2 * g.S + 4, w2);
        _mm_storeu_ps(row + 3 * g.S, v3);
        _mm_storeu_ps(row + 3 * g.S + 4, w3);
    }
    if (x == 0) {
        for (int r = 0; r < g.R; ++r) StoreRun(plane + size_t(r) * g.S, g.pl, _mm_set1_ps(c[0][r]));
    }
    if (x + 7 == g.w - 1) {
        for (int r = 0; r < g.R; ++r) StoreRun(plane + size_t(r) * g.S + g.pl + g.w, g.pl, _mm_set1_ps(c[7][r]));
    }
}

}  // namespace

// The SSE3 stage takes four column pairs per step where the scratch allows (see the
// slots below), else two: one visit of each source row fills the signals of four columns
// (the four Y signals in rows 0 .. 3, Cb and Cr of the first pair in rows 4 and 5, of the
// second in rows 6 and 7), and the luma plane, written across its rows, receives four
// columns per 16-byte store (eight per 32 bytes in the four-pair step). The chroma
// chains run first and need no working row (ChromaColumnChainInRing); the luma chains
// then use the freed rows. A last single pair runs as in the scalar stage.
KERNEL_ENTRY void TransformColumnsSse3(const PlaneGeometry* geometry, const int16_t* source, ptrdiff_t pitch,
                                       float* lumaPlane, float* const* chromaRings, int32_t slot,
                                       const float* thresholds, uint8_t perField, uint8_t animation,
                                       int32_t firstColumn, int32_t endColumn, float* rowScratch) {
    RunColumnsVector<StoreLumaOct>(wavelet_detail::kSse3Primitives, geometry, source, pitch, lumaPlane, chromaRings,
                                   slot, thresholds, perField, animation, firstColumn, endColumn, rowScratch);
}
