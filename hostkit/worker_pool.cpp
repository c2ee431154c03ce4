#include "worker_pool.h"

#include <emmintrin.h>

namespace hostkit {

namespace {
// The control register every pool thread works with: the processor's default (round to
// nearest, all exceptions masked, no flush-to-zero), whatever thread created the pool.
constexpr unsigned kDefaultVectorControl = 0x1F80;
// How long a thread polls before it blocks: a few tens of microseconds.
constexpr int kSpinRounds = 2000;
}  // namespace

WorkerPool::WorkerPool(int threads) : size_(threads < 1 ? 1 : threads) {
    threads_.reserve(size_);
    for (int p = 0; p < size_; ++p) threads_.emplace_back([this, p] { Loop(p); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> l(mutex_);
        stop_.store(true);
        generation_.fetch_add(1);
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void WorkerPool::Run(WorkerFunc worker, int32_t count, void* p1, void* p2) {
    worker_ = worker;
    count_ = count;
    p1_ = p1;
    p2_ = p2;
    finished_.store(0, std::memory_order_relaxed);
    {
        // Publishing under the mutex: a thread about to sleep sees either the new
        // generation or the notification.
        std::lock_guard<std::mutex> l(mutex_);
        generation_.fetch_add(1, std::memory_order_release);
    }
    work_.notify_all();
    for (int s = 0; s < kSpinRounds; ++s) {
        if (finished_.load(std::memory_order_acquire) == size_) return;
        _mm_pause();
    }
    std::unique_lock<std::mutex> l(mutex_);
    done_.wait(l, [&] { return finished_.load(std::memory_order_acquire) == size_; });
}

void WorkerPool::Loop(int position) {
    _mm_setcsr(kDefaultVectorControl);
    uint64_t seen = 0;
    for (;;) {
        uint64_t g = generation_.load(std::memory_order_acquire);
        for (int s = 0; s < kSpinRounds && g == seen; ++s) {
            _mm_pause();
            g = generation_.load(std::memory_order_acquire);
        }
        if (g == seen) {
            std::unique_lock<std::mutex> l(mutex_);
            work_.wait(l, [&] { return generation_.load(std::memory_order_acquire) != seen; });
            g = generation_.load(std::memory_order_acquire);
        }
        if (stop_.load()) return;
        seen = g;
        const WorkerFunc worker = worker_;
        const int32_t count = count_;
        void* const p1 = p1_;
        void* const p2 = p2_;
        for (int32_t i = position; i < count; i += size_) worker(i, count, p1, p2);
        if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == size_) {
            { std::lock_guard<std::mutex> l(mutex_); }
            done_.notify_one();
        }
    }
}

}  // namespace hostkit
