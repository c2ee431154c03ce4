// The steps of the vertical stage that the SSE3 and the AVX2 files share: the chains, the
// column signals, the stores into the planes and the stage's loop over the columns.
//
// The vertical stage: source columns to padded column signals, the vertical luma and
// chroma chains, placement in the planes with their pad columns.
//
// Column signal of R samples: frame mode holds the h image rows in the middle with
// (R - h) / 2 copies of the first and last row above and below; per-field mode holds the
// even field in the first half and the odd field in the second, each with (R - h) / 4
// copies of its first and last row around its h / 2 rows.
//
// The image is read as 16-bit words, Y, Cb, Cr of a pixel next to each other, rows pitch
// pixels apart.
//
// RowScratch rows (scratchRow floats each, S + 4 in the classic size classes) for a column pair i, i + 1: row 0 the Y signal of
// column i, row 3 that of column i + 1, row 6 Cb and row 7 Cr of column i; rows 1, 2, 4, 5
// are working rows of the chains. The luma results end in rows 2 and 5. (The vector stage
// takes two or four pairs per step and lays out the scratch differently, see
// RunColumnsVector.)
//
// Everything here, and in the helpers it uses, has internal linkage: each file compiles
// its own copy for its instruction set, and the linker can never put an AVX-encoded copy
// where the SSE3 stage runs.
#pragma once

#include <pmmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "wavelet/plane_geometry.h"
#include "wavelet/primitive_set.h"
#include "wavelet/wavelet_kernels.h"

namespace {

using wavelet_detail::PrimitiveSet;

using wavelet_detail::Limit;
using wavelet_detail::Threshold;

constexpr int kWordsPerPixel = 3;

// Four levels down, every level shrunk, levels 4..2 synthesised back and the level-1 low
// band recovered: q2 ends as [L1 | H1]. q0 is overwritten on the way.
inline void LumaColumnChain(const PrimitiveSet& k, int rows, float* q0, float* q1, float* q2, const float* luma,
                     uint8_t animation) {
    k.analyze(q0, rows / 2, q1, q1, q2);
    k.shrink(rows / 2, q1, q2, Threshold(luma, 1), Limit(luma, 1), animation);
    k.analyze(q1, rows / 4, q0, q0, q2);
    k.shrink(rows / 4, q0, q2, Threshold(luma, 2), Limit(luma, 2), animation);
    k.analyze(q0, rows / 8, q1, q1, q2);
    k.shrink(rows / 8, q1, q2, Threshold(luma, 3), Limit(luma, 3), animation);
    k.analyze(q1, rows / 16, q0, q0, q2);
    k.shrink(rows / 16, q0, q2, Threshold(luma, 4), Limit(luma, 4), animation);
    k.synthesize(q0, q0, q2, rows / 16, q1);
    k.synthesize(q1, q1, q2, rows / 8, q0);
    k.synthesize(q0, q0, q2, rows / 4, q1);
    k.recover(q1, rows / 2, q2);
}

// Four levels down, every level shrunk, the bands stored in low (A array) and high (B
// array). signal and work are overwritten.
inline void ChromaColumnChain(const PrimitiveSet& k, int rows, float* signal, float* work, float* low, float* high,
                       const float* chroma, uint8_t animation) {
    k.analyze(signal, rows / 2, work, low, high);
    k.shrink(rows / 2, low, high, Threshold(chroma, 1), Limit(chroma, 1), animation);
    k.analyze(work, rows / 4, signal, low, high);
    k.shrink(rows / 4, low, high, Threshold(chroma, 2), Limit(chroma, 2), animation);
    k.analyze(signal, rows / 8, work, low, high);
    k.shrink(rows / 8, low, high, Threshold(chroma, 3), Limit(chroma, 3), animation);
    k.analyze(work, rows / 16, low, low, high);
    k.shrink(rows / 16, low, high, Threshold(chroma, 4), Limit(chroma, 4), animation);
}

// The same chain with no working row: the level-1 and level-3 approximation bands are
// parked in the lower part of the A array column, which later levels overwrite, and the
// level-2 and level-4 bands are formed in the signal row, their companion parts (and A4)
// then copied into place. The column ends with the same values.
inline void ChromaColumnChainInRing(const PrimitiveSet& k, int rows, float* signal, float* low, float* high,
                             const float* chroma, uint8_t animation) {
    const int n1 = rows / 2, n2 = rows / 4, n3 = rows / 8, n4 = rows / 16;
    k.analyze(signal, n1, low, low, high);
    k.shrink(n1, low, high, Threshold(chroma, 1), Limit(chroma, 1), animation);
    k.analyze(low, n2, signal, signal, high);
    k.shrink(n2, signal, high, Threshold(chroma, 2), Limit(chroma, 2), animation);
    std::memcpy(low + n2, signal + n2, size_t(n2) * sizeof(float));
    k.analyze(signal, n3, low, low, high);
    k.shrink(n3, low, high, Threshold(chroma, 3), Limit(chroma, 3), animation);
    k.analyze(low, n4, signal, signal, high);
    k.shrink(n4, signal, high, Threshold(chroma, 4), Limit(chroma, 4), animation);
    std::memcpy(low, signal, size_t(2 * n4) * sizeof(float));
}

// The arguments of one call: the plane geometry with the frame placed in it, the source
// pitch, the slot and the four chroma rings (Cb low, Cb high, Cr low, Cr high).
struct Call {
    const PlaneGeometry& g;
    ptrdiff_t pitch;  // P, in pixels
    int32_t slot;
    bool perField;
    float* const* rings;
    float* Scratch(float* base, int row) const { return base + size_t(row) * g.scratchRow; }
    // Column u of the call's slot of chroma ring `ring`.
    float* ChromaColumn(int ring, int u) const {
        return rings[ring] + (size_t(g.S / 2) * size_t(slot) + size_t(u)) * size_t(g.R);
    }
    // The first word of pixel x of image row y.
    const int16_t* Pixel(const int16_t* source, int x, int y) const {
        return source + (size_t(y) * size_t(pitch) + size_t(x)) * kWordsPerPixel;
    }
};

// One field (or the whole frame) of a column signal: `pad` copies of the first row, the
// rows first, first + step, ... (count of them), `pad` copies of the last row.
struct FieldRun {
    int base;   // first signal position
    int pad;    // pad copies on each side
    int first;  // first image row
    int step;   // image row step
    int count;  // image rows
};

inline int FieldRuns(const Call& c, FieldRun* runs) {
    const PlaneGeometry& g = c.g;
    if (!c.perField) {
        runs[0] = {0, (g.R - g.h) / 2, 0, 1, g.h};
        return 1;
    }
    for (int f = 0; f < 2; ++f) runs[f] = {f * (g.R / 2), (g.R - g.h) / 4, f, 2, g.h / 2};
    return 2;
}

// The 8 bytes at pixel i: Y, Cb, Cr of pixel i and Y of pixel i + 1, as four floats.
inline __m128 LoadPixelPair(const int16_t* p) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
}

