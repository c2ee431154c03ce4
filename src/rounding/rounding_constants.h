// Constants shared by the rounding correction of every level and its scalar twins: the
// lane layout of a CellGroup, the dither generator's feedback words and its starting
// states. Internal linkage (anonymous namespace): the AVX2 file includes this too, and
// none of its copies may be a symbol the linker could pick for a lower level.
#pragma once

#include <cstdint>

namespace rounding {
namespace {

// Eight 16-bit lanes per CellGroup: Y, Cb, Cr of the first half-block in lanes 0..2, of
// the second in lanes 4..6; lanes 3 and 7 hold no channel but still run the generator.
constexpr int kLanes = 8;
constexpr int kSamples = 16;  // samples of one half-block: 4 rows by 4 columns

// Feedback words of the generator, by lane.
constexpr uint16_t kFeedback[kLanes] = {0x9491, 0xA291, 0x9251, 0x9489, 0x5149, 0x2A29, 0x4529, 0x28A9};

// Generator state at the start of every call.
constexpr uint16_t kSeedMode1[kLanes] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x8888};
constexpr uint16_t kSeedMode2[kLanes] = {0x0101, 0xCE33, 0x7436, 0x0000, 0xFF16, 0x7537, 0x3125, 0x0000};

// A channel is flat when its activity stays below this.
constexpr int32_t kFlatLimit = 128;

// Mode 2: a flat channel counts as bright above these absolute means (strictly), or when
// the absolute means of its half-block's three channels add up to more than kBrightSum.
constexpr int32_t kBrightLuma = 768;
constexpr int32_t kBrightChroma = 256;
constexpr int32_t kBrightSum = 1280;

// Row of the band that holds row r (0..3) of half-block h (0 or 1). Per field, each
// half-block is one field: half-block 0 the even rows, half-block 1 the odd rows.
constexpr int32_t HalfBlockRow(bool perField, int h, int r) { return perField ? 2 * r + h : 4 * h + r; }

}  // namespace
}  // namespace rounding
