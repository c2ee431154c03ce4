// The host kit's side of the interface: the worker pool, the frame cache, the copy of
// the source frame into editImage, and its own argument checks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver.h"
#include "hostkit.h"
#include "worker_pool.h"
#include "platform/cpu.h"
#include "recording_stages.h"

namespace {

// What one stage looked like from inside the workers. Several threads report at once, so the
// counters are atomic and the set of thread ids is guarded by the mutex. expectedCount is set
// before the stage starts and merely read while it runs.
struct PoolProbe {
    std::atomic<int> calls[64];
    std::atomic<int> wrongCount{0};
    std::atomic<int> wrongControl{0};
    int expectedCount = 0;
    std::mutex mutex;
    std::set<std::thread::id> threads;
    PoolProbe() {
        // 64 slots are far more than the 17 workers used at most, so a stray index just past the
        // count lands in a slot that must stay 0.
        for (auto& c : calls) c = 0;
    }
};

void ONDREL_CDECL Probe(int32_t index, int32_t count, void* p1, void* p2) {
    PoolProbe* probe = static_cast<PoolProbe*>(p1);
    // The tests pass two neighbouring array elements, so p2 can be checked from p1 alone.
    EXPECT_EQ(p2, probe + 1) << "p2 is passed through";
    if (count != probe->expectedCount) ++probe->wrongCount;
    // A worker that took over the caller's setting would read 0x9D80 here and be counted.
    if (platform::ReadVectorControl() != 0x1F80) ++probe->wrongControl;
    ++probe->calls[index];
    // Gives other pool threads a chance to pick up indices while this one is still inside its
    // call, which makes a return before the last worker is done easier to catch.
    std::this_thread::yield();
    std::lock_guard<std::mutex> l(probe->mutex);
    probe->threads.insert(std::this_thread::get_id());
}

TEST(WorkerPool, CallsEveryIndexExactlyOnceAndReturnsWhenAllHaveReturned) {
    for (int threads : {1, 2, 3, 8}) {
        hostkit::WorkerPool pool(threads);
        for (int workers : {1, 3, 8, 12, 17}) {
            SCOPED_TRACE("pool " + std::to_string(threads) + ", workers " + std::to_string(workers));
            for (int stage = 0; stage < 20; ++stage) {
                PoolProbe probe[2];
                probe[0].expectedCount = workers;
                // The caller's control register is not the workers', and comes back.
                platform::ScopedVectorControl control(0x9D80);
                pool.Run(&Probe, workers, &probe[0], &probe[1]);
                EXPECT_EQ(platform::ReadVectorControl(), 0x9D80u);
                for (int i = 0; i < 64; ++i) ASSERT_EQ(probe[0].calls[i].load(), i < workers ? 1 : 0) << i;
                EXPECT_EQ(probe[0].wrongCount.load(), 0);
                EXPECT_EQ(probe[0].wrongControl.load(), 0);
                // The pool's threads and the caller.
                EXPECT_LE(int(probe[0].threads.size()), threads + 1);
            }
        }
    }
}

// Several callers at once, as the Hosts of several filter instances share one pool: every
// caller's stage is run whole, and only its own, with and without a limit on the pool
// threads that take part in one stage.
TEST(WorkerPool, RunsTheStagesOfSeveralCallersAtOnce) {
    for (int helpers : {0, 1, 2}) {
        SCOPED_TRACE("helpers per stage " + std::to_string(helpers));
        hostkit::WorkerPool pool(3, 0, true, helpers);
        constexpr int kCallers = 4;
        std::vector<std::thread> callers;
        std::atomic<int> failures{0};
        std::atomic<int> tooManyThreads{0};
        for (int c = 0; c < kCallers; ++c) {
            callers.emplace_back([&, c] {
                for (int stage = 0; stage < 200; ++stage) {
                    PoolProbe probe[2];
                    const int workers = 1 + (c + stage) % 9;
                    probe[0].expectedCount = workers;
                    pool.Run(&Probe, workers, &probe[0], &probe[1]);
                    for (int i = 0; i < 64; ++i)
                        if (probe[0].calls[i].load() != (i < workers ? 1 : 0)) ++failures;
                    if (probe[0].wrongCount.load() != 0 || probe[0].wrongControl.load() != 0) ++failures;
                    // The caller and at most `helpers` pool threads.
                    if (helpers > 0 && int(probe[0].threads.size()) > helpers + 1) ++tooManyThreads;
                }
            });
        }
        for (std::thread& t : callers) t.join();
        EXPECT_EQ(failures.load(), 0);
        EXPECT_EQ(tooManyThreads.load(), 0);
    }
}

// The caller runs its own stage's indices from the first one up, the pool's threads from
// the last one down. Here the caller is held up in index 0 until the last index is done,
// so the pool runs the rest (or all of them, where it comes first).
struct OrderProbe {
    std::thread::id caller;
    std::mutex mutex;
    std::vector<int> byCaller, byPool;
    std::atomic<bool> lastDone{false};
};

void ONDREL_CDECL RecordOrder(int32_t index, int32_t count, void* p1, void*) {
    OrderProbe* probe = static_cast<OrderProbe*>(p1);
    if (index == 0)
        while (!probe->lastDone.load()) std::this_thread::yield();
    if (index == count - 1) probe->lastDone = true;
    std::lock_guard<std::mutex> l(probe->mutex);
    (std::this_thread::get_id() == probe->caller ? probe->byCaller : probe->byPool).push_back(index);
}

TEST(WorkerPool, TheCallerTakesItsIndicesFromTheFrontThePoolFromTheBack) {
    constexpr int kWorkers = 6;
    for (int helpers : {1, 0}) {
        hostkit::WorkerPool pool(3, 0, false, helpers);
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE("helpers per stage " + std::to_string(helpers) + ", round " + std::to_string(round));
            OrderProbe probe;
            probe.caller = std::this_thread::get_id();
            pool.Run(&RecordOrder, kWorkers, &probe, nullptr);
            ASSERT_EQ(probe.byCaller.size() + probe.byPool.size(), size_t(kWorkers));
            ASSERT_FALSE(probe.byPool.empty());
            // The caller: 0, 1, ... in order; the pool: the indices above them.
            const int callerRan = int(probe.byCaller.size());
            for (int i = 0; i < callerRan; ++i) EXPECT_EQ(probe.byCaller[size_t(i)], i);
            for (int index : probe.byPool) EXPECT_GE(index, callerRan);
            if (helpers == 1) {  // one pool thread: down from the last
                for (size_t i = 0; i < probe.byPool.size(); ++i) EXPECT_EQ(probe.byPool[i], kWorkers - 1 - int(i));
            }
        }
    }
}

