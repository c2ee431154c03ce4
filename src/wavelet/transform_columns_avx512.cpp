// The vertical stage at the AVX-512 level: sixteen image columns per step, one column per
// lane of a 512-bit vector (column_lanes_avx512.h), so that the chains run on whole
// vectors with no shuffles and every lane does what the scalar stage does for its column,
// operation for operation, as in the AVX2 stage (transform_columns_avx2.cpp), whose
// buffers and band layout this stage keeps.
//
// A step at pixel column x takes `count` columns (16, or the even number left at the end
// of a share): one visit of each source row fills a lane row of the luma signals (lane l:
// column x + l) and one of the chroma signals (lanes 0 .. 7: Cb of pixels x, x + 2, ..,
// x + 14; lanes 8 .. 15: Cr of the same), from two masked loads that read no word past the
// step's last pixel and one word permutation. One lane-wise chroma chain leaves the bands
// in three buffers, from which blocks of sixteen positions by sixteen lanes are transposed
// in registers into the ring columns, one 64-byte run per column. Then one lane-wise luma
// chain, whose level-1 detail band (once shrunk) and recovered low band go straight into
// the luma plane, sixteen columns of a plane row per visit. A step of fewer than sixteen
// columns runs all sixteen lanes (the missing columns read as zero), leaves the luma
// results in the fourth buffer, which the chroma bands have left by then, and stores only
// its own columns with masked stores.
//
// RowScratch: four buffers of R lane rows of 16 floats from its first 64-byte boundary
// on (see PlaneGeometry::rowScratchFloats), as at the AVX2 level.
#include "platform/avx512_intrinsics.h"

#include <cstddef>
#include <cstdint>

#include "wavelet/column_lanes_avx512.h"
#include "wavelet/kernel_util.h"
#include "wavelet/transform_columns_steps.h"
#include "wavelet/wavelet_kernels.h"

namespace {

using lanes::Zmm;
using wavelet_detail::CleanUpperState;

constexpr int kStepColumns = 16;
constexpr int kLaneBuffers = 4;
constexpr size_t kScratchAlignment = 64;
// Source rows are asked for this many rows ahead of their visit.
constexpr int kLaneSourcePrefetchRows = 16;

// The low n bits set (n from 0 to the mask's width).
ONDREL_ALWAYS_INLINE __mmask32 LowWords(int n) { return n >= 32 ? __mmask32(0xFFFFFFFFu) : __mmask32((1u << n) - 1); }
ONDREL_ALWAYS_INLINE __mmask16 LowLanes(int n) { return n >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << n) - 1); }

// Eight copies of v from dst on; count is a multiple of 8 (the pad columns).
ONDREL_ALWAYS_INLINE void StoreRun8(float* dst, int count, __m256 v) {
    for (int j = 0; j < count; j += 8) _mm256_storeu_ps(dst + j, v);
}

// One source row of a step: the words of `count` pixels (three each, at most 48) in two
// masked loads, permuted into Y of pixels 0 .. 15 (words 0 .. 15), Cb of pixels 0, 2, ..,
// 14 (words 16 .. 23) and Cr of the same (words 24 .. 31); pixels from `count` on read as 0.
struct RowGather {
    __m512i index;
    __mmask32 low, high;
    explicit RowGather(int count) : low(LowWords(3 * count)), high(LowWords(3 * count - 32 > 0 ? 3 * count - 32 : 0)) {
        alignas(64) int16_t words[32];
        for (int w = 0; w < 16; ++w) words[w] = int16_t(3 * w);
        for (int w = 0; w < 8; ++w) {
            words[16 + w] = int16_t(6 * w + 1);
            words[24 + w] = int16_t(6 * w + 2);
        }
        index = _mm512_load_si512(words);
    }
    ONDREL_ALWAYS_INLINE void operator()(const int16_t* p, __m512& luma, __m512& chroma) const {
        const __m512i a = _mm512_maskz_loadu_epi16(low, p);
        const __m512i b = _mm512_maskz_loadu_epi16(high, p + 32);
        const __m512i words = _mm512_permutex2var_epi16(a, index, b);
        luma = _mm512_cvtepi32_ps(_mm512_cvtepi16_epi32(_mm512_castsi512_si256(words)));
        chroma = _mm512_cvtepi32_ps(_mm512_cvtepi16_epi32(_mm512_extracti64x4_epi64(words, 1)));
    }
};

