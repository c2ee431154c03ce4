// ProcessFrame with many worker threads, every stage on: run under ThreadSanitizer (this
// executable carries the tsan label). The same frames rendered on one pool thread and on
// several give the same bits: results depend on the logical worker count only.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hostkit.h"
#include "worker_pool.h"

namespace {

YCPixel Pixel(int frame, int x, int y) {
    // A moving gradient with some texture and noise-like variation.
    const int v = (x * 5 + y * 3 + frame * 7) % 3200 + ((x * 131 + y * 71 + frame * 29) % 97) - 48;
    return YCPixel{int16_t(v), int16_t(((x - y) * 3 + frame) % 600 - 300), int16_t(((x + 2 * y) * 2) % 500 - 250)};
}

std::vector<std::vector<YCPixel>> Render(int poolThreads, int workers, int rounding,
                                         const std::vector<int>& order = {0, 1, 2, 3, 6, 7, 5},
                                         int spinMicroseconds = hostkit::HostOptions{}.spinMicroseconds,
                                         bool yieldWhilePolling = false,
                                         std::shared_ptr<hostkit::WorkerPool> pool = nullptr) {
    hostkit::HostOptions options;
    options.pool = std::move(pool);
    options.spinMicroseconds = spinMicroseconds;
    options.yieldWhilePolling = yieldWhilePolling;
    options.poolThreads = poolThreads;
    options.workers = workers;
    options.maxWidth = 352;
    options.maxHeight = 288;
    hostkit::Host host(options);
    const int width = 340, height = 270;
    host.SetCheck(2, 1);
    host.SetCheck(3, 1);
    host.SetTrack(3, rounding);
    host.SetTrack(2, 8);
    host.UpdateSettings();
    host.SetClip(8, width, height, [=](int frame, YCPixel* dst, int pitch) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) dst[size_t(y) * pitch + x] = Pixel(frame, x, y);
        return true;
    });
    std::vector<std::vector<YCPixel>> frames;
    for (int n : order) {
        EXPECT_EQ(host.ProcessFrame(n), 1);
        frames.emplace_back(host.EditImage(), host.EditImage() + size_t(host.Pitch()) * 288);
    }
    return frames;
}

TEST(Threaded, PoolSizeDoesNotChangeTheResult) {
    for (int rounding : {0, 2}) {
        SCOPED_TRACE("rounding " + std::to_string(rounding));
        const auto one = Render(1, 8, rounding);
        const auto many = Render(6, 8, rounding);
        ASSERT_EQ(one.size(), many.size());
        for (size_t i = 0; i < one.size(); ++i) {
            ASSERT_EQ(std::memcmp(one[i].data(), many[i].data(), one[i].size() * sizeof(YCPixel)), 0)
                << "frame #" << i;
        }
    }
}

// The pool threads poll for the next stage for some time (pausing or yielding at each
// look), or not at all, before they sleep: either way every stage runs to its end before
// the next begins.
TEST(Threaded, SpinTimeDoesNotChangeTheResult) {
    const auto reference = Render(1, 8, 1);
    const struct {
        int spin;
        bool yield;
    } cases[] = {{0, false}, {400, false}, {50, true}};
    for (const auto& c : cases) {
        const auto frames = Render(6, 8, 1, {0, 1, 2, 3, 6, 7, 5}, c.spin, c.yield);
        ASSERT_EQ(frames.size(), reference.size());
        for (size_t i = 0; i < frames.size(); ++i)
            ASSERT_EQ(std::memcmp(frames[i].data(), reference[i].data(), frames[i].size() * sizeof(YCPixel)), 0)
                << "spin " << c.spin << " us" << (c.yield ? ", yielding" : "") << ", frame #" << i;
    }
    hostkit::HostOptions bad;
    bad.spinMicroseconds = -1;
    EXPECT_THROW(hostkit::Host{bad}, std::invalid_argument);
}

// A frame rendered straight after opening the clip equals the same frame rendered in the
// middle of playback: what the host kit delivers does not depend on what it delivered
// before (the filter pads rows of cached images in place; a 270-row frame is padded).
TEST(Threaded, ColdStartGivesTheSameFrameAsPlayback) {
    const auto playback = Render(4, 8, 2, {0, 1, 2, 3, 4, 5, 6});
    for (int n : {3, 5, 6}) {
        const auto cold = Render(4, 8, 2, {n});
        ASSERT_EQ(std::memcmp(cold[0].data(), playback[size_t(n)].data(), cold[0].size() * sizeof(YCPixel)), 0)
            << "frame " << n;
    }
}

TEST(Threaded, TwelveHostThreadsOnFourCores) {
    const auto frames = Render(4, 12, 1);
    EXPECT_EQ(frames.size(), 7u);
}

// Several filter instances in one process, on one shared pool: each gives the frames it
// gives alone, with its own settings and its own playback order, whether any number of
// the pool's threads take part in a stage or one only.
TEST(Threaded, InstancesOnASharedPoolGiveTheirOwnFrames) {
    const std::vector<int> forward = {0, 1, 2, 3, 6, 7, 5};
    const std::vector<int> backward = {7, 6, 5, 4, 1, 0, 2};
    const auto aloneA = Render(1, 8, 1, forward);
    const auto aloneB = Render(1, 3, 2, backward);
    for (int helpers : {0, 1}) {
        auto pool = std::make_shared<hostkit::WorkerPool>(3, 50, true, helpers);
        std::vector<std::vector<std::vector<YCPixel>>> got(4);
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&, i] {
                got[i] = i % 2 == 0 ? Render(0, 8, 1, forward, 50, true, pool) : Render(0, 3, 2, backward, 50, true, pool);
            });
        }
        for (std::thread& t : threads) t.join();
        for (int i = 0; i < 4; ++i) {
            const auto& alone = i % 2 == 0 ? aloneA : aloneB;
            ASSERT_EQ(got[i].size(), alone.size());
            for (size_t k = 0; k < alone.size(); ++k) {
                EXPECT_EQ(std::memcmp(got[i][k].data(), alone[k].data(), alone[k].size() * sizeof(YCPixel)), 0)
                    << "helpers per stage " << helpers << ", instance " << i << ", step " << k;
            }
        }
    }
}

}  // namespace
