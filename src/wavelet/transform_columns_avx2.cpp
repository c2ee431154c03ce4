// The vertical stage at the AVX2 level: W = 8 V image columns per step (sixteen, and eight
// where sixteen no longer fit in the share), one column per lane (column_lanes_avx2.h), so
// that the chains run on whole vectors with no shuffles and every lane does what the
// scalar stage does for its column, operation for operation.
//
// A step at pixel column x fills two signal buffers of R lane rows in one visit of each
// source row, with the row mapping and pads of BuildSignals (frame or per-field): the
// luma signals of columns x .. x + W - 1, and the chroma signals of pixels x, x + 2, ..,
// x + W - 2, Cb in lanes 0 .. W / 2 - 1 and Cr in the others. One lane-wise chroma chain
// (Cb and Cr share the chroma thresholds) leaves the bands in three buffers, from which
// blocks of eight positions by eight lanes are transposed into the ring columns. Then one
// lane-wise luma chain, whose level-1 detail band (once shrunk) and recovered low band go
// straight into the luma plane, W columns of a plane row per visit. Fewer than eight
// columns left at the end of a share take the steps of the SSE3 stage over the AVX2
// primitives (RunColumnsVector).
//
// RowScratch: four buffers of R lane rows of 16 floats from its first 64-byte boundary
// on (see PlaneGeometry::rowScratchFloats); the eight-column step uses the first half of
// each. The remainder uses RowScratch as the SSE3 stage does.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "wavelet/column_lanes_avx2.h"
#include "wavelet/kernel_util.h"
#include "wavelet/primitive_set.h"
#include "wavelet/transform_columns_steps.h"
#include "wavelet/wavelet_kernels.h"

namespace {

using wavelet_detail::CleanUpperState;

// Eight copies of v from dst on; count is a multiple of 8.
ONDREL_ALWAYS_INLINE void StoreRun8(float* dst, int count, __m256 v) {
    for (int j = 0; j < count; j += 8) _mm256_storeu_ps(dst + j, v);
}

// The 8 x 8 block m[0 .. 7] (rows of eight lanes) transposed in place: m[l] becomes lane
// l of the eight rows.
ONDREL_ALWAYS_INLINE void Transpose8(__m256* m) {
    __m256 t[8], s[8];
    for (int h = 0; h < 2; ++h) {
        const __m256* w = m + 4 * h;
        t[4 * h + 0] = _mm256_unpacklo_ps(w[0], w[1]);
        t[4 * h + 1] = _mm256_unpackhi_ps(w[0], w[1]);
        t[4 * h + 2] = _mm256_unpacklo_ps(w[2], w[3]);
        t[4 * h + 3] = _mm256_unpackhi_ps(w[2], w[3]);
        s[4 * h + 0] = _mm256_shuffle_ps(t[4 * h + 0], t[4 * h + 2], _MM_SHUFFLE(1, 0, 1, 0));
        s[4 * h + 1] = _mm256_shuffle_ps(t[4 * h + 0], t[4 * h + 2], _MM_SHUFFLE(3, 2, 3, 2));
        s[4 * h + 2] = _mm256_shuffle_ps(t[4 * h + 1], t[4 * h + 3], _MM_SHUFFLE(1, 0, 1, 0));
        s[4 * h + 3] = _mm256_shuffle_ps(t[4 * h + 1], t[4 * h + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
    for (int j = 0; j < 4; ++j) {
        m[j] = _mm256_permute2f128_ps(s[j], s[j + 4], 0x20);
        m[j + 4] = _mm256_permute2f128_ps(s[j], s[j + 4], 0x31);
    }
}

// Luma columns x .. x + 7 of the plane from eight finished signals: eight rows at a time
// transposed in registers, one 32-byte store per plane row, with the pad columns when x
// is the first image column or x + 7 the last. (The eight-column step of the remainder.)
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
        Transpose8(v);  // v[k]: row r + k of the eight columns
        float* row = column + size_t(r) * S;
        for (int k = 0; k < 8; ++k) _mm256_storeu_ps(row + size_t(k) * S, v[k]);
    }
    if (x == 0) {
        for (int r = 0; r < g.R; ++r) StoreRun8(plane + size_t(r) * S, g.pl, _mm256_set1_ps(c[0][r]));
    }
    if (x + 7 == g.w - 1) {
        for (int r = 0; r < g.R; ++r) StoreRun8(plane + size_t(r) * S + g.pl + g.w, g.pl, _mm256_set1_ps(c[7][r]));
    }
}

// ---- the lane steps ----

// The four signal buffers of a step, each R lane rows of up to 16 floats.
constexpr int kLaneBuffers = 4;
constexpr size_t kMaxLaneWidth = 16;
constexpr size_t kScratchAlignment = 64;
// Source rows are asked for this many rows ahead of their visit.
constexpr int kLaneSourcePrefetchRows = 16;

// A byte shuffle that gathers the 16-bit words w[0 .. 7] of a 16-byte register (-1: zero).
ONDREL_ALWAYS_INLINE __m128i WordGather(int w0, int w1, int w2, int w3, int w4, int w5, int w6, int w7) {
    const int w[8] = {w0, w1, w2, w3, w4, w5, w6, w7};
    alignas(16) int8_t bytes[16];
    for (int q = 0; q < 8; ++q) {
        bytes[2 * q] = int8_t(w[q] < 0 ? -1 : 2 * w[q]);
        bytes[2 * q + 1] = int8_t(w[q] < 0 ? -1 : 2 * w[q] + 1);
    }
    return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
}

// The word gathers of eight pixels (24 words in three registers a, b, c): Y of pixels
// 0 .. 7, and Cb of pixels 0, 2, 4, 6 then Cr of the same.
struct PixelGathers {
    __m128i ya, yb, yc, ca, cb, cc;
    PixelGathers()
        : ya(WordGather(0, 3, 6, -1, -1, -1, -1, -1)), yb(WordGather(-1, -1, -1, 1, 4, 7, -1, -1)),
          yc(WordGather(-1, -1, -1, -1, -1, -1, 2, 5)), ca(WordGather(1, 7, -1, -1, 2, -1, -1, -1)),
          cb(WordGather(-1, -1, 5, -1, -1, 0, 6, -1)), cc(WordGather(-1, -1, -1, 3, -1, -1, -1, 4)) {}

    // The words of the eight pixels at p: Y into y, (Cb, Cr) of the even ones into chroma.
    ONDREL_ALWAYS_INLINE void Gather(const int16_t* p, __m128i& y, __m128i& chroma) const {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        y = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, ya), _mm_shuffle_epi8(b, yb)), _mm_shuffle_epi8(c, yc));
        chroma = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, ca), _mm_shuffle_epi8(b, cb)), _mm_shuffle_epi8(c, cc));
    }
};