inline void StoreRun(float* dst, int count, __m128 v) {
    for (int j = 0; j < count; j += 4) _mm_storeu_ps(dst + j, v);
}

// The same signals, four image rows at a time: four 8-byte reads transposed into groups of
// four consecutive samples of the four signals. Pads and row counts are multiples of 4.
inline void BuildSignals(const Call& c, const int16_t* source, int i, float* y0, float* y1, float* cb, float* cr) {
    FieldRun runs[2];
    const int fields = FieldRuns(c, runs);
    for (int f = 0; f < fields; ++f) {
        const FieldRun& run = runs[f];
        const size_t rowStep = size_t(run.step) * size_t(c.pitch) * kWordsPerPixel;  // in words
        const int16_t* row = c.Pixel(source, i, run.first);
        const int16_t* lastRow = row + size_t(run.count - 1) * rowStep;

        // Top pad: copies of the field's first row.
        const __m128 top = LoadPixelPair(row);
        int pos = run.base;
        StoreRun(y0 + pos, run.pad, _mm_shuffle_ps(top, top, _MM_SHUFFLE(0, 0, 0, 0)));
        StoreRun(cb + pos, run.pad, _mm_shuffle_ps(top, top, _MM_SHUFFLE(1, 1, 1, 1)));
        StoreRun(cr + pos, run.pad, _mm_shuffle_ps(top, top, _MM_SHUFFLE(2, 2, 2, 2)));
        StoreRun(y1 + pos, run.pad, _mm_shuffle_ps(top, top, _MM_SHUFFLE(3, 3, 3, 3)));
        pos += run.pad;

        for (int j = 0; j < run.count; j += 4) {
            // Each source row is read once per pair: fetch ahead past the cache.
            _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(row) + 8 * rowStep * sizeof(int16_t)),
                         _MM_HINT_NTA);
            __m128 r0 = LoadPixelPair(row);
            __m128 r1 = LoadPixelPair(row + rowStep);
            __m128 r2 = LoadPixelPair(row + 2 * rowStep);
            __m128 r3 = LoadPixelPair(row + 3 * rowStep);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_storeu_ps(y0 + pos, r0);
            _mm_storeu_ps(cb + pos, r1);
            _mm_storeu_ps(cr + pos, r2);
            _mm_storeu_ps(y1 + pos, r3);
            pos += 4;
            row += 4 * rowStep;
        }

        const __m128 bottom = LoadPixelPair(lastRow);
        StoreRun(y0 + pos, run.pad, _mm_shuffle_ps(bottom, bottom, _MM_SHUFFLE(0, 0, 0, 0)));
        StoreRun(cb + pos, run.pad, _mm_shuffle_ps(bottom, bottom, _MM_SHUFFLE(1, 1, 1, 1)));
        StoreRun(cr + pos, run.pad, _mm_shuffle_ps(bottom, bottom, _MM_SHUFFLE(2, 2, 2, 2)));
        StoreRun(y1 + pos, run.pad, _mm_shuffle_ps(bottom, bottom, _MM_SHUFFLE(3, 3, 3, 3)));
    }
}

