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
// RowScratch rows (S + 4 floats each) for a column pair i, i + 1: row 0 the Y signal of
// column i, row 3 that of column i + 1, row 6 Cb and row 7 Cr of column i; rows 1, 2, 4, 5
// are working rows of the chains. The luma results end in rows 2 and 5. (The SSE3 stage
// takes two or four pairs per step and lays out the scratch differently, see
// TransformColumnsSse3.)
#include <cstddef>
#include <cstdint>

#include "wavelet/primitive_set.h"
#include "wavelet/transform_columns_steps.h"
#include "wavelet/wavelet_kernels.h"

namespace {

// Y of pixel i, Y of pixel i + 1, Cb and Cr of pixel i into the four signal rows, one value
// at a time. Odd pixels' chroma is never read.
void BuildSignalsScalar(const Call& c, const int16_t* source, int i, float* y0, float* y1, float* cb, float* cr) {
    FieldRun runs[2];
    const int fields = FieldRuns(c, runs);
    for (int f = 0; f < fields; ++f) {
        const FieldRun& run = runs[f];
        int pos = run.base;
        auto put = [&](int row) {
            const int16_t* p = c.Pixel(source, i, row);
            y0[pos] = float(p[0]);
            y1[pos] = float(p[kWordsPerPixel]);
            cb[pos] = float(p[1]);
            cr[pos] = float(p[2]);
            ++pos;
        };
        const int last = run.first + (run.count - 1) * run.step;
        for (int j = 0; j < run.pad; ++j) put(run.first);
        for (int j = 0; j < run.count; ++j) put(run.first + j * run.step);
        for (int j = 0; j < run.pad; ++j) put(last);
    }
}

// Luma columns x and x + 1 of the plane from two finished signals; the left pad columns
// when x is the first image column, the right ones when x + 1 is the last.
void StoreLumaPairScalar(const PlaneGeometry& g, float* plane, int x, const float* even, const float* odd) {
    const int column = g.pl + x;
    for (int r = 0; r < g.R; ++r) {
        float* row = plane + size_t(r) * g.S;
        row[column] = even[r];
        row[column + 1] = odd[r];
        if (x == 0) {
            for (int c = 0; c < g.pl; ++c) row[c] = even[r];
        }
        if (x == g.w - 2) {
            for (int c = g.pl + g.w; c < g.S; ++c) row[c] = odd[r];
        }
    }
}

// Whole chroma column `from` of the slot into columns [to, toEnd), in all four ring arrays.
void CopyChromaColumnsScalar(const Call& c, int from, int to, int toEnd) {
    for (int ring = 0; ring < kChromaRings; ++ring) {
        const float* src = c.ChromaColumn(ring, from);
        for (int u = to; u < toEnd; ++u) {
            float* dst = c.ChromaColumn(ring, u);
            for (int k = 0; k < c.g.R; ++k) dst[k] = src[k];
        }
    }
}

}  // namespace

// The stage one value at a time, pair by pair in the scratch rows described above.
KERNEL_ENTRY void TransformColumnsScalar(const PlaneGeometry* geometry, const int16_t* source, ptrdiff_t pitch,
                                         float* lumaPlane, float* const* chromaRings, int32_t slot,
                                         const float* thresholds, uint8_t perField, uint8_t animation,
                                         int32_t firstColumn, int32_t endColumn, float* rowScratch) {
    if (firstColumn >= endColumn) return;  // an empty share does nothing
    const PrimitiveSet& k = wavelet_detail::kScalarPrimitives;
    const PlaneGeometry& g = *geometry;
    const Call c{g, pitch, slot, perField != 0, chromaRings};
    const float* luma = thresholds;
    const float* chroma = thresholds + kChromaThresholdGroup;
    float* q[8];
    for (int r = 0; r < 8; ++r) q[r] = c.Scratch(rowScratch, r);

    for (int i = firstColumn; i < endColumn; i += 2) {
        BuildSignalsScalar(c, source, i, q[0], q[3], q[6], q[7]);
        LumaColumnChain(k, g.R, q[0], q[1], q[2], luma, animation);
        LumaColumnChain(k, g.R, q[3], q[4], q[5], luma, animation);
        StoreLumaPairScalar(g, lumaPlane, i, q[2], q[5]);
        // Row 2 is free again once the luma pair is stored.
        ChromaPair(k, c, chroma, animation, i, q[6], q[1], q[7], q[2]);
        if (i == 0) CopyChromaColumnsScalar(c, g.pc, 0, g.pc);
    }
    if (endColumn >= g.w) {
        const int last = g.pc + g.w / 2 - 1;
        CopyChromaColumnsScalar(c, last, last + 1, g.S / 2);
    }
}