ONDREL_ALWAYS_INLINE __m256 WordsToFloats(__m128i words) {
    return _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(words));
}

// One source row of W pixels from p into the lane rows luma and chroma: V = 1 gives Cb of
// the even pixels in lanes 0 .. 3 and Cr in 4 .. 7; V = 2 gives Cb in the first vector
// and Cr in the second.
template <int V>
ONDREL_ALWAYS_INLINE void LoadSourceRow(const PixelGathers& gather, const int16_t* p, __m256* luma, __m256* chroma) {
    __m128i y0, c0;
    gather.Gather(p, y0, c0);
    luma[0] = WordsToFloats(y0);
    if constexpr (V == 1) {
        chroma[0] = WordsToFloats(c0);
    } else {
        __m128i y1, c1;
        gather.Gather(p + 8 * kWordsPerPixel, y1, c1);
        luma[1] = WordsToFloats(y1);
        chroma[0] = WordsToFloats(_mm_unpacklo_epi64(c0, c1));
        chroma[1] = WordsToFloats(_mm_unpackhi_epi64(c0, c1));
    }
}

template <int V>
ONDREL_ALWAYS_INLINE void StoreLaneRow(float* dst, const __m256* v) {
    for (int j = 0; j < V; ++j) _mm256_storeu_ps(dst + 8 * j, v[j]);
}

// The luma and chroma signals of pixel columns x .. x + W - 1, as BuildSignals lays out
// a column signal (pads, fields), one visit of each source row.
template <int V>
void BuildLaneSignals(const Call& c, const int16_t* source, int x, float* luma, float* chroma) {
    constexpr size_t W = 8 * V;
    const PixelGathers gather;
    FieldRun runs[2];
    const int fields = FieldRuns(c, runs);
    for (int f = 0; f < fields; ++f) {
        const FieldRun& run = runs[f];
        const size_t rowStep = size_t(run.step) * size_t(c.pitch) * kWordsPerPixel;  // in words
        const int16_t* row = c.Pixel(source, x, run.first);
        const int16_t* lastRow = row + size_t(run.count - 1) * rowStep;
        size_t pos = size_t(run.base);
        __m256 y[V], ch[V];

        // Top pad: copies of the field's first row.
        LoadSourceRow<V>(gather, row, y, ch);
        for (int j = 0; j < run.pad; ++j, ++pos) {
            StoreLaneRow<V>(luma + pos * W, y);
            StoreLaneRow<V>(chroma + pos * W, ch);
        }
        for (int j = 0; j < run.count; ++j, ++pos) {
            if (j + kLaneSourcePrefetchRows < run.count) {
                const char* ahead = reinterpret_cast<const char*>(row + kLaneSourcePrefetchRows * rowStep);
                _mm_prefetch(ahead, _MM_HINT_T0);
                _mm_prefetch(ahead + W * kWordsPerPixel * sizeof(int16_t) - 1, _MM_HINT_T0);
            }
            LoadSourceRow<V>(gather, row, y, ch);
            StoreLaneRow<V>(luma + pos * W, y);
            StoreLaneRow<V>(chroma + pos * W, ch);
            row += rowStep;
        }
        LoadSourceRow<V>(gather, lastRow, y, ch);
        for (int j = 0; j < run.pad; ++j, ++pos) {
            StoreLaneRow<V>(luma + pos * W, y);
            StoreLaneRow<V>(chroma + pos * W, ch);
        }
    }
}

