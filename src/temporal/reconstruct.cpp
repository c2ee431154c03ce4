// The reconstruction stages of the current frame: luma rows and chroma columns are
// rebuilt from their four-level bands after the coarsest approximation band A4 has been
// fused over the previous, current and next frame. The four synthesis levels ping-pong
// between the first two scratch rows, so no level needs a temporary buffer.
#include <pmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "temporal/chroma_conversion.h"
#include "temporal/temporal.h"
#include "wavelet/wavelet.h"

namespace {

// Float to 16-bit: add 0.5, truncate toward zero (out of range and NaN give
// -2147483648), saturate to int16, then limit to [-8192, 16384].
inline int16_t ChromaSample(float v) {
    // The intrinsic defines the result where a plain cast would not: NaN and sums beyond 32 bits
    // give the most negative int, so 3e9 ends at -8192, not 16384. Ordinary values round half up
    // only from -0.5 upwards: 2.5 becomes 3, but -2.7 + 0.5 = -2.2 becomes -2.
    int32_t i = _mm_cvttss_si32(_mm_set_ss(v + 0.5f));
    // These two limits mirror the saturation of _mm_packs_epi32 in the vector form; the narrower
    // pair below decides the final value.
    if (i > 32767) i = 32767;
    if (i < -32768) i = -32768;
    if (i > 16384) i = 16384;
    if (i < -8192) i = -8192;
    return int16_t(i);
}

}  // namespace

// Reads and writes whole groups of eight, so a count of 12 would touch 16 samples. The aligned
// loads can fault on a misaligned src, while dst may have any alignment.
void ConvertChromaSamples(const float* src, int count, int16_t* dst) {
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128i upper = _mm_set1_epi16(16384);
    const __m128i lower = _mm_set1_epi16(-8192);
    for (int i = 0; i < count; i += 8) {
        const __m128i lo = _mm_cvttps_epi32(_mm_add_ps(_mm_load_ps(src + i), half));
        const __m128i hi = _mm_cvttps_epi32(_mm_add_ps(_mm_load_ps(src + i + 4), half));
        // Packing puts lo in the low four lanes, which keeps source order. It must saturate: 40000
        // becomes 32767 and then 16384, whereas plain narrowing would wrap it to -25536 and end at
        // -8192.
        __m128i packed = _mm_packs_epi32(lo, hi);
        packed = _mm_max_epi16(_mm_min_epi16(packed, upper), lower);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), packed);
    }
}

void ConvertChromaSamplesScalar(const float* src, int count, int16_t* dst) {
    for (int i = 0; i < count; ++i) dst[i] = ChromaSample(src[i]);
}

