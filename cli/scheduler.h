// Runs a clip through several filter instances in one process. One reader thread reads
// the input once, front to back, into a bounded store of frame payloads; N instance
// threads each take the next segment of consecutive output frames and run it as a run of
// its own over the input frames it needs (the frames just outside the segment as well,
// exactly as --frames reads them); one writer thread writes the output frames in order.
//
// Memory is bounded: every payload, input or output, is one of a fixed number of frame
// records, taken when needed and given back when done with. The earliest segment that is
// not finished can always get its input and its output records: the last few records are
// kept for it (and for the reader while it reads the frames that segment needs), so no
// later segment can take them all while it waits to be written.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "report.h"
#include "y4m_writer.h"

namespace ondrel6cli {

// Input frames an output frame may need on either side: the filter reads the previous
// and the next frame, and its mosquito pre-filter their neighbours too.
constexpr int kFilterReach = 2;

// Records kept for the earliest unfinished segment: more than it and the reader can hold
// at once (its window of input frames, the next segment's frames that overlap it, and
// its output frame in the making).
constexpr int kReservedRecords = 16;

struct ScheduleSpec {
    size_t payloadBytes = 0;
    int first = 0;          // first output frame
    int last = -1;          // last output frame; -1: to the end of the clip
    int reach = kFilterReach;  // input frames each output frame needs on either side
    int instances = 1;
    int segmentFrames = 0;  // output frames per segment (at least 2 * reach + 1); 0: one segment for the whole range
    int records = 0;        // frame records in all, input and output; 0: RecordsFor()
    int totalFrames = -1;   // output frames, when known (for progress)
    bool progress = false;  // show progress on standard error
    bool timeStages = false;
    // Raised when the run stops early (a failure), for a reader that polls it while it
    // waits on a pipe.
    std::atomic<bool>* stopSignal = nullptr;
    // What the instances share (the pool of threads that runs their workers), handed to
    // each as it is made. The schedule lets it go once every instance is done and gone,
    // and the instance threads end only after that: a thread that has run work on a pool
    // outlives the pool's last touch of it. The caller keeps no other hold on it.
    std::shared_ptr<void> shared;
};

// The frame records a run of these instances and segment length keeps at most: enough
// for every instance to have its segment's frames in flight, and the reserve.
int RecordsFor(int instances, int segmentFrames, int reach);

// The input, read in order on the reader thread.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Passes over the first `count` frames; returns how many there were.
    virtual int Skip(int count) = 0;
    // The next frame's payload; false at the end of the clip. Throws InputError where the
    // input breaks off (the clip then ends before that frame).
    virtual bool Read(uint8_t* payload) = 0;
};

// The output, written in order on the writer thread. Throws OutputError.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void Write(int frame, const FrameRecord& record) = 0;
};

// What an instance sees of the segment it runs.
class SegmentFeed {
public:
    virtual ~SegmentFeed() = default;
    virtual int First() const = 0;  // the segment's first output frame
    // Waits until the input frames that output frame n may need are in (n + reach), or
    // the clip ends before them. Returns the number of frames a run over the clip knows
    // of at that point: min(n + reach + 1, the clip's length); 0 when n is past the
    // segment's last frame or the end of the clip.
    virtual int Await(int n) = 0;
    // The payload of input frame t, from the segment's first frame - reach up to
    // n + reach of the last Await(n), within the clip; null for any other.
    virtual const uint8_t* Input(int t) = 0;
    // A payload for output frame n (the one of the last Await), then handing it to the
    // writer.
    virtual uint8_t* Output(int n) = 0;
    virtual void Emit(int n) = 0;
};

// One instance: made on its own thread when it takes its first segment, and kept for the
// whole run, segment after segment. Throws for a failure (the run then stops).
class Instance {
public:
    virtual ~Instance() = default;
    virtual void RunSegment(SegmentFeed& feed) = 0;
    // Adds its time per stage (with timeStages) to `stages`, by name.
    virtual void AddStageTimes(std::vector<StageTime>& stages) const { (void)stages; }
};
using InstanceFactory = std::function<std::unique_ptr<Instance>(int index, const std::shared_ptr<void>& shared)>;

struct ScheduleResult {
    int framesOut = 0;                       // frames handed to the sink
    int clipFrames = -1;                     // frames of the clip, when its end was seen
    std::optional<std::string> inputError;   // the input broke off (the clip ends there)
    std::optional<std::string> failure;      // the run failed: one line
    bool outputClosed = false;               // the failure: the output went away
    double seconds = 0;
    double readingSeconds = 0, writingSeconds = 0;  // with timeStages
    long long framesRead = 0;
    int segments = 0;                        // segments started
    int records = 0;                         // frame records made
    std::vector<StageTime> stages;           // the instances' times per stage, added up
};

// Takes the schedule by value, with its hold on what the instances share.
ScheduleResult RunSchedule(ScheduleSpec spec, FrameSource& source, FrameSink& sink,
                           const InstanceFactory& makeInstance);

}  // namespace ondrel6cli