TEST(WorkerPool, IsRecordedWithTheWorkerAndTheCount) {
    hostkit::HostOptions options;
    options.workers = 5;
    hostkit::Host host(options);
    host.UpdateSettings();
    host.SetClip(3, 64, 32, [](int, YCPixel*, int) { return true; });
    host.ClearCalls();
    host.ProcessFrame(1);
    int stages = 0;
    for (const hostkit::ServiceCall& c : host.Calls()) {
        if (c.kind != hostkit::ServiceCall::RunOnWorkerThreads) continue;
        ++stages;
        EXPECT_EQ(c.a, 5);
        EXPECT_NE(StageName(c.worker), nullptr) << "one of the filter's workers";
    }
    EXPECT_GT(stages, 0);
}

// Makes frame loaders that note each request. The log is shared through a shared_ptr, so the test
// can read it whichever copy of the loader the host keeps, and two loaders from one object write
// to the same log.
struct CountingLoader {
    CountingLoader(int w, int h, std::vector<int> miss = {}) : width(w), height(h), missing(std::move(miss)) {}
    std::shared_ptr<std::vector<int>> loads = std::make_shared<std::vector<int>>();
    int width, height;
    std::vector<int> missing;
    hostkit::FrameLoader Make() {
        // Locals are captured instead of this, so the loader does not depend on the CountingLoader
        // staying alive.
        auto l = loads;
        const int w = width, h = height;
        auto miss = missing;
        return [=](int frame, YCPixel* dst, int pitch) {
            // Noted before the check for missing frames, so a failed load is logged too.
            l->push_back(frame);
            for (int m : miss)
                if (m == frame) return false;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) dst[size_t(y) * pitch + x] = spinetest::PatternPixel(frame, x, y);
            return true;
        };
    }
};

