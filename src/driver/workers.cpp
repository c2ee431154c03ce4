#include "driver/workers.h"

#include "driver/jobs.h"
#include "driver/module_state.h"
#include "driver/stage_routines.h"
#include "output/rounding.h"
#include "prefilter/prefilter.h"
#include "temporal/temporal.h"
#include "wavelet/wavelet.h"

namespace {
// Constant-initialised, so that the table is in place before any code runs.
constexpr StageRoutines kShippedStageRoutines = {
    &::MpegNoiseFilter,     &::MosquitoNoiseFilter,      &::TransformColumns,  &::AnalyzeLumaRow,
    &::ReconstructLumaRows, &::ReconstructChromaColumns, &::SynthesizeColumns, &::WriteOutputRows,
    &::CorrectRoundingMode1, &::CorrectRoundingMode2,
};
}  // namespace

StageRoutines ShippedStageRoutines() { return kShippedStageRoutines; }

constinit StageRoutines Stages = kShippedStageRoutines;

Share EvenShare(int32_t index, int32_t count, int32_t length) {
    // Multiply first, then divide; the products stay far below 2^31 (length <= 2048).
    return Share{index * length / count, (index + 1) * length / count};
}

int32_t CappedCount(int32_t count) { return count > kMaxWorkers ? kMaxWorkers : count; }

int32_t ForwardCount(int32_t count) {
    if (count >= 8) return 8;
    if (count >= 4) return 4;
    if (count >= 2) return 2;
    return 1;
}

namespace {

const FrameInfo* Frame(void* p) { return static_cast<const FrameInfo*>(p); }

// Rows 0 to height of the frame, shared evenly over the capped count.
bool RowShare(int32_t index, int32_t count, const FrameInfo* frame, Share& share) {
    const int32_t n = CappedCount(count);
    if (index >= n) return false;
    share = EvenShare(index, n, frame->height);
    return true;
}

// Bands of 8 rows: every share starts and ends on a multiple of 8.
bool BandShare(int32_t index, int32_t count, const FrameInfo* frame, Share& share) {
    const int32_t n = CappedCount(count);
    if (index >= n) return false;
    const int32_t bands = frame->height / 8;
    const Share b = EvenShare(index, n, bands);
    share = Share{b.first * 8, b.end * 8};
    return true;
}

}  // namespace

