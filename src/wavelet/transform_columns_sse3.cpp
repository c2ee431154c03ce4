// The vertical stage at the SSE3 level: W = 4 V image columns per step (sixteen, and
// eight where sixteen no longer fit in the share), one column per lane of four-lane
// vectors (the column lanes of column_lanes.h), so that the chains run on whole vectors
// with no shuffles and every lane does what the scalar stage does for its column
// (transform_columns_scalar.cpp, where the layout of the column signals is described),
// operation for operation. The buffers and their use are those of the AVX2 stage
// (transform_columns_avx2.cpp): a step of sixteen columns writes whole 64-byte lines of
// the luma plane. Fewer than eight columns left at the end of a share take the steps of
// RunColumnsVector, several column pairs per step.
//
// RowScratch: four buffers of R lane rows of 16 floats from its first 64-byte boundary
// on (see PlaneGeometry::rowScratchFloats), the whole of what the entry is given; the
// eight-column step uses the first half of each. The remainder uses RowScratch as
// RunColumnsVector lays it out.
#include <pmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "wavelet/column_lanes.h"
#include "wavelet/kernel_util.h"
#include "wavelet/primitive_set.h"
#include "wavelet/shrink_bands_steps.h"
#include "wavelet/shrink_decision_sse3.h"
#include "wavelet/transform_columns_steps.h"
#include "wavelet/wavelet_kernels.h"

namespace {

namespace lanes {

// The column lanes at 128 bits: four lanes per vector, the shrinkage decision with the
// comparisons of ShrinkBandsSse3 (NaNs and signed zeros as in the twin).
struct Xmm {
    using F = __m128;
    static constexpr int kLanes = 4;
    static ONDREL_ALWAYS_INLINE F Load(const float* p) { return _mm_loadu_ps(p); }
    static ONDREL_ALWAYS_INLINE void Store(float* p, F v) { _mm_storeu_ps(p, v); }
    static ONDREL_ALWAYS_INLINE F Add(F a, F b) { return _mm_add_ps(a, b); }
    static ONDREL_ALWAYS_INLINE F Mul(F v, float tap) { return _mm_mul_ps(v, _mm_set1_ps(tap)); }
    static ONDREL_ALWAYS_INLINE F Zero() { return _mm_setzero_ps(); }

    using Decider = ::Decider;
};

}  // namespace lanes

// The analysis that keeps an output's ten input rows in registers needs more than the
// eight vector registers of the 32-bit plug-in; there every output loads its rows.
constexpr bool kRotatingAnalysis = sizeof(void*) == 8;

// The four signal buffers of a step, each R lane rows of up to 16 floats, from the first
// 64-byte boundary of RowScratch (as in the AVX2 stage).
constexpr int kLaneBuffers = 4;
constexpr size_t kMaxLaneWidth = 16;
constexpr size_t kScratchAlignment = 64;
// Source rows are asked for this many rows ahead of their visit.
constexpr int kLaneSourcePrefetchRows = 16;

// One source row of W = 4 V pixels from p (V = 2 or 4) into the lane rows luma (Y of the
// W pixels) and chroma (Cb of the even pixels in vectors 0 .. V / 2 - 1, Cr of the same
// in the others). Eight pixels at a time: the 8-byte reads at pixels 0, 2, 4, 6 give
// (Y, Cb, Cr of the even pixel, Y of the odd one) each, which one transpose turns into
// the even Y, Cb, Cr and odd Y of the eight.
template <int V>
ONDREL_ALWAYS_INLINE void LoadSourceRow(const int16_t* p, __m128* luma, __m128* chroma) {
    for (int g = 0; g < V / 2; ++g) {
        const int16_t* q = p + 8 * g * kWordsPerPixel;
        __m128 evenY = LoadPixelPair(q), cb = LoadPixelPair(q + 2 * kWordsPerPixel),
               cr = LoadPixelPair(q + 4 * kWordsPerPixel), oddY = LoadPixelPair(q + 6 * kWordsPerPixel);
        _MM_TRANSPOSE4_PS(evenY, cb, cr, oddY);
        luma[2 * g] = _mm_unpacklo_ps(evenY, oddY);
        luma[2 * g + 1] = _mm_unpackhi_ps(evenY, oddY);
        chroma[g] = cb;
        chroma[V / 2 + g] = cr;
    }
}

template <int V>
ONDREL_ALWAYS_INLINE void StoreLaneRow(float* dst, const __m128* v) {
    for (int j = 0; j < V; ++j) _mm_storeu_ps(dst + 4 * j, v[j]);
}

// The luma and chroma signals of pixel columns x .. x + W - 1, as BuildSignals lays out
// a column signal (pads, fields), one visit of each source row.
template <int V>
void BuildLaneSignals(const Call& c, const int16_t* source, int x, float* luma, float* chroma) {
    constexpr size_t W = 4 * V;
    FieldRun runs[2];
    const int fields = FieldRuns(c, runs);
    for (int f = 0; f < fields; ++f) {
        const FieldRun& run = runs[f];
        const size_t rowStep = size_t(run.step) * size_t(c.pitch) * kWordsPerPixel;  // in words
        const int16_t* row = c.Pixel(source, x, run.first);
        const int16_t* lastRow = row + size_t(run.count - 1) * rowStep;
        size_t pos = size_t(run.base);
        __m128 y[V], ch[V];

        // Top pad: copies of the field's first row.
        LoadSourceRow<V>(row, y, ch);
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
            LoadSourceRow<V>(row, y, ch);
            StoreLaneRow<V>(luma + pos * W, y);
            StoreLaneRow<V>(chroma + pos * W, ch);
            row += rowStep;
        }
        LoadSourceRow<V>(lastRow, y, ch);
        for (int j = 0; j < run.pad; ++j, ++pos) {
            StoreLaneRow<V>(luma + pos * W, y);
            StoreLaneRow<V>(chroma + pos * W, ch);
        }
    }
}

