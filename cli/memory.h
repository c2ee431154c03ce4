// The memory a run of the command needs for one frame size, and a check that it can be
// had, made before the output is opened: a size whose buffers cannot be allocated is an
// error that names the size and the memory, never a clip of black frames.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ondrel6cli {

// The large allocations of a run at width x height, in the order the run makes them: the
// frames in flight between the threads, the host's images, the filter's working buffers
// (none of the last two when only converting).
std::vector<size_t> RunAllocations(int width, int height, bool convertOnly);
size_t RunMemoryBytes(int width, int height, bool convertOnly);

// "frame size WxH needs about N MB of memory, which could not be allocated".
std::string MemoryErrorText(int width, int height, bool convertOnly);

// Allocates every block of RunAllocations at once and frees them again. Empty when that
// worked; else MemoryErrorText.
std::string CheckRunMemory(int width, int height, bool convertOnly);

}  // namespace ondrel6cli