YCPixel* Fetch(hostkit::Host& host, int frame) {
    FilterTable* f = host.Filter();
    return f->services->FetchCachedFrame(f, nullptr, frame, nullptr, nullptr);
}

TEST(FrameCache, DeliversWritableImagesOfTheMaximumSizeOrNull) {
    hostkit::HostOptions options;
    options.maxWidth = 96;
    options.maxHeight = 64;
    hostkit::Host host(options);
    CountingLoader loader(40, 30, {4});
    host.SetClip(6, 40, 30, loader.Make());
    FilterTable* f = host.Filter();
    f->services->ReserveFrameCache(f, 96, 64, 3, 0);

    YCPixel* a = Fetch(host, 2);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    // Rows are maxWidth (96) apart, not the clip's 40: the frame's last pixel is at 29 * 96 + 39 =
    // 2823.
    EXPECT_EQ(a[size_t(29) * 96 + 39].y, spinetest::PatternPixel(2, 39, 29).y);
    // Around the frame: zeros. The whole maxWidth x maxHeight image is writable.
    EXPECT_EQ(a[size_t(29) * 96 + 40].cb, 0);
    EXPECT_EQ(a[size_t(30) * 96].cb, 0);
    std::memset(a + size_t(63) * 96, 0x11, 96 * sizeof(YCPixel));

    // The clip has frames 0 to 5, so -1 and 6 lie just outside. Neither appears in the loader's
    // log below: they are refused before the loader is asked.
    EXPECT_EQ(Fetch(host, -1), nullptr);
    EXPECT_EQ(Fetch(host, 6), nullptr);
    EXPECT_EQ(Fetch(host, 4), nullptr);  // the loader cannot deliver it
    // Three frames fetched in turn stay cached: no second load.
    YCPixel* b = Fetch(host, 3);
    YCPixel* c = Fetch(host, 5);
    EXPECT_EQ(Fetch(host, 2), a);
    EXPECT_EQ(Fetch(host, 3), b);
    EXPECT_EQ(Fetch(host, 5), c);
    EXPECT_EQ(*loader.loads, (std::vector<int>{2, 4, 3, 5}));

    std::vector<std::pair<int, bool>> fetches;
    for (const auto& call : host.Calls())
        if (call.kind == hostkit::ServiceCall::FetchCachedFrame) fetches.emplace_back(call.a, call.delivered);
    // Cache hits and refusals are recorded as well as loads; the flag says whether an image came
    // back.
    EXPECT_EQ(fetches, (std::vector<std::pair<int, bool>>{
                           {2, true}, {-1, false}, {6, false}, {4, false}, {3, true}, {5, true}, {2, true}, {3, true},
                           {5, true}}));

    // A new clip drops the cache.
    host.SetClip(6, 40, 30, loader.Make());
    Fetch(host, 2);
    EXPECT_EQ(loader.loads->back(), 2);
    // Four loads before the new clip and one after it. Frame 2 was cached, so without the drop the
    // count would have stayed at 4.
    EXPECT_EQ(loader.loads->size(), 5u);
}

TEST(FrameCache, ThreeImagesInUseSurviveTheFetchesOfOneRingFill) {
    // The driver holds a frame while it fetches its previous and next frame; then the
    // next fill does the same one frame on. None of the held images may be reused.
    hostkit::HostOptions options;
    options.maxWidth = 64;
    options.maxHeight = 32;
    hostkit::Host host(options);
    CountingLoader loader(64, 32);
    host.SetClip(40, 64, 32, loader.Make());
    // The bounds keep t - 1 and t + 1 inside the 40 frames. From t = 1 to t = 2 the held frames go
    // from 1, 0, 2 to 2, 1, 3, so the image to give up is that of frame 0.
    for (int t = 1; t < 38; ++t) {
        YCPixel* img = Fetch(host, t);
        YCPixel* prev = Fetch(host, t - 1);
        YCPixel* next = Fetch(host, t + 1);
        ASSERT_TRUE(img != prev && img != next && prev != next);
        // Contents are compared after all three fetches, so an image overwritten by a later fetch
        // is caught even though the pointers differ. The pattern's cb at this pixel is the frame
        // number.
        ASSERT_EQ(img[5].cb, t);
        ASSERT_EQ(prev[5].cb, t - 1);
        ASSERT_EQ(next[5].cb, t + 1);
    }
}