// (Y, Cb, Cr of pixel i, Y of pixel i + 1) and (Y, Cb, Cr of pixel i + 2, Y of pixel
// i + 3) as two groups of four floats: the 8 bytes at pixel i and the 8 at pixel i + 2.
inline void LoadPixelQuad(const int16_t* p, __m128& lo, __m128& hi) {
    lo = LoadPixelPair(p);
    hi = LoadPixelPair(p + 2 * kWordsPerPixel);
}

// Broadcasts of the four lanes of v, each into its own signal.
inline void StorePadRuns(float* s0, float* s1, float* s2, float* s3, int count, __m128 v) {
    StoreRun(s0, count, _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0)));
    StoreRun(s1, count, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
    StoreRun(s2, count, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2)));
    StoreRun(s3, count, _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)));
}

constexpr int kSourcePrefetchRows = 16;

// The signals of two column pairs at once, from one 16-byte read per image row: y[0 .. 3]
// the Y signals of columns i .. i + 3; cb[0], cr[0] the chroma of pixel i and cb[1],
// cr[1] that of pixel i + 2. Each source row is visited once for four columns.
inline void BuildSignals4(const Call& c, const int16_t* source, int i, float* const y[4], float* const cb[2],
                   float* const cr[2]) {
    FieldRun runs[2];
    const int fields = FieldRuns(c, runs);
    for (int f = 0; f < fields; ++f) {
        const FieldRun& run = runs[f];
        const size_t rowStep = size_t(run.step) * size_t(c.pitch) * kWordsPerPixel;  // in words
        const int16_t* row = c.Pixel(source, i, run.first);
        const int16_t* lastRow = row + size_t(run.count - 1) * rowStep;
        int pos = run.base;
        __m128 lo, hi;

        // Top pad: copies of the field's first row.
        LoadPixelQuad(row, lo, hi);
        StorePadRuns(y[0] + pos, cb[0] + pos, cr[0] + pos, y[1] + pos, run.pad, lo);
        StorePadRuns(y[2] + pos, cb[1] + pos, cr[1] + pos, y[3] + pos, run.pad, hi);
        pos += run.pad;

        for (int j = 0; j < run.count; j += 4) {
            if (j + kSourcePrefetchRows < run.count) {
                for (int a = kSourcePrefetchRows; a < kSourcePrefetchRows + 4; ++a)
                    _mm_prefetch(reinterpret_cast<const char*>(row + a * rowStep), _MM_HINT_T0);
            }
            __m128 l0, h0, l1, h1, l2, h2, l3, h3;
            LoadPixelQuad(row, l0, h0);
            LoadPixelQuad(row + rowStep, l1, h1);
            LoadPixelQuad(row + 2 * rowStep, l2, h2);
            LoadPixelQuad(row + 3 * rowStep, l3, h3);
            _MM_TRANSPOSE4_PS(l0, l1, l2, l3);
            _MM_TRANSPOSE4_PS(h0, h1, h2, h3);
            _mm_storeu_ps(y[0] + pos, l0);
            _mm_storeu_ps(cb[0] + pos, l1);
            _mm_storeu_ps(cr[0] + pos, l2);
            _mm_storeu_ps(y[1] + pos, l3);
            _mm_storeu_ps(y[2] + pos, h0);
            _mm_storeu_ps(cb[1] + pos, h1);
            _mm_storeu_ps(cr[1] + pos, h2);
            _mm_storeu_ps(y[3] + pos, h3);
            pos += 4;
            row += 4 * rowStep;
        }

        LoadPixelQuad(lastRow, lo, hi);
        StorePadRuns(y[0] + pos, cb[0] + pos, cr[0] + pos, y[1] + pos, run.pad, lo);
        StorePadRuns(y[2] + pos, cb[1] + pos, cr[1] + pos, y[3] + pos, run.pad, hi);
    }
}

