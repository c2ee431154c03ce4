// Test fixture for the frame driver: puts recorders in place of the stage routines, so
// that a test sees which routine ran with which share, job record and scratch set, and
// gives a clip whose pixels tell frame, row and column apart.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "driver/filter_state.h"
#include "driver/jobs.h"
#include "driver/kernel_tables.h"
#include "hostkit.h"
#include "platform/cpu.h"

namespace spinetest {

// One value per kernel that RecordingTables() replaces; tests pass it to Recorder::Of to pick out
// one stage's calls.
enum class Routine {
    Mpeg,
    Mosquito,
    Transform,
    LumaRow,
    LumaRows,
    ChromaColumns,
    SynthesizeColumns,
    Output,
    Rounding1,
    Rounding2
};

// Derived from the animation flag the kernel received: zero gives Standard, anything else
// Animation.
enum class MosquitoVariant { Standard, Animation };

// One recorded kernel call. The job-shaped members hold the call's plain arguments in the
// fields of the job record they came from (the kernel table pointers stay null).
struct StageCall {
    // Has no default, so a call has to be built through Base(), which sets it. The other members
    // default to zero, null or -1, so a field that a recorder leaves alone reads as "not passed".
    Routine routine;
    int32_t first = 0, end = 0;  // the share
    // Stays -1 for every routine but Output.
    int32_t part = -1;           // output part
    const void* scratch = nullptr;
    // The meaning of each index depends on the routine: p[0] is the destination for the two noise
    // filters, the plane row for LumaRow, but the thresholds for LumaRows. Only addresses are
    // kept, so what they point at may have changed by the time a test looks.
    const void* p[4] = {};       // further pointer arguments, in order
    int32_t value = 0;           // per-field flag (rounding), stride (row analysis, synthesis)
    int32_t rows = 0;            // synthesis
    uint8_t animation = 0;
    uint8_t oddFrame = 0;        // rounding
    MosquitoVariant variant = MosquitoVariant::Standard;
    ptrdiff_t pitch = 0;         // the image pitch the kernel was given
    TransformJob transform{};
    MpegJob mpeg{};
    MosquitoJob mosquito{};
    TemporalJob temporal{};
    OutputJob output{};
    // Both stay 0 for kernels that are given no frame size; the rounding kernels are given a width
    // only, so their height stays 0.
    int32_t frameWidth = 0, frameHeight = 0;  // the frame size the kernel was given
    // Filled in by Recorder::Add, whatever the caller put here.
    uint32_t vectorControl = 0;
};

// Collects calls from all worker threads. The mutex guards `calls` only: onTransform and
// recordRows are read without it, so set them while no frame is being processed.
struct Recorder {
    std::mutex mutex;
    std::vector<StageCall> calls;
    // Runs inside TransformColumns (on a worker thread), e.g. to look at the source image.
    std::function<void(const TransformJob*, ptrdiff_t pitch)> onTransform;
    bool recordRows = true;  // AnalyzeLumaRow is called once per plane row

