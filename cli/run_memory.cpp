#include "run_memory.h"

#include <cstdio>
#include <cstdlib>

#include "filter_instance.h"
#include "abi/host_records.h"
#include "wavelet/plane_geometry.h"

namespace ondrel6cli {

namespace {

int RoundUp16(int v) { return (v + 15) & ~15; }

// The blocks of one instance.
void AddInstance(const RunShape& s, std::vector<size_t>& blocks) {
    // Its window of source frames, and the host's editImage and tempImage: the frame
    // rounded up to 16 in both directions. (Lent frames leave the host's frame cache
    // unused.)
    const size_t image = static_cast<size_t>(RoundUp16(s.width)) * RoundUp16(s.height) * sizeof(YCPixel);
    for (int i = 0; i < InstanceWindowImages(s.convertOnly, s.mosquito); ++i) blocks.push_back(image);
    if (s.convertOnly) return;
    blocks.push_back(image);
    blocks.push_back(image);
    // The filter's five blocks; its per-worker scratch is small and counted as one.
    const PlaneGeometry g = PlaneGeometryForFrame(s.width, s.height);
    const size_t luma = g.lumaBlockFloats * sizeof(float), chroma = g.chromaBlockFloats * sizeof(float),
                 out = g.chromaOutSamples * sizeof(int16_t);
    for (size_t b : {luma, chroma, out, chroma, out}) blocks.push_back(b);
    blocks.push_back(WorkingMemoryBytes(g) - luma - 2 * chroma - 2 * out);
}

size_t Sum(const std::vector<size_t>& blocks) {
    size_t total = 0;
    for (size_t b : blocks) total += b;
    return total;
}

bool CanAllocate(const RunShape& shape) {
    std::vector<void*> held;
    bool ok = true;
    for (size_t b : RunAllocations(shape)) {
        void* p = std::malloc(b == 0 ? 1 : b);
        if (p == nullptr) {
            ok = false;
            break;
        }
        held.push_back(p);
    }
    for (void* p : held) std::free(p);
    return ok;
}

}  // namespace

std::vector<size_t> RunAllocations(const RunShape& shape) {
    std::vector<size_t> blocks;
    // A frame record: the payload and, before it, room for its FRAME line.
    for (int i = 0; i < shape.records; ++i) blocks.push_back(shape.payloadBytes + 64);
    for (int i = 0; i < shape.instances; ++i) AddInstance(shape, blocks);
    return blocks;
}

size_t RunMemoryBytes(const RunShape& shape) { return Sum(RunAllocations(shape)); }

size_t InstanceMemoryBytes(const RunShape& shape) {
    std::vector<size_t> blocks;
    AddInstance(shape, blocks);
    return Sum(blocks);
}

std::string MemoryErrorText(const RunShape& shape) {
    const double mb = static_cast<double>(RunMemoryBytes(shape)) / (1024.0 * 1024.0);
    char text[200];
    if (shape.instances > 1)
        std::snprintf(text, sizeof text,
                      "frame size %dx%d needs about %.0f MB of memory with %d filter instances, which could not be "
                      "allocated",
                      shape.width, shape.height, mb, shape.instances);
    else
        std::snprintf(text, sizeof text, "frame size %dx%d needs about %.0f MB of memory, which could not be allocated",
                      shape.width, shape.height, mb);
    return text;
}

bool RunMemoryFits(const RunShape& shape) { return CanAllocate(shape); }

std::string CheckRunMemory(const RunShape& shape) { return CanAllocate(shape) ? std::string() : MemoryErrorText(shape); }

}  // namespace ondrel6cli
