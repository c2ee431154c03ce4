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

#include "driver/module_state.h"
#include "driver/stage_routines.h"
#include "hostkit.h"
#include "platform/cpu.h"

namespace spinetest {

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

struct StageCall {
    Routine routine;
    int32_t first = 0, end = 0;  // the share
    int32_t part = -1;           // output part
    const void* scratch = nullptr;
    const void* p[4] = {};       // further pointer arguments, in order
    int32_t value = 0;           // per-field value (rounding), stride (row analysis, synthesis)
    int32_t rows = 0;            // synthesis
    uint8_t animation = 0;
    MosquitoVariant variant = MosquitoVariant::Standard;
    TransformJob transform{};
    MpegJob mpeg{};
    MosquitoJob mosquito{};
    TemporalJob temporal{};
    OutputJob output{};
    const FrameInfo* frame = nullptr;
    int32_t frameWidth = 0, frameHeight = 0;  // the frame record's size during the call
    uint32_t vectorControl = 0;
};

struct Recorder {
    std::mutex mutex;
    std::vector<StageCall> calls;
    // Runs inside TransformColumns (on a worker thread), e.g. to look at the source image.
    std::function<void(const TransformJob*, const FrameInfo*)> onTransform;
    bool recordRows = true;  // AnalyzeLumaRow is called once per plane row

    void Add(StageCall c) {
        c.vectorControl = platform::ReadVectorControl();
        std::lock_guard<std::mutex> l(mutex);
        calls.push_back(std::move(c));
    }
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
    void Clear() {
        std::lock_guard<std::mutex> l(mutex);
        calls.clear();
    }
};

inline Recorder& Rec() {
    static Recorder r;
    return r;
}

inline StageCall Base(Routine r, int32_t first, int32_t end, const FrameInfo* frame) {
    StageCall c;
    c.routine = r;
    c.first = first;
    c.end = end;
    c.frame = frame;
    if (frame != nullptr) {
        c.frameWidth = frame->width;
        c.frameHeight = frame->height;
    }
    return c;
}

inline StageRoutines RecordingRoutines() {
    StageRoutines r;
    r.MpegNoiseFilter = [](uint32_t first, const MpegJob* job, const FrameInfo* frame, uint32_t end, void* scratch) {
        StageCall c = Base(Routine::Mpeg, int32_t(first), int32_t(end), frame);
        c.mpeg = *job;
        c.scratch = scratch;
        Rec().Add(c);
    };
    r.MosquitoNoiseFilter = [](uint32_t first, const MosquitoJob* job, const FrameInfo* frame, uint32_t end,
                               MosquitoVariant variant) {
        StageCall c = Base(Routine::Mosquito, int32_t(first), int32_t(end), frame);
        c.mosquito = *job;
        c.variant = variant;
        Rec().Add(c);
    };
    r.TransformColumns = [](const TransformJob* job, const FrameInfo* frame, int first, int end, float* scratch) {
        if (Rec().onTransform) Rec().onTransform(job, frame);
        StageCall c = Base(Routine::Transform, first, end, frame);
        c.transform = *job;
        c.scratch = scratch;
        Rec().Add(c);
    };
    r.AnalyzeLumaRow = [](const float* planeRow, int stride, float* ringARow, float* ringBRow, float* x0, float* x1,
                          const float* thresholds, uint8_t animation) {
        if (!Rec().recordRows) return;
        StageCall c = Base(Routine::LumaRow, 0, 0, nullptr);
        c.p[0] = planeRow;
        c.p[1] = ringARow;
        c.p[2] = ringBRow;
        c.p[3] = x1;
        c.scratch = x0;
        c.value = stride;
        c.animation = animation;
        c.transform.thresholds = thresholds;
        Rec().Add(c);
    };
    r.ReconstructLumaRows = [](const TemporalJob* job, int first, int end, float* scratch, const float* thr) {
        StageCall c = Base(Routine::LumaRows, first, end, nullptr);
        c.temporal = *job;
        c.scratch = scratch;
        c.p[0] = thr;
        Rec().Add(c);
    };
    r.ReconstructChromaColumns = [](int16_t* out, const float* low, const float* high, const TemporalJob* job,
                                    int first, int end, float* scratch, const float* thr) {
        StageCall c = Base(Routine::ChromaColumns, first, end, nullptr);
        c.temporal = *job;
        c.scratch = scratch;
        c.p[0] = out;
        c.p[1] = low;
        c.p[2] = high;
        c.p[3] = thr;
        Rec().Add(c);
    };
    r.SynthesizeColumns = [](float* plane, int first, int end, float* gather, float* result, int stride,
                             int rows) {
        StageCall c = Base(Routine::SynthesizeColumns, first, end, nullptr);
        c.p[0] = plane;
        c.p[1] = result;
        c.scratch = gather;
        c.value = stride;
        c.rows = rows;
        Rec().Add(c);
    };
    r.WriteOutputRows = [](const FrameInfo* frame, const OutputJob* job, int part, int first, int end) {
        StageCall c = Base(Routine::Output, first, end, frame);
        c.output = *job;
        c.part = part;
        Rec().Add(c);
    };
    r.CorrectRoundingMode1 = [](int32_t perField, int32_t first, const FrameInfo* frame, int32_t end,
                                void* scratch) {
        StageCall c = Base(Routine::Rounding1, first, end, frame);
        c.value = perField;
        c.scratch = scratch;
        Rec().Add(c);
    };
    r.CorrectRoundingMode2 = [](void* scratch, int32_t first, const FrameInfo* frame, int32_t end,
                                int32_t perField) {
        StageCall c = Base(Routine::Rounding2, first, end, frame);
        c.value = perField;
        c.scratch = scratch;
        Rec().Add(c);
    };
    return r;
}

// A pixel that names its frame, row and column (kept inside 16 bits).
inline YCPixel PatternPixel(int frame, int x, int y) {
    return YCPixel{int16_t((frame * 97 + y * 7 + x) % 30000), int16_t(frame), int16_t(y)};
}

// A loader for a clip of `width` x `height`; frames listed in `missing` cannot be delivered.
inline hostkit::FrameLoader PatternLoader(int width, int height, std::vector<int> missing = {}) {
    return [=](int frame, YCPixel* dst, int pitch) {
        if (std::find(missing.begin(), missing.end(), frame) != missing.end()) return false;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) dst[size_t(y) * pitch + x] = PatternPixel(frame, x, y);
        return true;
    };
}

// Every test starts from a freshly initialised filter (the Host calls InitFilter) with
// recorders in place of the stages, and ends with the shipped stages back.
class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        Stages = RecordingRoutines();
        Rec().Clear();
        Rec().onTransform = nullptr;
        Rec().recordRows = true;
    }
    void TearDown() override {
        Stages = ShippedStageRoutines();
        Rec().onTransform = nullptr;
    }
};

inline bool IsBlack(const YCPixel* image, int pitch, int rows) {
    for (size_t i = 0; i < size_t(pitch) * rows; ++i)
        if (image[i].y != 0 || image[i].cb != 0 || image[i].cr != 0) return false;
    return true;
}

}  // namespace spinetest