// The luma and chroma signals of the step's columns, as BuildSignals lays out a column
// signal (pads, fields), one visit of each source row.
void BuildLaneSignals(const Call& c, const int16_t* source, int x, int count, float* luma, float* chroma) {
    const RowGather gather(count);
    FieldRun runs[2];
    const int fields = FieldRuns(c, runs);
    for (int f = 0; f < fields; ++f) {
        const FieldRun& run = runs[f];
        const size_t rowStep = size_t(run.step) * size_t(c.pitch) * kWordsPerPixel;  // in words
        const int16_t* row = c.Pixel(source, x, run.first);
        const int16_t* lastRow = row + size_t(run.count - 1) * rowStep;
        size_t pos = size_t(run.base);
        __m512 y, ch;

        // Top pad: copies of the field's first row.
        gather(row, y, ch);
        for (int j = 0; j < run.pad; ++j, ++pos) {
            Zmm::Store(luma + pos * kStepColumns, y);
            Zmm::Store(chroma + pos * kStepColumns, ch);
        }
        for (int j = 0; j < run.count; ++j, ++pos) {
            if (j + kLaneSourcePrefetchRows < run.count) {
                const char* ahead = reinterpret_cast<const char*>(row + kLaneSourcePrefetchRows * rowStep);
                _mm_prefetch(ahead, _MM_HINT_T0);
                _mm_prefetch(ahead + count * kWordsPerPixel * sizeof(int16_t) - 1, _MM_HINT_T0);
            }
            gather(row, y, ch);
            Zmm::Store(luma + pos * kStepColumns, y);
            Zmm::Store(chroma + pos * kStepColumns, ch);
            row += rowStep;
        }
        gather(lastRow, y, ch);
        for (int j = 0; j < run.pad; ++j, ++pos) {
            Zmm::Store(luma + pos * kStepColumns, y);
            Zmm::Store(chroma + pos * kStepColumns, ch);
        }
    }
}

// The 16 x 16 block m[0 .. 15] (rows of sixteen lanes) transposed in place: m[l] becomes
// lane l of the sixteen rows.
ONDREL_ALWAYS_INLINE void Transpose16(__m512* m) {
    __m512 a[16], b[16];
    for (int p = 0; p < 8; ++p) {
        a[2 * p] = _mm512_unpacklo_ps(m[2 * p], m[2 * p + 1]);
        a[2 * p + 1] = _mm512_unpackhi_ps(m[2 * p], m[2 * p + 1]);
    }
    // b[4 g + j], 128-bit lane q: lane 4 q + j of rows 4 g .. 4 g + 3.
    for (int g = 0; g < 4; ++g) {
        const __m512 lo0 = a[4 * g], hi0 = a[4 * g + 1], lo1 = a[4 * g + 2], hi1 = a[4 * g + 3];
        b[4 * g + 0] = _mm512_shuffle_ps(lo0, lo1, _MM_SHUFFLE(1, 0, 1, 0));
        b[4 * g + 1] = _mm512_shuffle_ps(lo0, lo1, _MM_SHUFFLE(3, 2, 3, 2));
        b[4 * g + 2] = _mm512_shuffle_ps(hi0, hi1, _MM_SHUFFLE(1, 0, 1, 0));
        b[4 * g + 3] = _mm512_shuffle_ps(hi0, hi1, _MM_SHUFFLE(3, 2, 3, 2));
    }
    // Lane 4 q + j gathers 128-bit lane q of b[j], b[4 + j], b[8 + j], b[12 + j].
    for (int j = 0; j < 4; ++j) {
        const __m512 d0 = _mm512_shuffle_f32x4(b[j], b[4 + j], 0x44);
        const __m512 d1 = _mm512_shuffle_f32x4(b[j], b[4 + j], 0xEE);
        const __m512 d2 = _mm512_shuffle_f32x4(b[8 + j], b[12 + j], 0x44);
        const __m512 d3 = _mm512_shuffle_f32x4(b[8 + j], b[12 + j], 0xEE);
        m[j] = _mm512_shuffle_f32x4(d0, d2, 0x88);
        m[4 + j] = _mm512_shuffle_f32x4(d0, d2, 0xDD);
        m[8 + j] = _mm512_shuffle_f32x4(d1, d3, 0x88);
        m[12 + j] = _mm512_shuffle_f32x4(d1, d3, 0xDD);
    }
}

// The lane rows of a band store: position k of the bands is lane row k of s where
// k < split[0], of l below split[1], of s below split[2], else of l.
struct BandRows {
    const float* s;
    const float* l;
    int split[3];
    ONDREL_ALWAYS_INLINE const float* Row(int k) const {
        const float* b = k < split[0] ? s : k < split[1] ? l : k < split[2] ? s : l;
        return b + size_t(k) * kStepColumns;
    }
};

