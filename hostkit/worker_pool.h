// A persistent pool of threads that runs the n logical workers of one stage. Logical
// worker i runs on pool thread i mod P, so every index is called exactly once per stage
// whatever the pool size; Run returns when all of them have returned.
//
// Stages follow each other closely within a frame, so a pool thread that has finished
// waits a short while for the next stage before it goes to sleep, and the caller does the
// same for the end of a stage.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "host/host_records.h"

namespace hostkit {

class WorkerPool {
public:
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void Run(WorkerFunc worker, int32_t count, void* p1, void* p2);
    int Threads() const { return size_; }

private:
    void Loop(int position);

    const int size_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::atomic<uint64_t> generation_{0};
    std::atomic<int> finished_{0};
    std::atomic<bool> stop_{false};
    // The stage being run: written by Run before it publishes a new generation.
    WorkerFunc worker_ = nullptr;
    int32_t count_ = 0;
    void* p1_ = nullptr;
    void* p2_ = nullptr;
};

}  // namespace hostkit
