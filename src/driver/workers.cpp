/*
 * Splits the stages of ProcessFrame among the host's worker threads. A worker gets its index and
 * the thread count, turns them into a share of rows, columns or bands, and passes that share with
 * plain arguments to the stage's kernel; indexes past the usable count return at once. The
 * pre-filter, analysis, reconstruction and output workers take everything from a job record, while
 * the rounding workers look the state up from the filter record. Stages hand data on through
 * shared planes and images, so one must finish on all threads before a stage that reads its result
 * starts.
 */
#include "driver/workers.h"

#include "driver/jobs.h"
#include "driver/driver.h"
#include "driver/filter_state.h"

// One share's end is computed by the same expression as the next share's start, so shares neither
// overlap nor leave gaps, and the rounding remainder spreads out. Length 1088 over 3 gives 0-362,
// 362-725 and 725-1088. The count must not be zero; a length below the count leaves some shares
// empty.
Share EvenShare(int32_t index, int32_t count, int32_t length) {
    // Multiply first, then divide; the products stay far below 2^31 (length <= 4608).
    return Share{index * length / count, (index + 1) * length / count};
}

// Scratch sets are indexed by worker, so an index of kMaxWorkers or more must never get a share. A
// count of zero stays zero, and callers then return on their index test before EvenShare divides
// by it.
int32_t CappedCount(int32_t count) { return count > kMaxWorkers ? kMaxWorkers : count; }

// Rounds down to a power of two, at most 8: six threads give 4, and indexes 4 and 5 stay idle.
// Three shares of a width of 16 would start at the odd column 5. Counts below 2, zero included,
// give 1.
int32_t ForwardCount(int32_t count) {
    if (count >= 8) return 8;
    if (count >= 4) return 4;
    if (count >= 2) return 2;
    return 1;
}

namespace {

const FrameInfo* Frame(void* p) { return static_cast<const FrameInfo*>(p); }

// The host's pixels as the kernels take them: Y, Cb, Cr words, three per pixel.
const int16_t* Words(const YCPixel* image) { return reinterpret_cast<const int16_t*>(image); }
int16_t* Words(YCPixel* image) { return reinterpret_cast<int16_t*>(image); }
// The casts above rely on this: any padding in YCPixel would shift every word after the first
// pixel.
static_assert(sizeof(YCPixel) == 3 * sizeof(int16_t), "a pixel is three 16-bit words");

// Rows 0 to height of the frame, shared evenly over the capped count.
bool RowShare(int32_t index, int32_t count, const FrameInfo* frame, Share& share) {
    const int32_t n = CappedCount(count);
    // On false the share is left unset, so the caller has to return without reading it.
    if (index >= n) return false;
    share = EvenShare(index, n, frame->height);
    return true;
}

// Bands of 8 rows: every share starts and ends on a multiple of 8.
bool BandShare(int32_t index, int32_t count, const FrameInfo* frame, Share& share) {
    const int32_t n = CappedCount(count);
    if (index >= n) return false;
    // ProcessFrame has already rounded the height up to a multiple of 16, so the division leaves
    // no rows over. A height of 1088 is 136 bands; three workers get bands 0-45, 45-90 and 90-136,
    // which are rows 0-360, 360-720 and 720-1088.
    const int32_t bands = frame->height / 8;
    const Share b = EvenShare(index, n, bands);
    share = Share{b.first * 8, b.end * 8};
    return true;
}

}  // namespace

