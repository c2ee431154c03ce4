// A persistent pool of threads that runs the n logical workers of a stage, for one caller
// or for several at once (the Hosts of several filter instances sharing the machine's
// cores). Run(worker, n, p1, p2) calls worker(i, n, p1, p2) exactly once for every i from
// 0 to n - 1 and returns when all of them have returned. The logical workers run on the
// pool's threads and on the calling thread, each with the processor's default control
// register (the caller's own is put back afterwards); which thread runs which index is
// left to the moment, since a worker's share depends on its index and the count only.
//
// The caller takes indices of its own stage only; the pool's threads take indices of any
// stage, oldest stage first. A thread that finds nothing to do polls for a while before
// it sleeps, and a caller that has run out of indices polls for the end of its stage
// before it sleeps: waking a sleeping thread takes tens of microseconds (more on a
// virtual machine), and the shares of one stage finish up to a few hundred microseconds
// apart. How long is the pool's spin time; while polling, the threads either pause or
// give the processor up (yield) to other threads that can run, such as an encoder beside
// the command.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "abi/host_records.h"

namespace hostkit {

class WorkerPool {
public:
    static constexpr int kDefaultSpinMicroseconds = 50;
    explicit WorkerPool(int threads, int spinMicroseconds = kDefaultSpinMicroseconds, bool yieldWhilePolling = false);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // May be called from several threads at once.
    void Run(WorkerFunc worker, int32_t count, void* p1, void* p2);
    int Threads() const { return size_; }

private:
    // One Run call's work; lives on the caller's stack. `next` and the queue links are
    // guarded by mutex_.
    struct Stage {
        WorkerFunc worker;
        int32_t count;
        void* p1;
        void* p2;
        int32_t next = 0;
        Stage* later = nullptr;
        std::atomic<int32_t> finished{0};
    };

    void Loop();
    // The next index of `stage` (or, with stage null, of the oldest stage that has one);
    // false when there is none. Called with mutex_ held.
    bool TakeLocked(Stage*& stage, int32_t& index);
    // Runs one index and counts it; the last one wakes the caller. Neither `stage` nor
    // anything of the caller's is touched after the count: the caller may return at once.
    void RunIndex(Stage* stage, int32_t index);

    // Polls pred for up to the spin time; its last answer.
    template <class Pred>
    bool Spin(Pred pred) const;

    const int size_;
    const int spinMicroseconds_;
    const bool yield_;
    std::mutex mutex_;
    std::condition_variable work_;   // idle pool threads sleep here
    // Callers whose stage is still running on other threads sleep here (the pool outlives
    // them all).
    std::mutex doneMutex_;
    std::condition_variable done_;
    int doneWaiters_ = 0;            // guarded by doneMutex_
    Stage* oldest_ = nullptr;        // stages with indices left, oldest first
    Stage* newest_ = nullptr;
    int sleepers_ = 0;               // pool threads asleep on work_
    bool stop_ = false;
    alignas(64) std::atomic<int32_t> untaken_{0};  // indices of queued stages not yet taken
    std::vector<std::thread> threads_;
};

}  // namespace hostkit
