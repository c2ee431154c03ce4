// Runs a clip through the filter: a reader thread that produces source frames, the
// calling thread that drives the host kit over a read-ahead window, and a writer thread
// that consumes output frames. Memory is bounded: a fixed set of frame buffers circulates.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "abi/host_records.h"
#include "options.h"

namespace ondrel6cli {

constexpr int kSoleInstanceSpinMicroseconds = 400;
constexpr int kSharedSpinMicroseconds = 50;

struct PipelineSpec {
    int width = 0, height = 0;
    int first = 0;          // first frame to output
    int last = -1;          // last frame to output, -1: to the end of the clip
    int totalFrames = -1;   // frames that will be output, for progress; -1 when not known
    bool convertOnly = false;
    Controls controls;      // field already resolved (0 or 1)
    int threads = 8;
    int poolThreads = 0;  // the threads that run them; 0: the machine's cores
    // How long the host's worker threads wait for the next stage before they sleep: long
    // for an instance that has the cores to itself (each stage starts on every thread at
    // once), short where several instances share them (a waiting thread would keep a core
    // from another instance's work).
    int spinMicroseconds = kSoleInstanceSpinMicroseconds;
    bool yieldWhilePolling = false;  // and yield the processor while they wait (other instances share it)
    bool progress = false;  // show progress on standard error
    bool timeStages = false;  // fill PipelineResult::stages
    std::atomic<bool>* stopSignal = nullptr;  // raised when the run winds down early
};

// Produces source frame `index` (counted from 0, asked for in order) into dst, width x
// height pixels at `pitch` pixels a row (the pixels right of the frame are left as they
// are). Returns false at the end of the clip; throws InputError.
using FrameSource = std::function<bool(int index, YCPixel* dst, int pitch)>;
// Passes over the first `count` frames of the clip; returns how many there were.
using FrameSkipper = std::function<int(int count)>;
// Consumes output frame `index` (in order; `pitch` pixels a row), on a thread of its own
// while the filter works on the next frames; throws OutputError.
using FrameSink = std::function<void(int index, const YCPixel* frame, int pitch)>;

// Time spent in one part of the work. Reading and writing run on threads of their own,
// beside the filter, so the times of the three overlap.
struct StageTime {
    std::string name;
    long long calls = 0;
    double seconds = 0;
};

struct PipelineResult {
    int framesOut = 0;                      // frames handed to the sink
    int clipFrames = -1;                    // frames of the source, when its end was seen
    double seconds = 0;
    std::optional<std::string> inputError;  // the source failed (frames before it are out)
    std::optional<std::string> outputError; // the sink failed
    bool outputClosed = false;
    std::vector<StageTime> stages;          // with timeStages: reading, each filter stage, writing
};

PipelineResult RunPipeline(const PipelineSpec& spec, FrameSource source, FrameSkipper skip, FrameSink sink);
// Frame buffers of width x height pixels that RunPipeline keeps in circulation.
int PipelineFrameBuffers(bool convertOnly);

}  // namespace ondrel6cli
