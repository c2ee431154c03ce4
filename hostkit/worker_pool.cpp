#include "worker_pool.h"

#include <emmintrin.h>

#include <chrono>

namespace hostkit {

namespace {
// The control register every logical worker runs with: the processor's default (round to
// nearest, all exceptions masked, no flush-to-zero), whatever the caller uses.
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

WorkerPool::WorkerPool(int threads, int spinMicroseconds, bool yieldWhilePolling, int helpersPerStage)
    : size_(threads < 1 ? 1 : threads),
      spinMicroseconds_(spinMicroseconds < 0 ? 0 : spinMicroseconds),
      yield_(yieldWhilePolling),
      helpersPerStage_(helpersPerStage < 0 ? 0 : helpersPerStage) {
    threads_.reserve(size_);
    for (int p = 0; p < size_; ++p) threads_.emplace_back([this] { Loop(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> l(mutex_);
        stop_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void WorkerPool::UnlinkLocked(Stage* stage) {
    Stage** link = &oldest_;
    Stage* previous = nullptr;
    while (*link != stage) {
        previous = *link;
        link = &(*link)->later;
    }
    *link = stage->later;
    if (newest_ == stage) newest_ = previous;
    stage->later = nullptr;
}

bool WorkerPool::TakeLocked(Stage* stage, int32_t& index) {
    if (stage->next >= stage->end) return false;
    index = stage->next++;
    untaken_.fetch_sub(1, std::memory_order_relaxed);
    if (stage->next == stage->end) UnlinkLocked(stage);
    return true;
}

bool WorkerPool::HelpWantedLocked() const {
    for (const Stage* s = oldest_; s != nullptr; s = s->later)
        if (helpersPerStage_ == 0 || s->helpers < helpersPerStage_) return true;
    return false;
}

bool WorkerPool::HelpLocked(Stage*& stage, uint64_t& serial, int32_t& index) {
    // A queued stage has indices left: the one helped last while it is queued, else the
    // oldest that takes another helper.
    Stage* s = oldest_;
    while (stage != nullptr && s != nullptr && !(s == stage && s->serial == serial)) s = s->later;
    if (stage == nullptr || s == nullptr) {
        s = oldest_;
        while (s != nullptr && helpersPerStage_ > 0 && s->helpers >= helpersPerStage_) s = s->later;
        if (s == nullptr) return false;
        ++s->helpers;
    }
    stage = s;
    serial = s->serial;
    index = --stage->end;
    untaken_.fetch_sub(1, std::memory_order_relaxed);
    if (stage->next == stage->end) UnlinkLocked(stage);
    return true;
}

void WorkerPool::RunIndex(Stage* stage, int32_t index) {
    const int32_t count = stage->count;
    stage->worker(index, count, stage->p1, stage->p2);
    if (stage->finished.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
        // The caller may be asleep: it tests its stage under doneMutex_ before it sleeps.
        std::lock_guard<std::mutex> l(doneMutex_);
        if (doneWaiters_ > 0) done_.notify_all();
    }
}

void WorkerPool::Run(WorkerFunc worker, int32_t count, void* p1, void* p2) {
    if (count < 1) return;
    const unsigned savedControl = _mm_getcsr();
    _mm_setcsr(kDefaultVectorControl);
    struct Restore {
        unsigned control;
        ~Restore() { _mm_setcsr(control); }
    } restore{savedControl};

    if (count == 1) {
        worker(0, 1, p1, p2);
        return;
    }
    Stage stage{worker, count, p1, p2};
    stage.end = count;
    {
        std::lock_guard<std::mutex> l(mutex_);
        stage.serial = ++serials_;
        if (newest_ != nullptr)
            newest_->later = &stage;
        else
            oldest_ = &stage;
        newest_ = &stage;
        untaken_.fetch_add(count, std::memory_order_relaxed);
        // The caller runs indices too: count - 1 helpers at most.
        int wake = sleepers_ < count - 1 ? sleepers_ : count - 1;
        if (helpersPerStage_ > 0 && wake > helpersPerStage_) wake = helpersPerStage_;
        for (int k = 0; k < wake; ++k) work_.notify_one();
    }
    for (;;) {
        int32_t index = 0;
        bool took;
        {
            std::lock_guard<std::mutex> l(mutex_);
            took = TakeLocked(&stage, index);
        }
        if (!took) break;
        RunIndex(&stage, index);
    }
    const auto done = [&] { return stage.finished.load(std::memory_order_acquire) == count; };
    if (Spin(done)) return;
    std::unique_lock<std::mutex> l(doneMutex_);
    ++doneWaiters_;
    done_.wait(l, done);
    --doneWaiters_;
}

void WorkerPool::Loop() {
    _mm_setcsr(kDefaultVectorControl);
    bool worked = false;
    Stage* stage = nullptr;  // the stage it helped last, and its serial
    uint64_t serial = 0;
    for (;;) {
        // After some work, poll a while for more before taking the lock to sleep.
        if (worked) Spin([&] { return untaken_.load(std::memory_order_relaxed) > 0; });
        int32_t index = 0;
        {
            std::unique_lock<std::mutex> l(mutex_);
            if (!HelpLocked(stage, serial, index)) {
                if (stop_) return;
                ++sleepers_;
                work_.wait(l, [&] { return stop_ || HelpWantedLocked(); });
                --sleepers_;
                if (stop_ && oldest_ == nullptr) return;
                stage = nullptr;
                if (!HelpLocked(stage, serial, index)) {
                    worked = false;
                    continue;
                }
            }
        }
        RunIndex(stage, index);
        worked = true;
    }
}

}  // namespace hostkit