extern "C" {

void ONDREL_CDECL MpegWorker(int32_t index, int32_t count, void* p1, void* p2) {
    Share s;
    const FrameInfo* frame = Frame(p2);
    if (!RowShare(index, count, frame, s)) return;
    const MpegJob* job = static_cast<const MpegJob*>(p1);
    // The MPEG noise filter writes editImage.
    job->kernels->prefilter.MpegNoiseFilter(Words(job->sourceImage), Words(frame->editImage), frame->maxWidth,
                                            frame->width, frame->height, job->fieldCount, job->animation, s.first,
                                            s.end, job->scratch[index].MpegScratch);
}

void ONDREL_CDECL MosquitoWorker(int32_t index, int32_t count, void* p1, void* p2) {
    Share s;
    const FrameInfo* frame = Frame(p2);
    if (!RowShare(index, count, frame, s)) return;
    // The previous and next images may be the current image itself, which ProcessFrame substitutes
    // when a neighbour is absent. The current image may be editImage, the output of the MPEG
    // stage, so the result goes to a separate image.
    const MosquitoJob* job = static_cast<const MosquitoJob*>(p1);
    // The mosquito noise filter writes tempImage; the animation variant when the flag is set.
    job->kernels->prefilter.MosquitoNoiseFilter(Words(job->current), Words(job->previous), Words(job->next),
                                                Words(frame->tempImage), frame->maxWidth, frame->width,
                                                frame->height, job->fieldCount, job->animation != 0 ? 1 : 0,
                                                s.first, s.end);
}

void ONDREL_CDECL ForwardWorker(int32_t index, int32_t count, void* p1, void* p2) {
    // A power-of-two count keeps every share of the (multiple of 16) width even.
    const int32_t c = ForwardCount(count);
    if (index >= c) return;
    const FrameInfo* frame = Frame(p2);
    const TransformJob* job = static_cast<const TransformJob*>(p1);
    // The share covers the rounded frame width, not the plane stride S; the geometry goes along
    // for placing the columns in the planes.
    const Share s = EvenShare(index, c, frame->width);
    job->kernels->wavelet.TransformColumns(&job->geometry, Words(job->sourceImage), frame->maxWidth, job->lumaPlane,
                                           job->chromaRings, job->slot, job->thresholds, job->perField,
                                           job->animation, s.first, s.end, job->scratch[index].RowScratch);
}

// Needs every ForwardWorker share finished, because a row of LumaPlane crosses the columns of all
// of them. Rows are shared over the plane height R, not the frame height.
void ONDREL_CDECL LumaRowWorker(int32_t index, int32_t count, void* p1, void*) {
    const int32_t n = CappedCount(count);
    if (index >= n) return;
    const TransformJob* job = static_cast<const TransformJob*>(p1);
    const PlaneGeometry& g = job->geometry;
    const Share s = EvenShare(index, n, g.R);
    // The first and second row of BandScratch are the working rows.
    float* x0 = job->scratch[index].BandScratch;
    float* x1 = x0 + g.scratchRow;
    // Only the rings hold three frames and need the slot offset. LumaPlane holds one frame at a
    // time and is used again for the next slot, and later by the reconstruction.
    const size_t slotStart = g.LumaSlotOffset(job->slot);
    const auto analyze = job->kernels->wavelet.AnalyzeLumaRow;
    for (int32_t y = s.first; y < s.end; ++y) {
        const size_t row = size_t(y) * g.S;
        analyze(job->lumaPlane + row, g.S, job->lumaRingA + slotStart + row, job->lumaRingB + slotStart + row,
                job->thresholds, job->animation, x0, x1);
    }
}

void ONDREL_CDECL LumaTemporalWorker(int32_t index, int32_t count, void*, void* p2) {
    const int32_t n = CappedCount(count);
    if (index >= n) return;
    // The temporal stages are started with the filter record first and the job second, unlike the
    // other stages that take a job. The void pointers hide a mix-up from the compiler.
    const TemporalJob* job = static_cast<const TemporalJob*>(p2);
    const Share s = EvenShare(index, n, job->geometry.R);
    job->kernels->temporal.ReconstructLumaRows(&job->geometry, job->lumaRingA, job->lumaRingB, job->lumaPlane,
                                               job->slots, job->temporalVectors[0], s.first, s.end,
                                               job->scratch[index].RowScratch);
}

namespace {

// One chroma plane's reconstruction (0 Cb, 1 Cr), shared out by chroma columns.
void ReconstructChromaShare(int32_t index, int32_t count, const TemporalJob* job, int plane) {
    const int32_t n = CappedCount(count);
    if (index >= n) return;
    // Chroma has half as many columns as luma: a stride of 2048 gives 1024, or 128 for each of 8
    // workers.
    const Share s = EvenShare(index, n, job->geometry.S / 2);
    job->kernels->temporal.ReconstructChromaColumns(&job->geometry, job->chromaLow[plane], job->chromaHigh[plane],
                                                    job->chromaOut[plane], job->slots, job->temporalVectors[1],
                                                    s.first, s.end, job->scratch[index].RowScratch);
}

}  // namespace

// The Cb and Cr workers of one index use the same RowScratch, so the two stages must run one after
// the other.
void ONDREL_CDECL ChromaTemporalWorkerCb(int32_t index, int32_t count, void*, void* p2) {
    ReconstructChromaShare(index, count, static_cast<const TemporalJob*>(p2), 0);
}

void ONDREL_CDECL ChromaTemporalWorkerCr(int32_t index, int32_t count, void*, void* p2) {
    ReconstructChromaShare(index, count, static_cast<const TemporalJob*>(p2), 1);
}

// Runs after the luma reconstruction has finished on all threads, since a column crosses every row
// share. Chroma has no such step and goes from the reconstruction straight to the output stage.
void ONDREL_CDECL ColumnWorker(int32_t index, int32_t count, void* p1, void*) {
    const int32_t n = CappedCount(count);
    if (index >= n) return;
    const TemporalJob* job = static_cast<const TemporalJob*>(p1);
    const PlaneGeometry& g = job->geometry;
    const Share s = EvenShare(index, n, g.S);
    // The first and second row of RowScratch.
    float* gather = job->scratch[index].RowScratch;
    job->kernels->temporal.SynthesizeColumns(&g, job->lumaPlane, s.first, s.end, gather, gather + g.scratchRow);
}

namespace {

// Both parts of a band can run at once on the same rows of editImage, so neither may rely on the
// other having finished.
void WriteOutputPart(const OutputJob* job, const FrameInfo* frame, int32_t part, int32_t first, int32_t end) {
    job->kernels->wavelet.WriteOutputRows(&job->geometry, job->lumaPlane, job->chromaOut1, job->chromaOut2,
                                          Words(frame->editImage), frame->maxWidth, job->perField, part, first, end);
}

}  // namespace

void ONDREL_CDECL OutputWorker(int32_t index, int32_t count, void* p1, void* p2) {
    const OutputJob* job = static_cast<const OutputJob*>(p1);
    const FrameInfo* frame = Frame(p2);
    const int32_t height = frame->height;
    // Handled apart because the pairing below would round a count of 1 down to 0 and write
    // nothing.
    if (count <= 1) {
        // One thread does both parts, each over every row.
        if (index != 0) return;
        WriteOutputPart(job, frame, 0, 0, height);
        WriteOutputPart(job, frame, 1, 0, height);
        return;
    }
    // Pairs of threads: one per part, on the same band of rows.
    const int32_t c = CappedCount(count) & ~1;
    // With 5 threads c is 4 and index 4 stays idle. At height 1088, indexes 0 and 1 take rows
    // 0-544, and 2 and 3 take rows 544-1088.
    if (index >= c) return;
    const int32_t pairs = c / 2;
    const int32_t k = index / 2;
    const Share s = EvenShare(k, pairs, height);
    WriteOutputPart(job, frame, index % 2, s.first, s.end);
}

namespace {

// The rounding workers are started with the filter record: the per-field checkbox counts
// as on only when it is exactly 1, and mode 2 takes the parity of the frame number.
void CorrectRoundingShare(int32_t index, int32_t count, void* p1, void* p2, int mode) {
    Share s;
    const FrameInfo* frame = Frame(p2);
    if (!BandShare(index, count, frame, s)) return;
    const FilterTable* filter = static_cast<const FilterTable*>(p1);
    const FilterState* state = FilterStateOf(filter);
    // A record without a state has neither kernels nor scratch; the frame then stays as the output
    // stage wrote it.
    if (state == nullptr) return;
    const uint8_t perField = filter->checkValues[kCheckPerField] == 1 ? 1 : 0;
    const uint8_t oddFrame = (frame->frame & 1) != 0 ? 1 : 0;
    const RoundingKernels& k = state->kernels.rounding;
    (mode == 1 ? k.CorrectRoundingMode1 : k.CorrectRoundingMode2)(Words(frame->editImage), frame->maxWidth,
                                                                  frame->width, perField, oddFrame, s.first, s.end,
                                                                  state->scratch[index].CorrectionScratch);
}

}  // namespace

void ONDREL_CDECL RoundingWorkerMode1(int32_t index, int32_t count, void* p1, void* p2) {
    CorrectRoundingShare(index, count, p1, p2, 1);
}

void ONDREL_CDECL RoundingWorkerMode2(int32_t index, int32_t count, void* p1, void* p2) {
    CorrectRoundingShare(index, count, p1, p2, 2);
}

}  // extern "C"

// Finds a label by comparing function addresses. A worker that is not in the table gives null, so
// callers must allow for that, and a new worker needs an entry here to get a name.
const char* StageName(const void* worker) {
    struct Known {
        WorkerFunc worker;
        const char* name;
    };
    static const Known known[] = {
        {&MpegWorker, "MPEG noise pre-filter"},
        {&MosquitoWorker, "mosquito noise pre-filter"},
        {&ForwardWorker, "analysis, columns"},
        {&LumaRowWorker, "analysis, luma rows"},
        {&LumaTemporalWorker, "temporal reconstruction, luma"},
        {&ChromaTemporalWorkerCb, "temporal reconstruction, Cb"},
        {&ChromaTemporalWorkerCr, "temporal reconstruction, Cr"},
        {&ColumnWorker, "synthesis, columns"},
        {&OutputWorker, "output rows"},
        {&RoundingWorkerMode1, "rounding correction, mode 1"},
        {&RoundingWorkerMode2, "rounding correction, mode 2"},
    };
    for (const Known& k : known)
        if (reinterpret_cast<const void*>(k.worker) == worker) return k.name;
    return nullptr;
}