inline void StoreLumaPair(const PlaneGeometry& g, float* plane, int x, const float* even, const float* odd) {
    const int column = g.pl + x;
    for (int r = 0; r < g.R; r += 2) {
        float* row = plane + size_t(r) * g.S;
        const __m128 e = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(even + r));
        const __m128 o = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(odd + r));
        const __m128 pairs = _mm_unpacklo_ps(e, o);  // (even r, odd r, even r+1, odd r+1)
        _mm_storel_pi(reinterpret_cast<__m64*>(row + column), pairs);
        _mm_storeh_pi(reinterpret_cast<__m64*>(row + g.S + column), pairs);
    }
    // Pad runs start on multiples of 8 and hold a multiple of 8 columns.
    if (x == 0) {
        for (int r = 0; r < g.R; ++r) StoreRun(plane + size_t(r) * g.S, g.pl, _mm_set1_ps(even[r]));
    }
    if (x == g.w - 2) {
        for (int r = 0; r < g.R; ++r) StoreRun(plane + size_t(r) * g.S + g.pl + g.w, g.pl, _mm_set1_ps(odd[r]));
    }
}

// The same with 32 bytes per step and cache-bypassing stores where the column is aligned.
inline void CopyChromaColumns(const Call& c, int from, int to, int toEnd) {
    for (int ring = 0; ring < kChromaRings; ++ring) {
        const float* src = c.ChromaColumn(ring, from);
        for (int u = to; u < toEnd; ++u) {
            float* dst = c.ChromaColumn(ring, u);
            const bool aligned = (reinterpret_cast<uintptr_t>(dst) & 15) == 0;
            for (int k = 0; k < c.g.R; k += 8) {
                const __m128 lo = _mm_loadu_ps(src + k);
                const __m128 hi = _mm_loadu_ps(src + k + 4);
                if (aligned) {
                    _mm_stream_ps(dst + k, lo);
                    _mm_stream_ps(dst + k + 4, hi);
                } else {
                    _mm_storeu_ps(dst + k, lo);
                    _mm_storeu_ps(dst + k + 4, hi);
                }
            }
        }
    }
    // Streaming stores are weakly ordered: make them visible before the stage ends.
    _mm_sfence();
}

constexpr int kStorePrefetchRows = 16;

// Luma columns x .. x + 3 of the plane from four finished signals, one 16-byte store per
// row, with the pad columns when x is the first image column or x + 3 the last.
inline void StoreLumaQuad(const PlaneGeometry& g, float* plane, int x, const float* c0, const float* c1, const float* c2,
                   const float* c3) {
    float* column = plane + g.pl + x;
    for (int r = 0; r < g.R; r += 4) {
        // Every row is a different cache line far from the last: ask for the lines a few
        // rows ahead so that the misses overlap.
        if (r + kStorePrefetchRows < g.R) {
            for (int a = 0; a < 4; ++a)
                _mm_prefetch(reinterpret_cast<const char*>(column + size_t(r + kStorePrefetchRows + a) * g.S),
                             _MM_HINT_T0);
        }
        __m128 v0 = _mm_loadu_ps(c0 + r), v1 = _mm_loadu_ps(c1 + r), v2 = _mm_loadu_ps(c2 + r), v3 = _mm_loadu_ps(c3 + r);
        _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
        _mm_storeu_ps(column + size_t(r) * g.S, v0);
        _mm_storeu_ps(column + size_t(r + 1) * g.S, v1);
        _mm_storeu_ps(column + size_t(r + 2) * g.S, v2);
        _mm_storeu_ps(column + size_t(r + 3) * g.S, v3);
    }
    if (x == 0) {
        for (int r = 0; r < g.R; ++r) StoreRun(plane + size_t(r) * g.S, g.pl, _mm_set1_ps(c0[r]));
    }
    if (x + 3 == g.w - 1) {
        for (int r = 0; r < g.R; ++r) StoreRun(plane + size_t(r) * g.S + g.pl + g.w, g.pl, _mm_set1_ps(c3[r]));
    }
}