extern "C" {

void ONDREL_CDECL MpegWorker(int32_t index, int32_t count, void* p1, void* p2) {
    Share s;
    if (!RowShare(index, count, Frame(p2), s)) return;
    Stages.MpegNoiseFilter(static_cast<uint32_t>(s.first), static_cast<const MpegJob*>(p1), Frame(p2),
                           static_cast<uint32_t>(s.end), Module.scratch[index].MpegScratch);
}

void ONDREL_CDECL MosquitoWorker(int32_t index, int32_t count, void* p1, void* p2) {
    Share s;
    if (!RowShare(index, count, Frame(p2), s)) return;
    const MosquitoJob* job = static_cast<const MosquitoJob*>(p1);
    const MosquitoVariant variant = job->animation != 0 ? MosquitoVariant::Animation : MosquitoVariant::Standard;
    Stages.MosquitoNoiseFilter(static_cast<uint32_t>(s.first), job, Frame(p2), static_cast<uint32_t>(s.end),
                               variant);
}

void ONDREL_CDECL ForwardWorker(int32_t index, int32_t count, void* p1, void* p2) {
    // A power-of-two count keeps every share of the (multiple of 16) width even.
    const int32_t c = ForwardCount(count);
    if (index >= c) return;
    const Share s = EvenShare(index, c, Frame(p2)->width);
    Stages.TransformColumns(static_cast<const TransformJob*>(p1), Frame(p2), s.first, s.end,
                            Module.scratch[index].RowScratch);
}

void ONDREL_CDECL LumaRowWorker(int32_t index, int32_t count, void* p1, void*) {
    const int32_t n = CappedCount(count);
    if (index >= n) return;
    const TransformJob* job = static_cast<const TransformJob*>(p1);
    const int32_t S = job->stride;
    const int32_t R = job->rows;
    const Share s = EvenShare(index, n, R);
    float* x0 = Module.scratch[index].BandScratch;
    float* x1 = x0 + S + 4;
    for (int32_t y = s.first; y < s.end; ++y) {
        const size_t planeRow = static_cast<size_t>(y) * S;
        const size_t ringRow = (static_cast<size_t>(job->slot) * R + y) * S;
        Stages.AnalyzeLumaRow(job->lumaPlane + planeRow, S, job->lumaRingA + ringRow, job->lumaRingB + ringRow,
                              x0, x1, job->thresholds, job->animation);
    }
}

void ONDREL_CDECL LumaTemporalWorker(int32_t index, int32_t count, void*, void* p2) {
    const int32_t n = CappedCount(count);
    if (index >= n) return;
    const TemporalJob* job = static_cast<const TemporalJob*>(p2);
    const Share s = EvenShare(index, n, job->rows);
    Stages.ReconstructLumaRows(job, s.first, s.end, Module.scratch[index].RowScratch, Module.TemporalVectors[0]);
}

namespace {

// One chroma plane's reconstruction, shared out by chroma columns.
void ReconstructChromaShare(int32_t index, int32_t count, const TemporalJob* job, int16_t* out,
                            const float* lowRing, const float* highRing) {
    const int32_t n = CappedCount(count);
    if (index >= n) return;
    const Share s = EvenShare(index, n, job->stride / 2);
    Stages.ReconstructChromaColumns(out, lowRing, highRing, job, s.first, s.end, Module.scratch[index].RowScratch,
                                    Module.TemporalVectors[1]);
}

}  // namespace

void ONDREL_CDECL ChromaTemporalWorkerCb(int32_t index, int32_t count, void*, void* p2) {
    const WorkBuffers& b = Module.buffers;
    ReconstructChromaShare(index, count, static_cast<const TemporalJob*>(p2), b.ChromaOut1, b.ChromaRing1A,
                           b.ChromaRing1B);
}

void ONDREL_CDECL ChromaTemporalWorkerCr(int32_t index, int32_t count, void*, void* p2) {
    const WorkBuffers& b = Module.buffers;
    ReconstructChromaShare(index, count, static_cast<const TemporalJob*>(p2), b.ChromaOut2, b.ChromaRing2A,
                           b.ChromaRing2B);
}

void ONDREL_CDECL ColumnWorker(int32_t index, int32_t count, void* p1, void*) {
    const int32_t n = CappedCount(count);
    if (index >= n) return;
    const TemporalJob* job = static_cast<const TemporalJob*>(p1);
    const int32_t S = job->stride;
    const Share s = EvenShare(index, n, S);
    float* gather = Module.scratch[index].RowScratch;
    Stages.SynthesizeColumns(job->lumaPlane, s.first, s.end, gather, gather + S + 4, S, job->rows);
}

void ONDREL_CDECL OutputWorker(int32_t index, int32_t count, void* p1, void* p2) {
    const OutputJob* job = static_cast<const OutputJob*>(p1);
    const FrameInfo* frame = Frame(p2);
    const int32_t height = frame->height;
    if (count <= 1) {
        // One thread does both parts, each over every row.
        if (index != 0) return;
        Stages.WriteOutputRows(frame, job, 0, 0, height);
        Stages.WriteOutputRows(frame, job, 1, 0, height);
        return;
    }
    // Pairs of threads: one per part, on the same band of rows.
    const int32_t c = CappedCount(count) & ~1;
    if (index >= c) return;
    const int32_t pairs = c / 2;
    const int32_t k = index / 2;
    const Share s = EvenShare(k, pairs, height);
    Stages.WriteOutputRows(frame, job, index % 2, s.first, s.end);
}

void ONDREL_CDECL RoundingWorkerMode1(int32_t index, int32_t count, void* p1, void* p2) {
    Share s;
    if (!BandShare(index, count, Frame(p2), s)) return;
    const FilterTable* filter = static_cast<const FilterTable*>(p1);
    Stages.CorrectRoundingMode1(filter->checkValues[0], s.first, Frame(p2), s.end,
                                Module.scratch[index].CorrectionScratch);
}

void ONDREL_CDECL RoundingWorkerMode2(int32_t index, int32_t count, void* p1, void* p2) {
    Share s;
    if (!BandShare(index, count, Frame(p2), s)) return;
    const FilterTable* filter = static_cast<const FilterTable*>(p1);
    Stages.CorrectRoundingMode2(Module.scratch[index].CorrectionScratch, s.first, Frame(p2), s.end,
                                filter->checkValues[0]);
}

}  // extern "C"
