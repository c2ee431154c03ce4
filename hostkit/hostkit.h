// The host kit: plays the video-editing host for the filter, through the real interface
// only (GetFilterTable, the four host-filled slots of the filter record, the entry
// points). Used by the tests, the benchmarks and the ondrel6 command.
//
// Any number of Hosts may exist at once: the filter keeps a state per filter record, and
// each Host has a record of its own. A Host is driven from one thread at a time; Hosts on
// different threads run at once, and may share one pool of threads (HostOptions::pool).
//
// What the filter sees depends only on the clip, the controls and the logical worker
// count, never on the pool size or on the history of the frame cache:
// - RunOnWorkerThreads runs the n logical workers on the pool's threads and on the
//   calling thread, each with the processor's default control register, and returns when
//   all n have returned.
// - FetchCachedFrame delivers the loader's pixels with zeros around them, out to the
//   frame size rounded up to 16. Rows the filter padded in place on an earlier hand-out
//   are restored on the next one, hit or miss alike. The cache keeps at least six frames
//   (three more than the filter reserves), so the images the filter holds during one
//   ring fill are never reused under it.
// Nothing is allocated per frame: the images are allocated once, the call list is
// reserved up front and stops at kMaxRecordedCalls (or is off, recordCalls = false).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "abi/host_records.h"

namespace hostkit {

class WorkerPool;

struct HostOptions {
    int workers = 8;        // logical worker count n that RunOnWorkerThreads presents
    int poolThreads = 0;    // OS threads that run them; 0 = the machine's core count
    // A pool shared with other Hosts (worker_pool.h); null: the Host makes its own of
    // poolThreads threads, with the spin and yield settings below.
    std::shared_ptr<WorkerPool> pool;
    int maxWidth = 1920;    // the host's maximum image size: pitch and rows of every image
    int maxHeight = 1088;
    bool recordCalls = true;  // keep a list of service calls (Calls()); at most kMaxRecordedCalls
    // Runs right after the constructor's InitFilter, with the Host's filter record (tests:
    // to put recorders in place of the kernels the filter has just chosen).
    std::function<void(FilterTable* record)> afterInitFilter;
    bool timeWorkers = false; // add up the time each worker function takes (WorkerTimes())
    // ProcessFrame copies the source frame into editImage before the call, as the host
    // does. Off, editImage keeps what the last call left there: for a caller that reads
    // only rows 0..height-1, pixels 0..width-1, which the filter writes on every path that
    // returns a frame (the output stage, or a black frame) before it reads them.
    bool copySourceToEdit = true;
    // How long a pool thread that has finished its part polls for the next stage before it
    // sleeps, and the caller for the end of a stage (microseconds, 0 or more). Longer
    // starts each stage sooner; shorter leaves the cores to other work sooner.
    int spinMicroseconds = 50;
    // While they poll, the threads give up the processor at each look (a yield) instead of
    // pausing: for a host whose threads share the cores with those of other hosts, which
    // then run in the meantime.
    bool yieldWhilePolling = false;
};

// The time of one worker function over all its RunOnWorkerThreads calls, measured on the
// calling thread from the hand-over to the pool until the last logical worker is done.
struct WorkerTime {
    const void* worker = nullptr;
    long long calls = 0;
    double seconds = 0;
};

// Bytes of the images a Host with these options holds once the filter has reserved
// `reservedFrames` cache frames: editImage, tempImage and the frame cache.
size_t ImageMemoryBytes(const HostOptions& options, int reservedFrames);

// The call list stops growing at this length (ClearCalls() makes room again).
constexpr size_t kMaxRecordedCalls = 1 << 16;

// Fills source frame `frame` into dst (pitch `pitch` pixels; maxHeight rows are writable,
// only the first `height` rows need be filled). Returns false when the frame cannot be
// delivered; the fetch then returns null.
using FrameLoader = std::function<bool(int frame, YCPixel* dst, int pitch)>;
// Lends the image of source frame `frame`, in the host's layout: maxWidth pixels a row,
// maxHeight rows, 16-byte aligned, the frame's pixels with zeros to their right out to
// the width rounded up to 16. The filter pads the rows below the frame in place; the host
// kit clears them again on every hand-out. The lender is asked on every fetch; the image
// must stay valid, and unchanged but for those rows, until the ProcessFrame call that
// asked for it returns (no lent image is kept beyond it). Null: the frame cannot be
// delivered.
using FrameLender = std::function<YCPixel*(int frame)>;

// One host-service call, as the filter made it (for tests).
struct ServiceCall {
    enum Kind { QuerySelection, ReserveFrameCache, FetchCachedFrame, RunOnWorkerThreads, RefreshFilterView,
                QueryFilterEnabled } kind;
    int32_t a = 0, b = 0, c = 0;  // fetch: frame; reserve: width, height, frames; selection: first, last
    bool delivered = false;       // fetch: whether an image was returned
    const void* worker = nullptr; // RunOnWorkerThreads: the worker function
};

class Host {
public:
    // GetFilterTable, host slots, InitFilter. Throws std::invalid_argument for options it
    // cannot honour.
    explicit Host(const HostOptions& options = {});
    ~Host();                                          // ExitFilter unless already called
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    FilterTable* Filter();                 // the record passed to the entry points
    const HostOptions& Options() const;

    // Controls, initially the table's defaults. Changing one does not call UpdateSettings.
    void SetTrack(int index, int value);
    void SetCheck(int index, int value);
    int Track(int index) const;
    int Check(int index) const;

    // Entry points.
    int UpdateSettings();
    int SaveStart();
    int ExitFilter();
    int WindowMessage(uint32_t message, uintptr_t wparam, intptr_t lparam);  // FilterWindowProc

    // The clip: frame count, frame size and where source frames come from. Drops cached
    // frames. The selection becomes the whole clip.
    void SetClip(int frameCount, int width, int height, FrameLoader loader);
    // The same with lent images in place of the frame cache: no copy per frame. Frames
    // are then processed at the clip's size only.
    void SetLentClip(int frameCount, int width, int height, FrameLender lender);
    void SetFrameCount(int frameCount);    // keeps cached frames (a growing stream)
    void SetSelection(int first, int last);
    void SetFilterEnabled(bool enabled);   // what QueryFilterEnabled answers
    void SetWorkers(int workers);          // logical worker count from now on
    void DropCachedFrames();

    // Renders frame n: copies source frame n into editImage (as the host does; not with
    // copySourceToEdit off), calls ProcessFrame and returns its result. The output is
    // EditImage(), Pitch() pixels a row.
    int ProcessFrame(int n);
    // Same with an explicit frame size in the FrameInfo (the loader still supplies pixels).
    int ProcessFrame(int n, int width, int height);
    const YCPixel* EditImage() const;
    // The image handed to the filter as editImage from the next ProcessFrame on: maxWidth x
    // maxHeight pixels, 16-byte aligned, owned by the caller (null: the host kit's own).
    // With copySourceToEdit off, a caller can let the filter write each frame into another
    // image while it reads the last one.
    void SetEditImage(YCPixel* image);
    YCPixel* MutableEditImage();
    const YCPixel* TempImage() const;
    int Pitch() const;

    // What the filter asked of the host since the last ClearCalls().
    const std::vector<ServiceCall>& Calls() const;
    void ClearCalls();
    // Fetches only, in order (frame numbers).
    std::vector<int> FetchedFrames() const;
    // With timeWorkers: each worker function the filter handed over, in the order of its
    // first call, since the Host was made.
    const std::vector<WorkerTime>& WorkerTimes() const;

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace hostkit
