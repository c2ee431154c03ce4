// The instance scheduler with model instances in place of the filter: each output frame
// records what its instance was given (the frame count a run over the clip would know at
// that frame, and the input frames around it), so a wrong frame, a wrong count, frames
// out of order or a lost frame show as a difference from what one run over the clip
// gives. Also: tiny record pools (no deadlock), clips that end or break off, and failures
// of an instance, the output or the input.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "filter_instance.h"
#include "output_target.h"
#include "run_plan.h"
#include "scheduler.h"
#include "y4m.h"

using namespace ondrel6cli;

namespace {

constexpr size_t kPayload = 64;

// Input frame t: its number in every byte pair, so that any frame is told from any other.
void FillInput(int t, uint8_t* p) {
    for (size_t i = 0; i < kPayload; i += 2) {
        p[i] = static_cast<uint8_t>(t & 0xFF);
        p[i + 1] = static_cast<uint8_t>((t >> 8) & 0xFF);
    }
}

int InputNumber(const uint8_t* p) { return p[0] | (p[1] << 8); }

// What a model instance writes for output frame n: n, the frame count it was given, then
// the number of each input frame n - reach .. n + reach it could have (-1 where not).
std::vector<int> Expected(int n, int clipFrames, int reach) {
    std::vector<int> v = {n, std::min(n + reach + 1, clipFrames)};
    for (int t = n - reach; t <= n + reach; ++t) v.push_back(t >= 0 && t < clipFrames ? t : -1);
    return v;
}

void Put(const std::vector<int>& v, uint8_t* out) {
    std::memset(out, 0, kPayload);
    for (size_t i = 0; i < v.size(); ++i) {
        const int x = v[i] + 1;
        out[2 * i] = static_cast<uint8_t>(x & 0xFF);
        out[2 * i + 1] = static_cast<uint8_t>((x >> 8) & 0xFF);
    }
}

std::vector<int> Get(const uint8_t* p, size_t count) {
    std::vector<int> v;
    for (size_t i = 0; i < count; ++i) v.push_back((p[2 * i] | (p[2 * i + 1] << 8)) - 1);
    return v;
}

// Random pauses of up to `maxMicros`, seeded per thread.
void Pause(std::mt19937& rng, int maxMicros) {
    if (maxMicros > 0) std::this_thread::sleep_for(std::chrono::microseconds(rng() % maxMicros));
}

class ModelSource : public FrameSource {
public:
    ModelSource(int frames, int brokenAt, int pause) : frames_(frames), brokenAt_(brokenAt), pause_(pause) {}
    int Skip(int count) override {
        if (brokenAt_ >= 0 && brokenAt_ < std::min(count, frames_))
            throw InputError("frame " + std::to_string(brokenAt_) + " is truncated", brokenAt_);
        next_ = std::min(count, frames_);
        return next_;
    }
    bool Read(uint8_t* payload) override {
        Pause(rng_, pause_);
        if (next_ == brokenAt_) throw InputError("frame " + std::to_string(next_) + " is truncated", next_);
        if (next_ >= frames_) return false;
        FillInput(next_++, payload);
        ++reads_;
        return true;
    }
    int reads_ = 0;

private:
    const int frames_, brokenAt_, pause_;
    int next_ = 0;
    std::mt19937 rng_{1};
};

class ModelSink : public FrameSink {
public:
    ModelSink(int reach, int failAt, int pause) : reach_(reach), failAt_(failAt), pause_(pause) {}
    void Write(int frame, const FrameRecord& record) override {
        Pause(rng_, pause_);
        if (frame == failAt_) throw OutputError("the output was closed early", true);
        frames.push_back(frame);
        values.push_back(Get(record.Payload(), 2 + 2 * static_cast<size_t>(reach_) + 1));
    }
    std::vector<int> frames;
    std::vector<std::vector<int>> values;

private:
    const int reach_, failAt_, pause_;
    std::mt19937 rng_{2};
};

std::atomic<int> gLiveInstances{0};

class ModelInstance : public Instance {
public:
    ModelInstance(int reach, int pause, int failSegmentFirst, int seed)
        : reach_(reach), pause_(pause), failAt_(failSegmentFirst), rng_(seed) {
        ++gLiveInstances;
    }
    ~ModelInstance() override { --gLiveInstances; }
    void RunSegment(SegmentFeed& feed) override {
        if (feed.First() == failAt_) throw std::runtime_error("the model failed");
        for (int n = feed.First();; ++n) {
            const int count = feed.Await(n);
            if (count == 0) break;
            std::vector<int> v = {n, count};
            for (int t = n - reach_; t <= n + reach_; ++t) {
                const uint8_t* in = feed.Input(t);
                v.push_back(in ? InputNumber(in) : -1);
            }
            Pause(rng_, pause_);
            uint8_t* out = feed.Output(n);
            Put(v, out);
            feed.Emit(n);
        }
    }

private:
    const int reach_, pause_, failAt_;
    std::mt19937 rng_;
};

struct Case {
    int frames;          // in the clip
    int first = 0, last = -1;
    int instances = 1;
    int segment = 0;
    int records = 0;     // 0: RecordsFor
    int reach = 2;
    int pause = 0;       // microseconds, at most, in every thread's steps
    int brokenAt = -1;   // the input breaks off at this frame
    std::string Name() const {
        return std::to_string(frames) + " frames, " + std::to_string(first) + ":" + std::to_string(last) + ", " +
               std::to_string(instances) + " instances, segments of " + std::to_string(segment) + ", " +
               std::to_string(records) + " records, reach " + std::to_string(reach) +
               (brokenAt >= 0 ? ", broken at " + std::to_string(brokenAt) : "");
    }
};

ScheduleResult RunModel(const Case& c, ModelSink& sink, ModelSource& source, int failSegmentFirst = -1) {
    ScheduleSpec spec;
    spec.payloadBytes = kPayload;
    spec.first = c.first;
    spec.last = c.last;
    spec.reach = c.reach;
    spec.instances = c.instances;
    spec.segmentFrames = c.segment;
    spec.records = c.records;
    return RunSchedule(spec, source, sink, [&](int index, const std::shared_ptr<void>&) {
        return std::make_unique<ModelInstance>(c.reach, c.pause, failSegmentFirst, 100 + index);
    });
}

// Every output frame, in order, with what one run over the clip gives it.
void ExpectOneRun(const Case& c, const ModelSink& sink, const ScheduleResult& r) {
    const int clip = c.brokenAt >= 0 ? std::min(c.brokenAt, c.frames) : c.frames;
    const int last = c.last >= 0 ? std::min(c.last, clip - 1) : clip - 1;
    const int expected = std::max(0, last - c.first + 1);
    ASSERT_EQ(static_cast<int>(sink.frames.size()), expected);
    EXPECT_EQ(r.framesOut, expected);
    for (int i = 0; i < expected; ++i) {
        const int n = c.first + i;
        ASSERT_EQ(sink.frames[static_cast<size_t>(i)], n);
        ASSERT_EQ(sink.values[static_cast<size_t>(i)], Expected(n, clip, c.reach)) << "frame " << n;
    }
}

TEST(Scheduler, EveryFrameAsOneRunOverTheClipGivesIt) {
    std::vector<Case> cases = {
        {1},
        {2},
        {50},
        {50, 7, 40},                      // a range: frames read around it
        {50, 0, 0},
        {50, 49, 49},
        {50, 0, 100},                     // a range past the end
        {50, 60, 70},                     // a range after the end
        {0},
    };
    // Several instances and segment lengths, where the record pool is as small as can be
    // and where it is the default, with the threads taking random pauses.
    for (int instances : {1, 2, 3, 5, 8})
        for (int segment : {5, 8, 13})
            for (int records : {kReservedRecords + 1, 0})
                for (int pause : {0, 200}) {
                    cases.push_back({97, 0, -1, instances, segment, records, 2, pause});
                    cases.push_back({97, 11, 80, instances, segment, records, 2, pause});
                }
    for (int instances : {1, 4}) {
        cases.push_back({60, 0, -1, instances, 8, 0, 0});    // converting only: no neighbours
        cases.push_back({60, 3, 50, instances, 8, 0, 5});    // a longer reach
        cases.push_back({60, 0, -1, instances, 8, 0, 2, 100, 37});  // the input breaks off
        cases.push_back({60, 30, 59, instances, 8, 0, 2, 0, 33});
        cases.push_back({60, 40, 59, instances, 8, 0, 2, 0, 33});   // before the range
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name());
        ModelSource source(c.frames, c.brokenAt, c.pause);
        ModelSink sink(c.reach, -1, c.pause);
        ScheduleResult r = RunModel(c, sink, source);
        EXPECT_FALSE(r.failure) << *r.failure;
        EXPECT_EQ(r.inputError.has_value(), c.brokenAt >= 0 && c.brokenAt < c.frames);
        ExpectOneRun(c, sink, r);
        // The input is read once, and no further than the last frame needed.
        const int clip = c.brokenAt >= 0 ? std::min(c.brokenAt, c.frames) : c.frames;
        const int needed = c.last >= 0 ? std::min(clip, c.last + c.reach + 1) : clip;
        EXPECT_EQ(source.reads_, std::max(0, needed - std::max(0, c.first - c.reach)));
        EXPECT_LE(r.records, c.records > 0 ? c.records : RecordsFor(c.instances, c.segment, c.reach));
    }
}

