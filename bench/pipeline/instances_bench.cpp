// Several filter instances in one process on one shared pool, as the command runs them:
// each instance a thread with its own Host (eight logical workers, frames lent, the
// defaults), all on one WorkerPool of the machine's cores. Arguments: instances, the pool's
// spin time (microseconds), yield while polling (0 or 1), frame height (width 16/9 of it),
// logical workers per instance (8 as the command's default; 1 for the baseline).
// Counters: frames per second of all instances together, and the processor time (user +
// system of the whole process) per frame.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "hostkit.h"
#include "worker_pool.h"

namespace {

constexpr int kDistinctFrames = 8;
constexpr int kFramesPerInstance = 24;

double ProcessorSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Eight noisy frames in the host's layout, shared read-only by every instance.
struct Frames {
    Frames(int width, int height) : pitch((width + 15) & ~15), rows((height + 15) & ~15) {
        uint32_t state = 12345;
        for (int f = 0; f < kDistinctFrames; ++f) {
            auto* image = static_cast<YCPixel*>(
                ::operator new[](size_t(pitch) * rows * sizeof(YCPixel), std::align_val_t(64)));
            std::memset(static_cast<void*>(image), 0, size_t(pitch) * rows * sizeof(YCPixel));
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    state = state * 1664525u + 1013904223u;
                    const int noise = int(state >> 27) - 16;
                    const float base = 1500.0f + 900.0f * std::sin(0.011f * x + 0.007f * y + 0.05f * f);
                    image[size_t(y) * pitch + x] = YCPixel{int16_t(base + noise), int16_t(200 * std::sin(0.02f * x) + noise),
                                                           int16_t(-150 + 0.2f * y - noise)};
                }
            }
            images.push_back(image);
        }
    }
    ~Frames() {
        for (YCPixel* p : images) ::operator delete[](p, std::align_val_t(64));
    }
    int pitch, rows;
    std::vector<YCPixel*> images;
};

void Instances(benchmark::State& state) {
    const int instances = int(state.range(0));
    const int spin = int(state.range(1));
    const bool yield = state.range(2) != 0;
    const int height = int(state.range(3));
    const int width = height * 16 / 9;
    const int workers = int(state.range(4));
    static std::unique_ptr<Frames> frames;
    if (!frames || frames->pitch != ((width + 15) & ~15)) frames = std::make_unique<Frames>(width, height);
    auto pool = std::make_shared<hostkit::WorkerPool>(int(std::thread::hardware_concurrency()), spin, yield);

    std::vector<std::unique_ptr<hostkit::Host>> hosts;
    std::vector<std::vector<YCPixel>> edits(instances);
    for (int i = 0; i < instances; ++i) {
        hostkit::HostOptions options;
        options.pool = pool;
        options.workers = workers;
        options.maxWidth = frames->pitch;
        options.maxHeight = frames->rows;
        options.recordCalls = false;
        options.copySourceToEdit = false;
        hosts.push_back(std::make_unique<hostkit::Host>(options));
        hosts.back()->UpdateSettings();
        hosts.back()->SetLentClip(1 << 20, width, height, [](int f) { return frames->images[f % kDistinctFrames]; });
    }
    int next = 0;
    double cpu = 0, wall = 0;
    long frameCount = 0;
    for (auto _ : state) {
        const double cpu0 = ProcessorSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (int i = 0; i < instances; ++i) {
            threads.emplace_back([&, i] {
                for (int k = 0; k < kFramesPerInstance; ++k) hosts[i]->ProcessFrame(next + k);
            });
        }
        for (std::thread& t : threads) t.join();
        next += kFramesPerInstance;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += ProcessorSeconds() - cpu0;
        frameCount += long(instances) * kFramesPerInstance;
    }
    state.counters["fps"] = double(frameCount) / wall;
    state.counters["cpu_ms_per_frame"] = 1000.0 * cpu / double(frameCount);
}

void Args(benchmark::internal::Benchmark* b) {
    for (int height : {1080}) {
        b->Args({1, 0, 0, height, 1});
        for (int instances : {1, 2, 3, 4, 6, 8})
            for (int spin : {0, 20, 50, 400})
                for (int yield : {0, 1}) b->Args({instances, spin, yield, height, 8});
    }
}

BENCHMARK(Instances)->Apply(Args)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
