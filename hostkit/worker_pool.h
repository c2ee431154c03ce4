// A persistent pool of threads that runs the n logical workers of one stage. Logical
// worker i runs on pool thread i mod P, so every index is called exactly once per stage
// whatever the pool size; Run returns when all of them have returned.
//
// Only the first min(n, P) pool threads take part in a stage; the others are not woken,
// so a pool larger than the stage's worker count costs nothing (idle threads that spin
// would compete for the cores with the working ones).
//
// Stages follow each other closely within a frame, so a pool thread that has finished
// waits a while for the next stage before it goes to sleep, and the caller does the same
// for the end of a stage. How long is the pool's spin time: waking a sleeping thread
// takes tens of microseconds (more on a virtual machine), and the threads of one stage
// finish up to a few hundred microseconds apart, so a longer spin starts the next stage
// sooner on every thread, at the price of cores kept busy while waiting (which matters
// where other work, such as a second filter instance, wants them).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/host_records.h"

namespace hostkit {

class WorkerPool {
public:
    static constexpr int kDefaultSpinMicroseconds = 50;
    explicit WorkerPool(int threads, int spinMicroseconds = kDefaultSpinMicroseconds, bool yieldWhilePolling = false);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void Run(WorkerFunc worker, int32_t count, void* p1, void* p2);
    int Threads() const { return size_; }

private:
    // Where one pool thread sleeps between stages.
    struct alignas(64) Slot {
        std::mutex mutex;
        std::condition_variable wake;
        std::atomic<bool> asleep{false};
    };

    void Loop(int position);
    void Wake(int position);

    // Polls pred for up to the spin time; its last answer.
    template <class Pred>
    bool Spin(Pred pred) const;

    const int size_;
    const int spinMicroseconds_;
    const bool yield_;
    std::unique_ptr<Slot[]> slots_;
    std::vector<std::thread> threads_;
    std::mutex doneMutex_;
    std::condition_variable done_;
    // Stage number in the upper bits, the number of pool threads taking part in the low
    // kPartBits: a thread reads both in one load.
    static constexpr int kPartBits = 16;
    alignas(64) std::atomic<uint64_t> stage_{0};
    alignas(64) std::atomic<int> finished_{0};
    std::atomic<bool> stop_{false};
    // The stage being run: written by Run before it publishes a new stage, read only by
    // the threads taking part in it.
    WorkerFunc worker_ = nullptr;
    int32_t count_ = 0;
    void* p1_ = nullptr;
    void* p2_ = nullptr;
};

}  // namespace hostkit
