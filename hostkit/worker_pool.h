// A persistent pool of threads that runs the n logical workers of a stage, for one caller
// or for several at once (the Hosts of several filter instances sharing the machine's
// cores). Run(worker, n, p1, p2) calls worker(i, n, p1, p2) exactly once for every i from
// 0 to n - 1 and returns when all of them have returned. The logical workers run on the
// pool's threads and on the calling thread, each with the processor's default control
// register (the caller's own is put back afterwards); which thread runs which index is
// left to the moment, since a worker's share depends on its index and the count only.
//
// The caller takes indices of its own stage only, from the first one up; the pool's
// threads take them from the last one down, of any stage, oldest stage first, so that the
// caller runs its shares one after another and the pool takes those that would otherwise
// wait for it. A pool thread stays with the stage it helps while it has indices left.
// With a limit on the helpers per stage, no more than that many pool threads take part in
// one stage: where several callers share a pool, each stage then stays on few threads
// (a share run on another core costs more than one run after the caller's last), and the
// other pool threads remain for the other callers' stages.
//
// A thread that finds nothing to do polls for a while before it sleeps, and a caller that
// has run out of indices polls for the end of its stage before it sleeps: waking a
// sleeping thread takes tens of microseconds (more on a virtual machine), and the shares
// of one stage finish up to a few hundred microseconds apart. How long is the pool's spin
// time; while polling, the threads either pause or give the processor up (yield) to other
// threads that can run, such as an encoder beside the command.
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
    // helpersPerStage: the most pool threads that take part in one stage; 0: any number.
    explicit WorkerPool(int threads, int spinMicroseconds = kDefaultSpinMicroseconds, bool yieldWhilePolling = false,
                        int helpersPerStage = 0);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // May be called from several threads at once.
    void Run(WorkerFunc worker, int32_t count, void* p1, void* p2);
    int Threads() const { return size_; }
    int HelpersPerStage() const { return helpersPerStage_; }

private:
    // One Run call's work; lives on the caller's stack. `next`, `end`, `helpers` and the
    // queue links are guarded by mutex_; the indices [next, end) are not taken yet.
    struct Stage {
        WorkerFunc worker;
        int32_t count;
        void* p1;
        void* p2;
        int32_t next = 0;   // the caller's next index, from the front
        int32_t end = 0;    // one past the pool's next index, from the back
        int32_t helpers = 0;  // pool threads that have taken an index of it
        uint64_t serial = 0;  // tells it from an earlier stage at the same address
        Stage* later = nullptr;
        std::atomic<int32_t> finished{0};
    };

    void Loop();
    // For the caller: the next index of its stage from the front; false when none is left.
    bool TakeLocked(Stage* stage, int32_t& index);
    // For a pool thread: the next index from the back of the stage it helped last (`stage`
    // and `serial`; compared, not read, unless it is still queued), else of the oldest
    // stage that takes another helper; false when there is none. Called with mutex_ held.
    bool HelpLocked(Stage*& stage, uint64_t& serial, int32_t& index);
    bool HelpWantedLocked() const;  // a queued stage takes another helper
    void UnlinkLocked(Stage* stage);  // every index of it is taken
    // Runs one index and counts it; the last one wakes the caller. Neither `stage` nor
    // anything of the caller's is touched after the count: the caller may return at once.
    void RunIndex(Stage* stage, int32_t index);

    // Polls pred for up to the spin time; its last answer.
    template <class Pred>
    bool Spin(Pred pred) const;

    const int size_;
    const int spinMicroseconds_;
    const bool yield_;
    const int helpersPerStage_;  // 0: any number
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
    uint64_t serials_ = 0;           // stages queued so far
    bool stop_ = false;
    alignas(64) std::atomic<int32_t> untaken_{0};  // indices of queued stages not yet taken
    std::vector<std::thread> threads_;
};

}  // namespace hostkit