// Positions [from, to) (multiples of 4) of lanes 4 v .. 4 v + 3 of the lane rows at band
// (position k at band + k W, W = 4 V) into the ring columns dst[0 .. 3], four positions
// of the four columns per visit; the column pointers held in locals, which the stores
// cannot change.
template <int V>
void StoreLanesToColumns(const float* band, int v, int from, int to, float* const* dst) {
    constexpr size_t W = 4 * V;
    float* const out0 = dst[0];
    float* const out1 = dst[1];
    float* const out2 = dst[2];
    float* const out3 = dst[3];
    const float* row = band + size_t(from) * W + 4 * size_t(v);
    for (int k = from; k < to; k += 4, row += 4 * W) {
        __m128 m0 = _mm_loadu_ps(row), m1 = _mm_loadu_ps(row + W), m2 = _mm_loadu_ps(row + 2 * W),
               m3 = _mm_loadu_ps(row + 3 * W);
        _MM_TRANSPOSE4_PS(m0, m1, m2, m3);
        _mm_storeu_ps(out0 + k, m0);
        _mm_storeu_ps(out1 + k, m1);
        _mm_storeu_ps(out2 + k, m2);
        _mm_storeu_ps(out3 + k, m3);
    }
}

// The pad columns of the luma plane when the step at x holds the first image column (the
// columns left of it take its values) or the last (the columns right of it).
template <int V>
void StoreLumaPads(const PlaneGeometry& g, float* plane, int x) {
    constexpr int W = 4 * V;
    const size_t S = size_t(g.S);
    if (x == 0) {
        for (int r = 0; r < g.R; ++r) {
            float* row = plane + size_t(r) * S;
            StoreRun(row, g.pl, _mm_set1_ps(row[g.pl]));
        }
    }
    if (x + W == g.w) {
        for (int r = 0; r < g.R; ++r) {
            float* row = plane + size_t(r) * S;
            StoreRun(row + g.pl + g.w, g.pl, _mm_set1_ps(row[g.pl + g.w - 1]));
        }
    }
}

// One step of W = 4 V columns from x on, in the four buffers b[0 .. 3].
template <int V>
void LaneStep(const Call& c, const int16_t* source, float* lumaPlane, const float* thresholds, uint8_t animation,
              int x, float* const* b) {
    const int R = c.g.R;
    BuildLaneSignals<V>(c, source, x, b[0], b[1]);
    lanes::ChromaLaneChain<lanes::Xmm, V, kRotatingAnalysis>(R, b[1], b[2], b[3], thresholds + kChromaThresholdGroup,
                                                             animation);
    StoreChromaLanes<4, V, StoreLanesToColumns<V>>(c, x, b[1], b[2], b[3]);
    lanes::LumaLaneChain<lanes::Xmm, V, kRotatingAnalysis>(R, b[0], b[1], b[2], thresholds, animation,
                                                           lumaPlane + c.g.pl + x, size_t(c.g.S));
    StoreLumaPads<V>(c.g, lumaPlane, x);
    if (x == 0) CopyChromaColumns(c, c.g.pc, 0, c.g.pc);
}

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

KERNEL_ENTRY void TransformColumnsSse3(const PlaneGeometry* geometry, const int16_t* source, ptrdiff_t pitch,
                                       float* lumaPlane, float* const* chromaRings, int32_t slot,
                                       const float* thresholds, uint8_t perField, uint8_t animation,
                                       int32_t firstColumn, int32_t endColumn, float* rowScratch) {
    if (firstColumn >= endColumn) return;  // an empty share does nothing
    const PlaneGeometry& g = *geometry;
    const Call c{g, pitch, slot, perField != 0, chromaRings};

    const uintptr_t start = reinterpret_cast<uintptr_t>(rowScratch);
    float* base = rowScratch + ((kScratchAlignment - start % kScratchAlignment) % kScratchAlignment) / sizeof(float);
    float* buffers[kLaneBuffers];
    for (int j = 0; j < kLaneBuffers; ++j) buffers[j] = base + size_t(j) * size_t(g.R) * kMaxLaneWidth;

    int i = firstColumn;
    for (; i + 16 <= endColumn; i += 16) LaneStep<4>(c, source, lumaPlane, thresholds, animation, i, buffers);
    for (; i + 8 <= endColumn; i += 8) LaneStep<2>(c, source, lumaPlane, thresholds, animation, i, buffers);
    if (i < endColumn) {
        // Fewer than eight columns left: several column pairs per step, with the right
        // chroma pad columns if the share ends the frame.
        RunColumnsVector<StoreLumaOct>(wavelet_detail::kSse3Primitives, geometry, source, pitch, lumaPlane,
                                       chromaRings, slot, thresholds, perField, animation, i, endColumn, rowScratch);
    } else if (endColumn >= g.w) {
        const int last = g.pc + g.w / 2 - 1;
        CopyChromaColumns(c, last, last + 1, g.S / 2);
    }
}
