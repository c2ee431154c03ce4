// The memory a run of the command needs for one frame size and number of filter
// instances, and a check that it can be had, made before the output is opened: a size
// whose buffers cannot be allocated is an error that names the size and the memory, never
// a clip of black frames.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "y4m.h"

namespace ondrel6cli {

struct RunShape {
    int width = 0, height = 0;
    size_t payloadBytes = 0;  // of one frame
    bool convertOnly = false;
    bool mosquito = false;    // the mosquito pre-filter reads more source frames at once
    int instances = 1;
    int records = 0;          // frame records between the threads (input and output payloads)
    static RunShape Of(const StreamFormat& f, bool convertOnly, bool mosquito, int instances, int records) {
        return RunShape{f.width, f.height, f.FrameBytes(), convertOnly, mosquito, instances, records};
    }
};

// The large allocations of a run, in the order the run makes them: the frame records,
// then for each instance its window of source images, the host's images and the filter's
// working buffers (none of the last two when only converting).
std::vector<size_t> RunAllocations(const RunShape& shape);
size_t RunMemoryBytes(const RunShape& shape);
// Those of one instance alone.
size_t InstanceMemoryBytes(const RunShape& shape);

// "frame size WxH needs about N MB of memory, which could not be allocated"; with more
// than one instance, also how many they are.
std::string MemoryErrorText(const RunShape& shape);

// Allocates every block of RunAllocations at once and frees them again: whether that
// worked. CheckRunMemory: empty when it did, else MemoryErrorText.
bool RunMemoryFits(const RunShape& shape);
std::string CheckRunMemory(const RunShape& shape);

}  // namespace ondrel6cli