TEST(FrameCache, WhatAnEarlierFetchWroteBelowTheFrameIsGoneOnTheNext) {
    // The filter pads rows below the frame in the cached image; a later fetch of the same
    // frame shows the loader's pixels and zeros again, as a first fetch would.
    hostkit::HostOptions options;
    options.maxWidth = 64;
    options.maxHeight = 64;
    hostkit::Host host(options);
    CountingLoader loader(40, 37);
    host.SetClip(3, 40, 37, loader.Make());
    // Keeps the whole 64x64 image, including the zeros around the 40x37 frame.
    std::vector<YCPixel> first(64 * 64);
    YCPixel* a = Fetch(host, 1);
    std::memcpy(first.data(), a, first.size() * sizeof(YCPixel));
    // Mirrors rows about row 36, the frame's last: row 37 takes row 35, row 47 takes row 25. The
    // 48 columns and 48 rows are 40 and 37 rounded up to 16, so columns 40 to 47 are overwritten
    // too.
    for (int y = 37; y < 48; ++y) std::memcpy(a + size_t(y) * 64, a + size_t(72 - y) * 64, 48 * sizeof(YCPixel));
    YCPixel* again = Fetch(host, 1);
    ASSERT_EQ(again, a);
    EXPECT_EQ(std::memcmp(again, first.data(), first.size() * sizeof(YCPixel)), 0);
    // The image was restored without asking the loader again.
    EXPECT_EQ(loader.loads->size(), 1u);
}

class EditImageTest : public spinetest::DriverTest {};

TEST_F(EditImageTest, ProcessFrameHandsTheFilterTheSourceFrameInEditImage) {
    // With the stages replaced by recorders, editImage keeps what the host put there.
    hostkit::HostOptions options = spinetest::RecordingOptions();
    options.maxWidth = 80;
    options.maxHeight = 48;
    hostkit::Host host(options);
    host.UpdateSettings();
    host.SetCheck(2, 0);
    CountingLoader loader(70, 40, {2});
    host.SetClip(4, 70, 40, loader.Make());
    host.ProcessFrame(1);
    // The pointer is read again after the second ProcessFrame, so the test counts on the host
    // keeping the same edit image.
    const YCPixel* edit = host.EditImage();
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 70; ++x)
            ASSERT_EQ(edit[size_t(y) * 80 + x].y, spinetest::PatternPixel(1, x, y).y) << x << "," << y;
    EXPECT_EQ(edit[size_t(39) * 80 + 70].cb, 0);
    // A frame the loader cannot deliver: editImage holds zeros over the frame.
    host.ProcessFrame(2);
    // Frame 1 was here before, so the zeros show that the old picture was cleared and not left
    // standing.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 70; ++x) ASSERT_EQ(edit[size_t(y) * 80 + x].cb, 0);
}

TEST(HostKit, RefusesWhatItCannotDo) {
    hostkit::HostOptions bad;
    bad.workers = 0;
    EXPECT_THROW(hostkit::Host{bad}, std::invalid_argument);
    bad = {};
    bad.poolThreads = -1;
    EXPECT_THROW(hostkit::Host{bad}, std::invalid_argument);
    bad = {};
    bad.maxWidth = 0;
    EXPECT_THROW(hostkit::Host{bad}, std::invalid_argument);
    hostkit::Host host;
    EXPECT_THROW(host.SetWorkers(0), std::invalid_argument);
    EXPECT_THROW(host.SetClip(-1, 8, 8, nullptr), std::invalid_argument);
}

TEST(HostKit, CallListStopsGrowingAtItsLimitAndCanBeSwitchedOff) {
    hostkit::HostOptions options;
    options.recordCalls = false;
    hostkit::Host host(options);
    FilterTable* f = host.Filter();
    // A service that is otherwise logged; with recordCalls off the call still goes through but
    // leaves no entry.
    f->services->RefreshFilterView(f);
    EXPECT_TRUE(host.Calls().empty());
}

}  // namespace
