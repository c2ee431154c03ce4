// One filter instance of a run: a host of its own for the filter (kept for the whole run,
// segment after segment), the few images its window of source frames is converted into,
// and the conversions in and out. Converting only, it converts each frame in and out.
#pragma once

#include <memory>
#include <vector>

#include "options.h"
#include "report.h"
#include "scheduler.h"
#include "y4m.h"

namespace hostkit {
class WorkerPool;
}

namespace ondrel6cli {

struct InstanceSpec {
    StreamFormat format;
    bool convertOnly = false;
    Controls controls;      // field already resolved (0 or 1)
    int threads = 8;        // the filter's logical workers
    int instances = 1;      // of the run (for a pool of its own and the memory message)
    std::shared_ptr<hostkit::WorkerPool> pool;  // the threads that run the workers of every instance (null: its own)
    bool timeStages = false;
};

std::unique_ptr<Instance> MakeFilterInstance(const InstanceSpec& spec);

// The pool of threads that runs the workers of every instance of a run (PlanPool).
std::shared_ptr<hostkit::WorkerPool> MakeWorkerPool(int instances);

// The images a filter instance holds besides the host's and the filter's own: its window
// of source frames (one image converting only).
int InstanceWindowImages(bool convertOnly, bool mosquito);

}  // namespace ondrel6cli