namespace {

using FitFn = void (*)(const SlotOffsets*, int, float*, const float*, const float*);
using SynthFn = void (*)(const float*, const float*, const float*, int, float*);

// Row r of RowScratch starts r * (S + 4) floats in.
inline float* ScratchRow(float* rowScratch, int stride, int r) { return rowScratch + size_t(r) * (stride + 4); }

// The primitives are template arguments, so both variants share one loop and one order of calls.
// Each row overwrites the scratch rows, so concurrent callers need separate rowScratch buffers and
// disjoint row ranges.
template <FitFn Fit, SynthFn Synth>
void LumaRows(const TemporalJob* job, int firstRow, int endRow, float* rowScratch, const float* thresholds) {
    const int s = job->stride;
    // A slot holds rows * s floats: with 16 rows, s = 32 and slot 2, it starts at float 1024. The
    // operands are widened before multiplying so that the product is not computed in int.
    const size_t slotStart = size_t(job->currentSlot) * size_t(job->rows) * size_t(s);
    float* row0 = ScratchRow(rowScratch, s, 0);
    float* row1 = ScratchRow(rowScratch, s, 1);
    for (int y = firstRow; y < endRow; ++y) {
        const size_t rowStart = size_t(y) * size_t(s);
        const float* a = job->lumaRingA + slotStart + rowStart;
        const float* b = job->lumaRingB + slotStart + rowStart;
        // Fit gets this row's address in slot 0 together with the slot offsets, whereas a and b
        // already point into the current slot.
        Fit(&job->lumaOffsets, s / 16, row0, job->lumaRingA + rowStart, thresholds);
        // Each level doubles the line: for s = 64 the approximation grows 4, 8, 16, 32, 64. Every
        // level reads the row the previous one wrote, so the order is fixed.
        Synth(row0, a, b, s / 16, row1);
        Synth(row1, a, b, s / 8, row0);
        Synth(row0, a, b, s / 4, row1);
        Synth(row1, a, b, s / 2, job->lumaPlane + rowStart);
    }
}

template <FitFn Fit, SynthFn Synth, void (*Convert)(const float*, int, int16_t*)>
void ChromaColumns(int16_t* outPlane, const float* lowRing, const float* highRing, const TemporalJob* job,
                   int firstColumn, int endColumn, float* rowScratch, const float* thresholds) {
    const int s = job->stride;
    const int r = job->rows;
    // A chroma slot has s / 2 columns of r samples, half the size of a luma slot.
    const size_t slotStart = size_t(job->currentSlot) * size_t(s / 2) * size_t(r);
    float* row0 = ScratchRow(rowScratch, s, 0);
    float* row1 = ScratchRow(rowScratch, s, 1);
    for (int k = firstColumn; k < endColumn; ++k) {
        // Columns are stored contiguously, so the line synthesis used for luma rows works here
        // without strides. The output plane uses the same offset, but without a slot.
        const size_t columnStart = size_t(k) * size_t(r);
        const float* a = lowRing + slotStart + columnStart;
        const float* b = highRing + slotStart + columnStart;
        Fit(&job->chromaOffsets, r / 16, row0, lowRing + columnStart, thresholds);
        Synth(row0, a, b, r / 16, row1);
        Synth(row1, a, b, r / 8, row0);
        Synth(row0, a, b, r / 4, row1);
        // The last level stays in float scratch because the output is 16-bit. It fills r floats of
        // row0 while reading row1, so r must fit in the s + 4 floats between them.
        Synth(row1, a, b, r / 2, row0);
        // The vector conversion needs r to be a multiple of 8 and rowScratch, where row0 begins,
        // to be 16-byte aligned.
        Convert(row0, r, outPlane + columnStart);
    }
}

}  // namespace

void ReconstructLumaRows(const TemporalJob* job, int firstRow, int endRow, float* rowScratch,
                         const float* thresholds) {
    LumaRows<TemporalFit, SynthesizeLevel>(job, firstRow, endRow, rowScratch, thresholds);
}

// Takes the same arguments and scratch layout as the vector entry, so the two can be exchanged at
// a call site.
void ReconstructLumaRowsScalar(const TemporalJob* job, int firstRow, int endRow, float* rowScratch,
                               const float* thresholds) {
    LumaRows<TemporalFitScalar, SynthesizeLevelScalar>(job, firstRow, endRow, rowScratch, thresholds);
}

void ReconstructChromaColumns(int16_t* outPlane, const float* lowRing, const float* highRing,
                              const TemporalJob* job, int firstColumn, int endColumn, float* rowScratch,
                              const float* thresholds) {
    ChromaColumns<TemporalFit, SynthesizeLevel, ConvertChromaSamples>(outPlane, lowRing, highRing, job, firstColumn,
                                                               endColumn, rowScratch, thresholds);
}

void ReconstructChromaColumnsScalar(int16_t* outPlane, const float* lowRing, const float* highRing,
                                    const TemporalJob* job, int firstColumn, int endColumn, float* rowScratch,
                                    const float* thresholds) {
    ChromaColumns<TemporalFitScalar, SynthesizeLevelScalar, ConvertChromaSamplesScalar>(
        outPlane, lowRing, highRing, job, firstColumn, endColumn, rowScratch, thresholds);
}