// Both chroma chains of the column pair at i, working in rows cbWork and crWork.
inline void ChromaPair(const PrimitiveSet& k, const Call& c, const float* chroma, uint8_t animation, int i,
                float* cbSignal, float* cbWork, float* crSignal, float* crWork) {
    const int u = c.g.pc + i / 2;
    ChromaColumnChain(k, c.g.R, cbSignal, cbWork, c.ChromaColumn(kCbLowRing, u), c.ChromaColumn(kCbHighRing, u),
                      chroma, animation);
    ChromaColumnChain(k, c.g.R, crSignal, crWork, c.ChromaColumn(kCrLowRing, u), c.ChromaColumn(kCrHighRing, u),
                      chroma, animation);
}

// The Cb and Cr chains of the two chroma columns of pixel columns x .. x + 3, straight
// into their ring columns.
inline void ChromaChainsOfFour(const PrimitiveSet& k, const Call& c, const float* chroma, uint8_t animation, int x,
                        float* const cb[2], float* const cr[2]) {
    for (int p = 0; p < 2; ++p) {
        const int u = c.g.pc + x / 2 + p;
        ChromaColumnChainInRing(k, c.g.R, cb[p], c.ChromaColumn(kCbLowRing, u), c.ChromaColumn(kCbHighRing, u),
                                chroma, animation);
        ChromaColumnChainInRing(k, c.g.R, cr[p], c.ChromaColumn(kCrLowRing, u), c.ChromaColumn(kCrHighRing, u),
                                chroma, animation);
    }
}

// The chroma bands of a lane step at x into their ring columns, kLanes lanes per vector
// and V vectors per lane row (W = kLanes V): lane L is Cb (L < W / 2) or Cr of chroma
// column pc + x / 2 + L mod W / 2. The A column is [A4 C4 | C3 | C2 | C1] taken from s, l,
// s, l; the B column [H4 | H3 | H2 | H1] from h, its first R / 16 positions left alone,
// as the chains leave them. Store(band, v, from, to, dst) writes positions [from, to) of
// lanes kLanes v .. kLanes v + kLanes - 1 into the columns dst[0 .. kLanes - 1].
template <int kLanes, int V, void (*Store)(const float*, int, int, int, float* const*)>
void StoreChromaLanes(const Call& c, int x, const float* s, const float* l, const float* h) {
    constexpr int W = kLanes * V;
    const int R = c.g.R;
    float* low[W];
    float* high[W];
    for (int lane = 0; lane < W; ++lane) {
        const bool cr = lane >= W / 2;
        const int u = c.g.pc + x / 2 + lane % (W / 2);
        low[lane] = c.ChromaColumn(cr ? kCrLowRing : kCbLowRing, u);
        high[lane] = c.ChromaColumn(cr ? kCrHighRing : kCbHighRing, u);
    }
    for (int v = 0; v < V; ++v) {
        Store(s, v, 0, R / 8, low + kLanes * v);
        Store(l, v, R / 8, R / 4, low + kLanes * v);
        Store(s, v, R / 4, R / 2, low + kLanes * v);
        Store(l, v, R / 2, R, low + kLanes * v);
        Store(h, v, R / 16, R, high + kLanes * v);
    }
}

