/*
 * Lists the large blocks a run allocates for a frame size and tests whether they fit in memory
 * together. RunAllocations builds the list, RunMemoryBytes sums it for the error text, and
 * CheckRunMemory tries it with malloc, so the size reported and the blocks tried come from the
 * same list.
 */
#include "memory.h"

#include <cstdio>
#include <cstdlib>

#include "hostkit.h"
#include "abi/host_records.h"
#include "pipeline.h"
#include "wavelet/plane_geometry.h"

namespace ondrel6cli {

namespace {

// Next multiple of 16 for v of zero or more: 1080 gives 1095 & ~15 = 1088, and 1920 stays 1920.
int RoundUp16(int v) { return (v + 15) & ~15; }

}  // namespace

std::vector<size_t> RunAllocations(int width, int height, bool convertOnly) {
    std::vector<size_t> blocks;
    // The frames in flight are as large as the rounded frame.
    const size_t frame = static_cast<size_t>(RoundUp16(width)) * RoundUp16(height) * sizeof(YCPixel);
    for (int i = 0; i < PipelineFrameBuffers(convertOnly); ++i) blocks.push_back(frame);
    if (convertOnly) return blocks;

    // The host's images are as large as the rounded frame; the filter reserves three
    // cache frames.
    hostkit::HostOptions ho;
    ho.maxWidth = RoundUp16(width);
    ho.maxHeight = RoundUp16(height);
    const size_t image = static_cast<size_t>(ho.maxWidth) * ho.maxHeight * sizeof(YCPixel);
    // Splits the host's total into image-sized blocks; a remainder below one image is dropped.
    // Without image > 0, a zero size would loop forever.
    for (size_t b = hostkit::ImageMemoryBytes(ho, 3); b >= image && image > 0; b -= image) blocks.push_back(image);

    // The filter's five blocks; its per-worker scratch is small and counted as one.
    const PlaneGeometry g = PlaneGeometryForFrame(width, height);
    const size_t luma = g.lumaBlockFloats * sizeof(float), chroma = g.chromaBlockFloats * sizeof(float),
                 out = g.chromaOutSamples * sizeof(int16_t);
    for (size_t b : {luma, chroma, out, chroma, out}) blocks.push_back(b);
    // Unsigned subtraction: the total must cover the five blocks above, or the result wraps to a
    // huge size.
    blocks.push_back(WorkingMemoryBytes(g) - luma - 2 * chroma - 2 * out);
    return blocks;
}

size_t RunMemoryBytes(int width, int height, bool convertOnly) {
    size_t total = 0;
    for (size_t b : RunAllocations(width, height, convertOnly)) total += b;
    return total;
}

std::string MemoryErrorText(int width, int height, bool convertOnly) {
    const double mb = static_cast<double>(RunMemoryBytes(width, height, convertOnly)) / (1024.0 * 1024.0);
    char text[160];
    std::snprintf(text, sizeof text, "frame size %dx%d needs about %.0f MB of memory, which could not be allocated",
                  width, height, mb);
    return text;
}

std::string CheckRunMemory(int width, int height, bool convertOnly) {
    std::vector<void*> held;
    bool ok = true;
    for (size_t b : RunAllocations(width, height, convertOnly)) {
        // malloc(0) may return null, which would count as a failure here, so an empty block asks
        // for one byte.
        void* p = std::malloc(b == 0 ? 1 : b);
        if (p == nullptr) {
            ok = false;
            break;
        }
        held.push_back(p);
    }
    for (void* p : held) std::free(p);
    return ok ? std::string() : MemoryErrorText(width, height, convertOnly);
}

}  // namespace ondrel6cli