// Positions [from, to) (multiples of 8) of lanes 8 v .. 8 v + 7 of the lane rows at band
// (position k at band + k W) into the ring columns dst[0 .. 7], eight positions of the
// eight columns per visit. The column pointers are held in locals, which the stores
// cannot change (dst itself they could, for all the compiler knows).
template <int V>
void StoreLanesToColumns(const float* band, int v, int from, int to, float* const* dst) {
    constexpr size_t W = 8 * V;
    float* out[8];
    for (int l = 0; l < 8; ++l) out[l] = dst[l];
    const float* row = band + size_t(from) * W + 8 * size_t(v);
    for (int k = from; k < to; k += 8, row += 8 * W) {
        __m256 m[8];
        for (int r = 0; r < 8; ++r) m[r] = _mm256_loadu_ps(row + r * W);
        Transpose8(m);
        for (int l = 0; l < 8; ++l) _mm256_storeu_ps(out[l] + k, m[l]);
    }
}

// The pad columns of the luma plane when the step at x holds the first image column (the
// columns left of it take its values) or the last (the columns right of it).
template <int V>
void StoreLumaPads(const PlaneGeometry& g, float* plane, int x) {
    constexpr int W = 8 * V;
    const size_t S = size_t(g.S);
    if (x == 0) {
        for (int r = 0; r < g.R; ++r) {
            float* row = plane + size_t(r) * S;
            StoreRun8(row, g.pl, _mm256_broadcast_ss(row + g.pl));
        }
    }
    if (x + W == g.w) {
        for (int r = 0; r < g.R; ++r) {
            float* row = plane + size_t(r) * S;
            StoreRun8(row + g.pl + g.w, g.pl, _mm256_broadcast_ss(row + g.pl + g.w - 1));
        }
    }
}

// One step of W = 8 V columns from x on, in the four buffers b[0 .. 3].
template <int V>
void LaneStep(const Call& c, const int16_t* source, float* lumaPlane, const float* thresholds, uint8_t animation,
              int x, float* const* b) {
    const int R = c.g.R;
    BuildLaneSignals<V>(c, source, x, b[0], b[1]);
    lanes::ChromaLaneChain<lanes::Ymm, V, true>(R, b[1], b[2], b[3], thresholds + kChromaThresholdGroup, animation);
    StoreChromaLanes<8, V, StoreLanesToColumns<V>>(c, x, b[1], b[2], b[3]);
    lanes::LumaLaneChain<lanes::Ymm, V, true>(R, b[0], b[1], b[2], thresholds, animation, lumaPlane + c.g.pl + x,
                                        size_t(c.g.S));
    StoreLumaPads<V>(c.g, lumaPlane, x);
    if (x == 0) CopyChromaColumns(c, c.g.pc, 0, c.g.pc);
}

}  // namespace

KERNEL_ENTRY void TransformColumnsAvx2(const PlaneGeometry* geometry, const int16_t* source, ptrdiff_t pitch,
                                       float* lumaPlane, float* const* chromaRings, int32_t slot,
                                       const float* thresholds, uint8_t perField, uint8_t animation,
                                       int32_t firstColumn, int32_t endColumn, float* rowScratch) {
    const CleanUpperState clean;
    if (firstColumn >= endColumn) return;  // an empty share does nothing
    const PlaneGeometry& g = *geometry;
    const Call c{g, pitch, slot, perField != 0, chromaRings};

    const uintptr_t start = reinterpret_cast<uintptr_t>(rowScratch);
    float* base = rowScratch + ((kScratchAlignment - start % kScratchAlignment) % kScratchAlignment) / sizeof(float);
    float* buffers[kLaneBuffers];
    for (int j = 0; j < kLaneBuffers; ++j) buffers[j] = base + size_t(j) * size_t(g.R) * kMaxLaneWidth;

    int i = firstColumn;
    for (; i + 16 <= endColumn; i += 16) LaneStep<2>(c, source, lumaPlane, thresholds, animation, i, buffers);
    for (; i + 8 <= endColumn; i += 8) LaneStep<1>(c, source, lumaPlane, thresholds, animation, i, buffers);
    if (i < endColumn) {
        // Fewer than eight columns left: the steps of the SSE3 stage, with the right chroma
        // pad columns if the share ends the frame.
        RunColumnsVector<StoreLumaOct>(wavelet_detail::kAvx2Primitives, geometry, source, pitch, lumaPlane,
                                       chromaRings, slot, thresholds, perField, animation, i, endColumn, rowScratch);
    } else if (endColumn >= g.w) {
        const int last = g.pc + g.w / 2 - 1;
        CopyChromaColumns(c, last, last + 1, g.S / 2);
    }
}