// A long clip through a small pool of records: the pool, not the clip, bounds the memory,
// and the rings of frame numbers wrap many times over.
TEST(Scheduler, ALongClipThroughASmallPool) {
    for (int instances : {1, 3}) {
        Case c{20000, 0, -1, instances, instances == 1 ? 0 : 9, kReservedRecords + 4, 2};
        SCOPED_TRACE(c.Name());
        ModelSource source(c.frames, -1, 0);
        ModelSink sink(c.reach, -1, 0);
        ScheduleResult r = RunModel(c, sink, source);
        ExpectOneRun(c, sink, r);
        EXPECT_LE(r.records, c.records);
    }
}

// A failure anywhere stops the run: the output (the reader leaves), an instance (its
// segment named), or the first instance of all; every instance is gone afterwards.
TEST(Scheduler, AFailureStopsEveryThread) {
    for (int instances : {1, 4}) {
        for (int pause : {0, 300}) {
            SCOPED_TRACE(std::to_string(instances) + " instances, pauses " + std::to_string(pause));
            const Case c{300, 0, -1, instances, 16, 0, 2, pause};
            {
                ModelSource source(c.frames, -1, c.pause);
                ModelSink sink(c.reach, 70, c.pause);
                ScheduleResult r = RunModel(c, sink, source);
                ASSERT_TRUE(r.failure);
                EXPECT_EQ(*r.failure, "the output was closed early");
                EXPECT_TRUE(r.outputClosed);
                EXPECT_EQ(r.framesOut, 70);
                EXPECT_LT(source.reads_, c.frames) << "the reader went on to the end";
            }
            {
                ModelSource source(c.frames, -1, c.pause);
                ModelSink sink(c.reach, -1, c.pause);
                ScheduleResult r = RunModel(c, sink, source, instances == 1 ? 0 : 64);
                ASSERT_TRUE(r.failure);
                EXPECT_EQ(*r.failure, instances == 1 ? "frames 0 to 15: the model failed"
                                                     : "frames 64 to 79: the model failed");
                EXPECT_FALSE(r.outputClosed);
                EXPECT_LE(r.framesOut, 64);
                for (size_t i = 0; i < sink.frames.size(); ++i) EXPECT_EQ(sink.frames[i], static_cast<int>(i));
            }
            EXPECT_EQ(gLiveInstances.load(), 0);
        }
    }
    // Instances that cannot be made.
    ModelSource source(40, -1, 0);
    ModelSink sink(2, -1, 0);
    ScheduleSpec spec;
    spec.payloadBytes = kPayload;
    spec.instances = 3;
    spec.segmentFrames = 8;
    spec.last = 39;
    ScheduleResult r = RunSchedule(spec, source, sink, [&](int index, const std::shared_ptr<void>&) -> std::unique_ptr<Instance> {
        throw std::runtime_error("no memory for instance " + std::to_string(index));
    });
    ASSERT_TRUE(r.failure);
    EXPECT_NE(r.failure->find(": no memory for instance "), std::string::npos) << *r.failure;
    EXPECT_EQ(r.framesOut, 0);
    EXPECT_EQ(r.failure->rfind("frames ", 0), 0u) << *r.failure;
}