// The vector stage, with the primitives k and the eight-column luma store StoreOct of the
// file that instantiates it.
// The vector stage takes four column pairs per step where the scratch allows (see the
// slots below), else two: one visit of each source row fills the signals of four columns
// (the four Y signals in rows 0 .. 3, Cb and Cr of the first pair in rows 4 and 5, of the
// second in rows 6 and 7), and the luma plane, written across its rows, receives four
// columns per 16-byte store (eight per 32 bytes in the four-pair step). The chroma
// chains run first and need no working row (ChromaColumnChainInRing); the luma chains
// then use the freed rows. A last single pair runs as in the scalar stage.
template <void (*StoreOct)(const PlaneGeometry&, float*, int, const float* const*)>
inline void RunColumnsVector(const PrimitiveSet& k, const PlaneGeometry* geometry, const int16_t* source,
                             ptrdiff_t pitch, float* lumaPlane, float* const* chromaRings, int32_t slot,
                             const float* thresholds, uint8_t perField, uint8_t animation, int32_t firstColumn,
                             int32_t endColumn, float* rowScratch) {
    if (firstColumn >= endColumn) return;  // an empty share does nothing
    const PlaneGeometry& g = *geometry;
    const Call c{g, pitch, slot, perField != 0, chromaRings};
    const float* luma = thresholds;
    const float* chroma = thresholds + kChromaThresholdGroup;
    float* q[8];
    for (int r = 0; r < 8; ++r) q[r] = c.Scratch(rowScratch, r);

    int i = firstColumn;
    const int end = endColumn;
    // Eight columns per step where twelve signals of R + 4 floats fit in the scratch
    // (every class, since the scratch holds the AVX2 stage's lane buffers): slots 0 .. 3
    // keep the luma results of the first four columns while slots 4 .. 11 take the
    // signals of each four in turn.
    const int slotLength = g.R + 4;
    if (12 * size_t(slotLength) <= g.rowScratchFloats) {
        float* slots[12];
        for (int s = 0; s < 12; ++s) slots[s] = rowScratch + size_t(s) * slotLength;
        for (; i + 8 <= end; i += 8) {
            const float* results[8];
            for (int half = 0; half < 2; ++half) {
                const int x = i + 4 * half;
                float* const y[4] = {slots[4], slots[5], slots[6], slots[7]};
                float* const cb[2] = {slots[8], slots[10]};
                float* const cr[2] = {slots[9], slots[11]};
                BuildSignals4(c, source, x, y, cb, cr);
                ChromaChainsOfFour(k, c, chroma, animation, x, cb, cr);
                // Slot 8 is the working row of every luma chain; the first four results
                // go to slots 0 .. 3, the second four to slots 9, 10, 11 and 4.
                float* const out[2][4] = {{slots[0], slots[1], slots[2], slots[3]},
                                          {slots[9], slots[10], slots[11], slots[4]}};
                for (int col = 0; col < 4; ++col) {
                    LumaColumnChain(k, g.R, y[col], slots[8], out[half][col], luma, animation);
                    results[4 * half + col] = out[half][col];
                }
                if (x == 0) CopyChromaColumns(c, g.pc, 0, g.pc);
            }
            StoreOct(g, lumaPlane, i, results);
        }
    }
    for (; i + 4 <= end; i += 4) {
        float* const y[4] = {q[0], q[1], q[2], q[3]};
        float* const cb[2] = {q[4], q[6]};
        float* const cr[2] = {q[5], q[7]};
        BuildSignals4(c, source, i, y, cb, cr);
        ChromaChainsOfFour(k, c, chroma, animation, i, cb, cr);
        // Rows 4 .. 7 are free now: row 4 is the working row of every luma chain, and the
        // results land in rows 5, 6, 7 and 0 (the first signal row, free after its chain).
        LumaColumnChain(k, g.R, q[0], q[4], q[5], luma, animation);
        LumaColumnChain(k, g.R, q[1], q[4], q[6], luma, animation);
        LumaColumnChain(k, g.R, q[2], q[4], q[7], luma, animation);
        LumaColumnChain(k, g.R, q[3], q[4], q[0], luma, animation);
        StoreLumaQuad(g, lumaPlane, i, q[5], q[6], q[7], q[0]);
        if (i == 0) CopyChromaColumns(c, g.pc, 0, g.pc);
    }
    if (i < end) {
        BuildSignals(c, source, i, q[0], q[3], q[6], q[7]);
        LumaColumnChain(k, g.R, q[0], q[1], q[2], luma, animation);
        LumaColumnChain(k, g.R, q[3], q[4], q[5], luma, animation);
        StoreLumaPair(g, lumaPlane, i, q[2], q[5]);
        ChromaPair(k, c, chroma, animation, i, q[6], q[1], q[7], q[2]);
        if (i == 0) CopyChromaColumns(c, g.pc, 0, g.pc);
    }
    if (end >= g.w) {
        const int last = g.pc + g.w / 2 - 1;
        CopyChromaColumns(c, last, last + 1, g.S / 2);
    }
}

}  // namespace
