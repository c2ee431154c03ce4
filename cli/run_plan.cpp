#include "run_plan.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "options.h"
#include "scheduler.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace ondrel6cli {

namespace {

// Free memory as the system reports it (MemAvailable; on Windows the physical memory
// available); 0 when unknown.
size_t AvailableMemory() {
#if defined(_WIN32)
    MEMORYSTATUSEX m{};
    m.dwLength = sizeof m;
    if (GlobalMemoryStatusEx(&m)) return static_cast<size_t>(std::min<unsigned long long>(m.ullAvailPhys, SIZE_MAX));
#elif defined(__linux__)
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
        unsigned long long kb = 0;
        if (std::sscanf(line.c_str(), "MemAvailable: %llu kB", &kb) == 1) return static_cast<size_t>(kb) * 1024;
    }
#endif
    return 0;
}

// What a 32-bit process can count on for the run: of its 2 GB of address space, what is
// left after the program, its libraries, stacks and the fragmentation of the rest.
constexpr size_t kAddressSpaceForRun = size_t(1400) << 20;

}  // namespace

RunPlan PlanRun(const StreamFormat& f, bool convertOnly, bool mosquito, int instances, int totalFrames) {
    (void)f;
    RunPlan plan;
    plan.mosquito = mosquito && !convertOnly;
    plan.reach = convertOnly ? 0 : kFilterReach;
    plan.instances = std::max(1, instances);
    if (plan.instances > 1) {
        plan.segmentFrames = kSegmentFrames;
        if (totalFrames >= 0) {
            const int share = (totalFrames + plan.instances - 1) / plan.instances;
            plan.segmentFrames = std::clamp(share, kShortestSegmentFrames, kSegmentFrames);
            const int segments = std::max(1, (totalFrames + plan.segmentFrames - 1) / plan.segmentFrames);
            plan.instances = std::min(plan.instances, segments);
        }
    }
    if (plan.instances == 1) plan.segmentFrames = 0;
    plan.records = RecordsFor(plan.instances, plan.segmentFrames, plan.reach);
    return plan;
}

RunShape ShapeOf(const StreamFormat& f, bool convertOnly, const RunPlan& plan) {
    return RunShape::Of(f, convertOnly, plan.mosquito, plan.instances, plan.records);
}

PoolPlan PlanPool(int instances, int cores) {
    cores = std::max(1, cores);
    PoolPlan p;
    // A thread with nothing to do sleeps at once. Polling for the next stage instead (400 µs
    // for a sole instance until now, 50 µs between instances before that) saved a little of
    // the wake-ups' latency and cost processor time: `--jobs 1` at 1080p, five alternating
    // rounds, 5.12 s and 32.8 s of processor time polling 400 µs, 5.16 s and 26.2 s not.
    p.spinMicroseconds = 0;
    if (instances <= 1) {
        // One instance has the pool to itself, a thread per core: every share of a stage
        // runs at once.
        p.threads = cores;
        return p;
    }
    // Each instance runs its own shares on its own thread, one after another; the pool
    // has the cores the instance threads leave, and takes the shares that would otherwise
    // wait. Few pool threads take part in each stage, about twice the pool's share per
    // instance: a share run on another core costs more processor time than one run on the
    // instance's own (its input comes from other caches, and the waits between the stages
    // grow), and the other pool threads stay free for the other instances, or for an
    // encoder beside the command.
    p.threads = std::max(1, cores - instances);
    p.helpersPerStage = std::max(1, (2 * p.threads + instances - 1) / instances);
    p.yieldWhilePolling = true;
    return p;
}

int DefaultInstances(const StreamFormat& f, bool convertOnly, bool mosquito) {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // The filter's stages wait for each other, so one instance leaves part of the cores
    // idle, and instances beside each other fill them (with the pool of PlanPool on the
    // cores their threads leave). Measured on 15 cores at 1080p, in each of the three
    // ways (file to file, file to a pipe, pipe to pipe): 8 instances were as fast as any
    // more and faster than fewer, at the same processor time per frame.
    int n = std::max(1, (cores + 1) / 2);
    // Each instance holds its own buffers and a segment's frames in flight.
    const RunShape one = ShapeOf(f, convertOnly, PlanRun(f, convertOnly, mosquito, 1, -1));
    const RunShape two = ShapeOf(f, convertOnly, PlanRun(f, convertOnly, mosquito, 2, -1));
    const size_t perInstance = RunMemoryBytes(two) - RunMemoryBytes(one);
    size_t budget = AvailableMemory() / 2;
    if (sizeof(void*) == 4) budget = budget > 0 ? std::min(budget, kAddressSpaceForRun) : kAddressSpaceForRun;
    if (budget > 0) {
        const size_t base = RunMemoryBytes(one);
        const size_t fit = budget > base ? 1 + (budget - base) / std::max<size_t>(perInstance, 1) : 1;
        n = static_cast<int>(std::min<size_t>(static_cast<size_t>(n), fit));
    }
    return std::clamp(n, 1, kMaxJobs);
}

}  // namespace ondrel6cli