// What the instances share goes before their threads end (a pool of threads may touch a
// thread's own state until it is gone), and no thread of the run is left afterwards.
std::atomic<bool> gSharedGone{false};
std::atomic<int> gEndedTooSoon{0};
struct ThreadEnd {
    ~ThreadEnd() {
        if (!gSharedGone) ++gEndedTooSoon;
    }
};

int Threads() {
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator("/proc/self/task")) (void)e, ++n;
    return n;
}

TEST(Scheduler, ThreadsEndAfterWhatTheInstancesShare) {
    int before = -1;
    // The first run is for the count of threads before a run: a sanitizer may start a
    // thread of its own once the process has several.
    for (bool fail : {false, false, true}) {
        if (before < 0) before = 0;
        else if (before == 0) before = Threads();
        gSharedGone = false;
        struct Shared {
            ~Shared() { gSharedGone = true; }
        };
        ModelSource source(100, -1, 0);
        ModelSink sink(2, fail ? 30 : -1, 0);
        ScheduleSpec spec;
        spec.payloadBytes = kPayload;
        spec.instances = 4;
        spec.segmentFrames = 8;
        spec.shared = std::make_shared<Shared>();
        ScheduleResult r = RunSchedule(std::move(spec), source, sink, [&](int index, const std::shared_ptr<void>& shared) {
            EXPECT_TRUE(shared != nullptr);
            static thread_local ThreadEnd end;
            (void)end;
            return std::make_unique<ModelInstance>(2, 0, -1, index);
        });
        EXPECT_EQ(r.failure.has_value(), fail);
        EXPECT_TRUE(gSharedGone);
        EXPECT_EQ(gEndedTooSoon.load(), 0);
        if (before > 0) {
            EXPECT_EQ(Threads(), before) << "a thread of the run is left";
        }
    }
}

}  // namespace

// The pool beside the instances: one instance has a thread per core and no limit on the
// threads per stage; several share the cores their own threads leave, with enough
// helpers per stage that every pool thread has a stage to help while each instance has
// one.
TEST(RunPlan, ThePoolHasTheCoresTheInstanceThreadsLeave) {
    const struct {
        int instances, cores, threads, helpers;
    } cases[] = {
        {1, 15, 15, 0}, {1, 1, 1, 0}, {8, 15, 7, 2}, {2, 15, 13, 13}, {4, 8, 4, 2},
        {15, 15, 1, 1}, {20, 15, 1, 1}, {3, 4, 1, 1}, {2, 2, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.instances) + " instances on " + std::to_string(c.cores) + " cores");
        const ondrel6cli::PoolPlan p = ondrel6cli::PlanPool(c.instances, c.cores);
        EXPECT_EQ(p.threads, c.threads);
        EXPECT_EQ(p.helpersPerStage, c.helpers);
        EXPECT_EQ(p.spinMicroseconds, 0) << "a thread with nothing to do sleeps at once";
        if (c.instances > 1) {
            EXPECT_GE(p.helpersPerStage * c.instances, p.threads);
        }
    }
}