// Positions [from, to) (multiples of 16) of every lane into the ring columns dst[0 .. 15]
// (null for a lane the step does not hold), sixteen positions per column and visit.
void StoreLanesToColumns(const BandRows& rows, int from, int to, float* const* dst) {
    for (int k = from; k < to; k += 16) {
        __m512 m[16];
        for (int r = 0; r < 16; ++r) m[r] = Zmm::Load(rows.Row(k + r));
        Transpose16(m);
        for (int l = 0; l < 16; ++l)
            if (dst[l] != nullptr) Zmm::Store(dst[l] + k, m[l]);
    }
}

// The chroma bands of the step at x into their ring columns: lane l is Cb (l < 8) or Cr
// of chroma column pc + x / 2 + l mod 8, for the count / 2 chroma columns of the step.
// The A column is [A4 C4 | C3 | C2 | C1] taken from s, l, s, l; the B column [H4 | H3 |
// H2 | H1] from h, its first R / 16 positions left alone, as the chains leave them.
void StoreChromaLanes(const Call& c, int x, int count, const float* s, const float* l, const float* h) {
    const int R = c.g.R;
    float* low[16];
    float* high[16];
    for (int lane = 0; lane < 16; ++lane) {
        const bool cr = lane >= 8;
        const int j = lane % 8;
        const int u = c.g.pc + x / 2 + j;
        const bool held = 2 * j < count;
        low[lane] = held ? c.ChromaColumn(cr ? kCrLowRing : kCbLowRing, u) : nullptr;
        high[lane] = held ? c.ChromaColumn(cr ? kCrHighRing : kCbHighRing, u) : nullptr;
    }
    StoreLanesToColumns(BandRows{s, l, {R / 8, R / 4, R / 2}}, 0, R, low);
    StoreLanesToColumns(BandRows{h, h, {R, R, R}}, R / 16, R, high);
}

// The luma results of a short step (R lane rows in `lanes`) into its `count` plane columns
// at `column` (rows S floats apart).
void StoreShortLuma(const float* lanes, int rows, int count, float* column, size_t S) {
    const __mmask16 held = LowLanes(count);
    for (int r = 0; r < rows; ++r) _mm512_mask_storeu_ps(column + size_t(r) * S, held, Zmm::Load(lanes + size_t(r) * 16));
}

// The pad columns of the luma plane when the step at x holds the first image column (the
// columns left of it take its values) or the last (the columns right of it).
void StoreLumaPads(const PlaneGeometry& g, float* plane, int x, int count) {
    const size_t S = size_t(g.S);
    if (x == 0) {
        for (int r = 0; r < g.R; ++r) {
            float* row = plane + size_t(r) * S;
            StoreRun8(row, g.pl, _mm256_broadcast_ss(row + g.pl));
        }
    }
    if (x + count == g.w) {
        for (int r = 0; r < g.R; ++r) {
            float* row = plane + size_t(r) * S;
            StoreRun8(row + g.pl + g.w, g.pl, _mm256_broadcast_ss(row + g.pl + g.w - 1));
        }
    }
}

// One step of `count` columns (even, 2 to 16) from x on, in the four buffers b[0 .. 3].
void LaneStep(const Call& c, const int16_t* source, float* lumaPlane, const float* thresholds, uint8_t animation,
              int x, int count, float* const* b) {
    const int R = c.g.R;
    const size_t S = size_t(c.g.S);
    BuildLaneSignals(c, source, x, count, b[0], b[1]);
    lanes::ChromaLaneChain<Zmm, 1>(R, b[1], b[2], b[3], thresholds + kChromaThresholdGroup, animation);
    StoreChromaLanes(c, x, count, b[1], b[2], b[3]);
    float* column = lumaPlane + c.g.pl + x;
    if (count == kStepColumns) {
        lanes::LumaLaneChain<Zmm, 1>(R, b[0], b[1], b[2], thresholds, animation, column, S);
    } else {
        lanes::LumaLaneChain<Zmm, 1>(R, b[0], b[1], b[2], thresholds, animation, b[3], kStepColumns);
        StoreShortLuma(b[3], R, count, column, S);
    }
    StoreLumaPads(c.g, lumaPlane, x, count);
    if (x == 0) CopyChromaColumns(c, c.g.pc, 0, c.g.pc);
}

}  // namespace

KERNEL_ENTRY void TransformColumnsAvx512(const PlaneGeometry* geometry, const int16_t* source, ptrdiff_t pitch,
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
    for (int j = 0; j < kLaneBuffers; ++j) buffers[j] = base + size_t(j) * size_t(g.R) * kStepColumns;

    for (int i = firstColumn; i < endColumn; i += kStepColumns) {
        const int count = endColumn - i < kStepColumns ? endColumn - i : kStepColumns;
        LaneStep(c, source, lumaPlane, thresholds, animation, i, count, buffers);
    }
    if (endColumn >= g.w) {
        const int last = g.pc + g.w / 2 - 1;
        CopyChromaColumns(c, last, last + 1, g.S / 2);
    }
}
