// The frame driver, as the entry points and hosts of our own see it. Each filter record
// has a state of its own, created by Initialize and released by Release; every other call
// names the record whose state it uses. Calls for different records may run on different
// threads at once; calls for one record come from one thread at a time.
#pragma once

#include <cstdint>

#include "abi/host_records.h"
#include "platform/kernel_level.h"

namespace driver {

// Creates the state of `record`, with the kernels of `level`, the processor's vector
// level `cpuLevel` (frames are processed only at kCpuLevelSse3) and buffers for the
// largest size class. A record that has a state already gets a fresh one. When no state
// can be had, the record has none, and ProcessFrame hands back black frames.
void Initialize(const FilterTable* record, int32_t cpuLevel, platform::KernelLevel level);
// Frees the state of `record`; a record without one is left alone.
void Release(const FilterTable* record);

// The derived thresholds from the record's trackbars and checkboxes; empties the ring.
void ApplySettings(const FilterTable* record);
// Forgets every transformed frame of the ring.
void EmptyRing(const FilterTable* record);

// The rounded frame size that the host's images must hold, where they do not: nonzero
// height or width when the rounded height or width exceeds maxHeight or maxWidth.
struct ImageShortfall {
    int32_t height = 0;
    int32_t width = 0;
    bool Any() const { return height != 0 || width != 0; }
};
ImageShortfall HostImageShortfall(const FrameInfo& frame);

// Denoises frame->frame into frame->editImage (a black frame where it cannot). The caller
// reports a shortfall of the host's images first; the frame then comes back black.
void ProcessFrame(FilterTable* record, FrameInfo* frame);

}  // namespace driver

// Frames beyond 1920 x 1088, for hosts of our own. The plug-in never calls this and its
// file does not export it: a host that does not ask gets the black frame for a frame wider
// than 1920 or higher than 1088, as always. A host that asks gets frames up to 4096 x 4096
// after rounding to multiples of 16, in the size classes of PlaneGeometryForFrame; frames
// within 1920 x 1088 keep their classes and their bits. On or off for every later
// ProcessFrame of every record in the process, whatever InitFilter and ExitFilter do.
void EnableLargeFrames(bool on);

// Whether the working buffers of the frame size the record's ProcessFrame last saw were
// obtained (false without a state). When they were not, ProcessFrame hands back black
// frames until the size changes.
bool WorkingBuffersReady(const FilterTable* record);

// What the stage a worker function runs is called ("analysis, columns"), for timings;
// null for a function that is not one of the filter's workers.
const char* StageName(const void* worker);
