// End-to-end scenarios played through the host kit. The same code runs in the 64-bit Linux
// build (plug-in linked in) and in the 32-bit Windows test host (plug-in loaded from
// ondrel6a.auf); each writes one line per step, with a digest of every output frame, and the
// two lists must be identical.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "abi/host_records.h"

namespace scenarios {

// FNV-1a, 64 bits.
uint64_t Fnv1a64(const void* data, size_t bytes, uint64_t hash = 0xCBF29CE484222325ull);

// Digest of the visible frame: rows 0..height-1, pixels 0..width-1, Y Cb Cr as
// little-endian 16-bit words.
uint64_t FrameDigest(const YCPixel* image, int pitch, int width, int height);

// Source frame `frame` of a seeded synthetic clip: gradients, moving shapes with hard edges,
// thin lines, fine texture and noise, a few samples at the range limits.
void FillSourceFrame(uint32_t seed, int frame, int width, int height, YCPixel* dst, int pitch);

struct Scenario {
    const char* name;
    void (*run)(std::vector<std::string>& lines);
};
const std::vector<Scenario>& All();

// Writes a small 8-bit 4:2:0 Y4M clip (for the command's comparison).
bool WriteY4m(const std::string& path, int width, int height, int frames, bool interlaced);

}  // namespace scenarios
