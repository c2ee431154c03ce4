// Several filter instances at once. The filter keeps module-wide state, so each instance
// is a process of its own: the command runs itself once per segment of the clip (a fixed
// number of consecutive frames, with the frames just outside the segment read as the
// filter needs them, as --frames does) and writes the segments' frames in order. Segments
// are bit-identical to one run over the clip, so the output is the same as with one
// instance at the same --threads.
#pragma once

#include <atomic>

#include "io.h"
#include "options.h"
#include "y4m.h"

namespace ondrel6cli {

// Output frames per segment: from a pipe kPipeSegmentFrames; from a file, enough for two
// segments per instance, within kMinFileSegmentFrames .. kMaxFileSegmentFrames (each
// segment's process costs a start: buffers, and three frames analysed for its first).
constexpr int kPipeSegmentFrames = 64;
constexpr int kMinFileSegmentFrames = 64;
constexpr int kMaxFileSegmentFrames = 128;
int SegmentFrames(bool fromFile, int total, int jobs);
// Output frames per segment where the worker processes write in place: nothing passes
// through this process, so segments may be long; each instance keeps its buffers from
// one segment to the next, so they may also be short.
constexpr int kMinPlacedSegmentFrames = 16;
// Threads that run an in-place instance's workers (the filter's output depends on the
// number of workers only, not on the threads that run them).
constexpr int kPlacedPoolThreads = 2;
constexpr int kMaxPlacedSegmentFrames = 512;
int PlacedSegmentFrames(int total, int jobs);

// The number of instances for this run: --jobs, or by default from the machine's cores
// and its free memory; 1 where only one makes sense (converting only, a clip of one
// segment, a damaged input file, a worker process itself). `total` is the number of
// frames to output, -1 if not known; `inPlace`: the output takes its frames at their
// places (TakesPlacedWrites).
int JobCount(const Options& o, const StreamFormat& f, int total, bool inPlace);

// The default of --jobs on this machine for frames of this size: `inPlace`, the worker
// processes read a file and write their frames in place; otherwise their frames pass
// through this process in order.
int DefaultJobs(const StreamFormat& f, bool inPlace);

// Runs the clip in segments on `jobs` worker processes, the input from `reader` (after
// its header), and writes the output as RunCommand does. Returns the exit code.
int RunJobs(const Options& o, Y4mReader& reader, const StreamFormat& f, int total, int jobs,
            std::atomic<bool>& stop);

}  // namespace ondrel6cli
