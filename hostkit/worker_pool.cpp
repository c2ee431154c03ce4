#include "worker_pool.h"

#include <xmmintrin.h>

namespace hostkit {

namespace {
// The control register every pool thread works with: the processor's default (round to
// nearest, all exceptions masked, no flush-to-zero), whatever thread created the pool.
constexpr unsigned kDefaultVectorControl = 0x1F80;
}  // namespace

WorkerPool::WorkerPool(int threads) : size_(threads < 1 ? 1 : threads) {
    threads_.reserve(size_);
    for (int p = 0; p < size_; ++p) threads_.emplace_back([this, p] { Loop(p); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> l(mutex_);
        stop_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void WorkerPool::Run(WorkerFunc worker, int32_t count, void* p1, void* p2) {
    const int pool = Threads();
    {
        std::lock_guard<std::mutex> l(mutex_);
        worker_ = worker;
        count_ = count;
        p1_ = p1;
        p2_ = p2;
        finished_ = 0;
        ++generation_;
    }
    work_.notify_all();
    std::unique_lock<std::mutex> l(mutex_);
    done_.wait(l, [&] { return finished_ == pool; });
}

void WorkerPool::Loop(int position) {
    _mm_setcsr(kDefaultVectorControl);
    const int pool = Threads();
    uint64_t seen = 0;
    for (;;) {
        WorkerFunc worker;
        int32_t count;
        void *p1, *p2;
        {
            std::unique_lock<std::mutex> l(mutex_);
            work_.wait(l, [&] { return stop_ || generation_ != seen; });
            if (stop_) return;
            seen = generation_;
            worker = worker_;
            count = count_;
            p1 = p1_;
            p2 = p2_;
        }
        for (int32_t i = position; i < count; i += pool) worker(i, count, p1, p2);
        bool last;
        {
            std::lock_guard<std::mutex> l(mutex_);
            last = ++finished_ == pool;
        }
        if (last) done_.notify_one();
    }
}

}  // namespace hostkit
