#include "worker_pool.h"

#include <emmintrin.h>

#include <chrono>
#include <thread>

namespace hostkit {

namespace {
// The control register every pool thread works with: the processor's default (round to
// nearest, all exceptions masked, no flush-to-zero), whatever thread created the pool.
constexpr unsigned kDefaultVectorControl = 0x1F80;
}  // namespace

template <class Pred>
bool WorkerPool::Spin(Pred pred) const {
    if (spinMicroseconds_ <= 0) return pred();
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(spinMicroseconds_);
    // A yield takes about as long as a look at the clock, a pause far less.
    const int roundsPerLook = yield_ ? 1 : 64;
    for (int round = 1;; ++round) {
        if (pred()) return true;
        if (yield_)
            std::this_thread::yield();
        else
            _mm_pause();
        if (round % roundsPerLook == 0 && std::chrono::steady_clock::now() >= end) return pred();
    }
}

WorkerPool::WorkerPool(int threads, int spinMicroseconds, bool yieldWhilePolling)
    : size_(threads < 1 ? 1 : threads),
      spinMicroseconds_(spinMicroseconds < 0 ? 0 : spinMicroseconds),
      yield_(yieldWhilePolling),
      slots_(new Slot[size_ < 1 ? 1 : size_]) {
    threads_.reserve(size_);
    for (int p = 0; p < size_; ++p) threads_.emplace_back([this, p] { Loop(p); });
}

WorkerPool::~WorkerPool() {
    stop_.store(true);
    stage_.fetch_add(uint64_t(1) << kPartBits);
    for (int p = 0; p < size_; ++p) {
        { std::lock_guard<std::mutex> l(slots_[p].mutex); }
        slots_[p].wake.notify_one();
    }
    for (std::thread& t : threads_) t.join();
}

void WorkerPool::Wake(int position) {
    Slot& s = slots_[position];
    // The thread sets `asleep` under its mutex before it tests the stage number, and Run
    // has published the stage before it reads `asleep` (both sequentially consistent):
    // either the thread sees the new stage, or this sees it asleep and notifies it.
    if (s.asleep.load()) {
        { std::lock_guard<std::mutex> l(s.mutex); }
        s.wake.notify_one();
    }
}

void WorkerPool::Run(WorkerFunc worker, int32_t count, void* p1, void* p2) {
    const int parts = count < 1 ? 0 : (count < size_ ? int(count) : size_);
    if (parts == 0) return;
    worker_ = worker;
    count_ = count;
    p1_ = p1;
    p2_ = p2;
    finished_.store(0, std::memory_order_relaxed);
    const uint64_t next = ((stage_.load(std::memory_order_relaxed) >> kPartBits) + 1) << kPartBits;
    stage_.store(next | uint64_t(parts));
    for (int p = 0; p < parts; ++p) Wake(p);
    if (Spin([&] { return finished_.load(std::memory_order_acquire) == parts; })) return;
    std::unique_lock<std::mutex> l(doneMutex_);
    done_.wait(l, [&] { return finished_.load(std::memory_order_acquire) == parts; });
}

void WorkerPool::Loop(int position) {
    _mm_setcsr(kDefaultVectorControl);
    Slot& slot = slots_[position];
    uint64_t seen = 0;
    bool tookPart = false;
    for (;;) {
        uint64_t g = stage_.load(std::memory_order_acquire);
        // Poll for the next stage only after taking part in one: a thread the recent
        // stages did not need goes straight to sleep.
        if (tookPart) {
            Spin([&] {
                g = stage_.load(std::memory_order_acquire);
                return g != seen;
            });
        }
        if (g == seen) {
            std::unique_lock<std::mutex> l(slot.mutex);
            slot.asleep.store(true);
            slot.wake.wait(l, [&] { return stage_.load() != seen; });
            slot.asleep.store(false);
            g = stage_.load(std::memory_order_acquire);
        }
        if (stop_.load()) return;
        seen = g;
        const int parts = int(g & ((uint64_t(1) << kPartBits) - 1));
        tookPart = position < parts;
        if (!tookPart) continue;
        const WorkerFunc worker = worker_;
        const int32_t count = count_;
        void* const p1 = p1_;
        void* const p2 = p2_;
        for (int32_t i = position; i < count; i += size_) worker(i, count, p1, p2);
        if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == parts) {
            { std::lock_guard<std::mutex> l(doneMutex_); }
            done_.notify_one();
        }
    }
}

}  // namespace hostkit