    // Has to run on the thread that ran the kernel, since the vector control state belongs to a
    // thread. Calls are stored in the order in which threads obtain the lock, so shares of one
    // stage may appear in any order.
    void Add(StageCall c) {
        c.vectorControl = platform::ReadVectorControl();
        std::lock_guard<std::mutex> l(mutex);
        calls.push_back(std::move(c));
    }
    // Returns copies, so the result stays valid after Clear() or further calls. An empty vector
    // means that the routine did not run.
    std::vector<StageCall> Of(Routine r) {
        std::lock_guard<std::mutex> l(mutex);
        std::vector<StageCall> out;
        for (const StageCall& c : calls)
            if (c.routine == r) out.push_back(c);
        return out;
    }
    std::vector<StageCall> All() {
        std::lock_guard<std::mutex> l(mutex);
        return calls;
    }
    // Drops the calls only; onTransform and recordRows keep their values.
    void Clear() {
        std::lock_guard<std::mutex> l(mutex);
        calls.clear();
    }
};

// One recorder for the whole test program, shared by every file that includes this header. It
// outlives each test, hence the reset in DriverTest::SetUp.
inline Recorder& Rec() {
    static Recorder r;
    return r;
}

inline StageCall Base(Routine r, int32_t first, int32_t end, int32_t width = 0, int32_t height = 0) {
    StageCall c;
    c.routine = r;
    c.first = first;
    c.end = end;
    c.frameWidth = width;
    c.frameHeight = height;
    return c;
}

// The kernels take images as 16-bit words while the job records hold pixels. This changes the
// pointer type only; the pitch recorded beside it still counts pixels.
inline const YCPixel* Pixels(const int16_t* words) { return reinterpret_cast<const YCPixel*>(words); }

// Shared by both rounding modes, which take the same arguments and differ only in the routine
// recorded.
inline void RecordRounding(Routine r, int16_t* image, ptrdiff_t pitch, int32_t width, uint8_t perField,
                           uint8_t oddFrame, int32_t first, int32_t end, void* scratch) {
    StageCall c = Base(r, first, end, width);
    c.p[0] = image;
    c.pitch = pitch;
    c.value = perField;
    c.oddFrame = oddFrame;
    c.scratch = scratch;
    Rec().Add(c);
}

// The module's tables with every stage kernel replaced by a recorder.
inline KernelTables RecordingTables() {
    // Starts from the tables in place, so an entry not replaced below keeps its real kernel. The
    // filter state must therefore exist already. The recorders write no output: planes, rings and
    // images keep whatever the driver put there.
    KernelTables t = SoleFilterState()->kernels;
    t.prefilter.MpegNoiseFilter = [](const int16_t* source, int16_t* dest, ptrdiff_t pitch, int32_t width,
                                     int32_t height, int32_t fieldCount, uint8_t animation, int32_t first,
                                     int32_t end, void* scratch) {
        StageCall c = Base(Routine::Mpeg, first, end, width, height);
        c.mpeg.sourceImage = Pixels(source);
        c.mpeg.fieldCount = fieldCount;
        c.mpeg.animation = animation;
        c.p[0] = dest;
        c.pitch = pitch;
        c.scratch = scratch;
        Rec().Add(c);
    };
    t.prefilter.MosquitoNoiseFilter = [](const int16_t* current, const int16_t* previous, const int16_t* next,
                                         int16_t* dest, ptrdiff_t pitch, int32_t width, int32_t height,
                                         int32_t fieldCount, uint8_t animation, int32_t first, int32_t end) {
        // This kernel is given no scratch, so `scratch` stays null.
        StageCall c = Base(Routine::Mosquito, first, end, width, height);
        c.mosquito.current = Pixels(current);
        c.mosquito.previous = Pixels(previous);
        c.mosquito.next = Pixels(next);
        c.mosquito.fieldCount = fieldCount;
        c.mosquito.animation = animation;
        c.variant = animation != 0 ? MosquitoVariant::Animation : MosquitoVariant::Standard;
        c.p[0] = dest;
        c.pitch = pitch;
        Rec().Add(c);
    };
    t.wavelet.TransformColumns = [](const PlaneGeometry* g, const int16_t* source, ptrdiff_t pitch, float* lumaPlane,
                                    float* const* chromaRings, int32_t slot, const float* thresholds,
                                    uint8_t perField, uint8_t animation, int32_t first, int32_t end,
                                    float* scratch) {
        StageCall c = Base(Routine::Transform, first, end, g->w, g->h);
        TransformJob& job = c.transform;
        // The geometry is copied by value, so tests can read it after the frame is done.
        job.geometry = *g;
        job.sourceImage = Pixels(source);
        job.slot = slot;
        job.lumaPlane = lumaPlane;
        // The pointers are copied one by one, as the array holding them belongs to the caller.
        for (int k = 0; k < kChromaRings; ++k) job.chromaRings[k] = chromaRings[k];
        job.thresholds = thresholds;
        job.perField = perField;
        job.animation = animation;
        c.pitch = pitch;
        c.scratch = scratch;
        // Called without the recorder's lock, so the hook may use Rec() itself, but several
        // threads can be in it at once and it needs its own lock for what it collects. The job is
        // a local variable here: its address must not be kept after the hook returns.
        if (Rec().onTransform) Rec().onTransform(&job, pitch);
        Rec().Add(c);
    };
    t.wavelet.AnalyzeLumaRow = [](const float* planeRow, int stride, float* ringARow, float* ringBRow,
                                  const float* thresholds, uint8_t animation, float* x0, float* x1) {
        if (!Rec().recordRows) return;
        // A single row has no share, so first and end are both 0.
        StageCall c = Base(Routine::LumaRow, 0, 0);
        c.p[0] = planeRow;
        c.p[1] = ringARow;
        c.p[2] = ringBRow;
        c.p[3] = x1;
        // The two work rows are split: x0 goes into `scratch`, x1 into p[3].
        c.scratch = x0;
        c.value = stride;
        c.animation = animation;
        c.transform.thresholds = thresholds;
        Rec().Add(c);
    };
    t.temporal.ReconstructLumaRows = [](const PlaneGeometry* g, const float* ringA, const float* ringB,
                                        float* lumaPlane, RingSlots slots, const float* thr, int32_t first,
                                        int32_t end, float* scratch) {
        StageCall c = Base(Routine::LumaRows, first, end);
        c.temporal.geometry = *g;
        c.temporal.slots = slots;
        c.temporal.lumaPlane = lumaPlane;
        c.temporal.lumaRingA = ringA;
        c.temporal.lumaRingB = ringB;
        c.scratch = scratch;
        c.p[0] = thr;
        Rec().Add(c);
    };
    t.temporal.ReconstructChromaColumns = [](const PlaneGeometry* g, const float* low, const float* high,
                                             int16_t* out, RingSlots slots, const float* thr, int32_t first,
                                             int32_t end, float* scratch) {
        StageCall c = Base(Routine::ChromaColumns, first, end);
        c.temporal.geometry = *g;
        c.temporal.slots = slots;
        c.scratch = scratch;
        c.p[0] = out;
        c.p[1] = low;
        c.p[2] = high;
        c.p[3] = thr;
        Rec().Add(c);
    };
    t.temporal.SynthesizeColumns = [](const PlaneGeometry* g, float* plane, int32_t first, int32_t end,
                                      float* gather, float* result) {
        StageCall c = Base(Routine::SynthesizeColumns, first, end);
        c.p[0] = plane;
        c.p[1] = result;
        c.scratch = gather;
        // Only S and R of the geometry are kept, as stride and row count.
        c.value = g->S;
        c.rows = g->R;
        Rec().Add(c);
    };
    t.wavelet.WriteOutputRows = [](const PlaneGeometry* g, const float* lumaPlane, const int16_t* chromaOut1,
                                   const int16_t* chromaOut2, int16_t* image, ptrdiff_t pitch, uint8_t perField,
                                   int32_t part, int32_t first, int32_t end) {
        StageCall c = Base(Routine::Output, first, end, g->w, g->h);
        c.output.geometry = *g;
        c.output.lumaPlane = lumaPlane;
        c.output.chromaOut1 = chromaOut1;
        c.output.chromaOut2 = chromaOut2;
        c.output.perField = perField;
        c.p[0] = image;
        c.pitch = pitch;
        c.part = part;
        Rec().Add(c);
    };
    t.rounding.CorrectRoundingMode1 = [](int16_t* image, ptrdiff_t pitch, int32_t width, uint8_t perField,
                                         uint8_t oddFrame, int32_t first, int32_t end, void* scratch) {
        RecordRounding(Routine::Rounding1, image, pitch, width, perField, oddFrame, first, end, scratch);
    };
    t.rounding.CorrectRoundingMode2 = [](int16_t* image, ptrdiff_t pitch, int32_t width, uint8_t perField,
                                         uint8_t oddFrame, int32_t first, int32_t end, void* scratch) {
        RecordRounding(Routine::Rounding2, image, pitch, width, perField, oddFrame, first, end, scratch);
    };
    return t;
}

// A pixel that names its frame, row and column (kept inside 16 bits).
inline YCPixel PatternPixel(int frame, int x, int y) {
    // For frame 1, x = 2, y = 3 this gives y = 97 + 21 + 2 = 120, cb = 1, cr = 3. Frame and row
    // are read directly from cb and cr; luma then settles the column, as it differs between
    // columns of one row for widths up to 30000.
    return YCPixel{int16_t((frame * 97 + y * 7 + x) % 30000), int16_t(frame), int16_t(y)};
}

// A loader for a clip of `width` x `height`; frames listed in `missing` cannot be delivered.
inline hostkit::FrameLoader PatternLoader(int width, int height, std::vector<int> missing = {}) {
    // Captures by value, so the loader owns its copy of `missing` and can outlive this call.
    return [=](int frame, YCPixel* dst, int pitch) {
        // Refuses before touching `dst`, so an undelivered frame leaves the buffer as it was.
        if (std::find(missing.begin(), missing.end(), frame) != missing.end()) return false;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) dst[size_t(y) * pitch + x] = PatternPixel(frame, x, y);
        return true;
    };
}

