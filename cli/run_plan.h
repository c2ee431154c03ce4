// How a run is laid out: how many filter instances, how long their segments are, how many
// frame records pass between the threads.
#pragma once

#include "run_memory.h"
#include "y4m.h"

namespace ondrel6cli {

// Output frames per segment. Each segment starts afresh: the frames around its first one
// are analysed again (about two frames' analysis more than one run over the clip), so
// segments are long enough for that to cost little; and every instance has a segment's
// frames in flight, so they are short enough for the memory. Clips whose length is known
// are cut into shorter segments where that gives every instance one, down to the shortest.
constexpr int kSegmentFrames = 32;
constexpr int kShortestSegmentFrames = 8;

struct RunPlan {
    int instances = 1;
    int segmentFrames = 0;  // 0: one segment, the whole range
    int reach = 0;          // input frames each output frame needs on either side
    int records = 0;        // frame records in all
    bool mosquito = false;  // the mosquito pre-filter is on: each instance holds more source frames
};

// The plan for `instances` instances (fewer where the clip has fewer segments) on a clip
// of `totalFrames` output frames (-1: not known, a pipe).
RunPlan PlanRun(const StreamFormat& f, bool convertOnly, bool mosquito, int instances, int totalFrames);
RunShape ShapeOf(const StreamFormat& f, bool convertOnly, const RunPlan& plan);

// The pool of threads that runs the logical workers of every instance of a run, on a
// machine of `cores` cores.
struct PoolPlan {
    int threads = 1;
    int helpersPerStage = 0;  // 0: any number (worker_pool.h)
    int spinMicroseconds = 0;
    bool yieldWhilePolling = false;
};
PoolPlan PlanPool(int instances, int cores);

// The default number of instances on this machine for frames of this format: from its
// cores, fewer where free memory (the address space, in a 32-bit build) is short.
int DefaultInstances(const StreamFormat& f, bool convertOnly, bool mosquito);

}  // namespace ondrel6cli