// Host options whose InitFilter is followed by recorders in place of the stage kernels.
inline hostkit::HostOptions RecordingOptions() {
    hostkit::HostOptions options;
    // The kernels are swapped after InitFilter because RecordingTables() copies the tables of an
    // existing filter state.
    options.afterInitFilter = [](FilterTable* r) { FilterStateOf(r)->kernels = RecordingTables(); };
    return options;
}

// Every test starts with an empty recorder; its Hosts are made with RecordingOptions().
class DriverTest : public ::testing::Test {
protected:
    // A derived fixture that overrides this must call it first, or it sees calls left over from
    // the previous test.
    void SetUp() override {
        Rec().Clear();
        Rec().onTransform = nullptr;
        Rec().recordRows = true;
    }
    // Hooks usually capture a test's local variables by reference, so none may survive the test,
    // even one that ended early.
    void TearDown() override { Rec().onTransform = nullptr; }
};

// Checks the full pitch, including columns to the right of the frame, so a stray write there also
// counts as not black. With zero rows the result is true.
inline bool IsBlack(const YCPixel* image, int pitch, int rows) {
    for (size_t i = 0; i < size_t(pitch) * rows; ++i)
        if (image[i].y != 0 || image[i].cb != 0 || image[i].cr != 0) return false;
    return true;
}

}  // namespace spinetest
