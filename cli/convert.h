// Conversion between Y4M frames (planar, 8 to 12 bits, 4:2:0 / 4:2:2 / 4:4:4) and the
// host's pixel format: every pixel carries Y, Cb and Cr as signed 16-bit values.
//
// The host's own lines for 8-bit video range, going in and coming out:
//   Y = ((y*1197) >> 6) - 299              y = clamp(((Y*219 + KY) >> 12) + 16, 0, 255)
//   C = ((c - 128)*4681 + 164) >> 8        c = clamp((((C + 2048)*7 + KC) >> 7) + 16, 0, 255)
// The host writes KY = 383 and KC = 66. Any KY from 164 to 4040 returns every code the
// going-in line produces, so both constants agree on unfiltered video; they differ only on
// the values the filter computes between the codes, and there 383 truncates (about 0.4 of a
// code off every filtered luma sample, a flat 70 after the rounding correction comes out
// 69). Coming out, luma therefore rounds to the nearest code: KY = 2048.
// At b bits (s = 2^(b-8)) the same lines are evaluated at the code divided by s going in,
//   Y = ((y*1197) >> (b - 2)) - 299        C = ((c - 128*s)*4681 + 164*s) >> b
// and coming out they are the same lines multiplied by s,
//   y = clamp(((Y*219*s + KY) >> 12) + 16*s, 0, 2^b - 1)
//   c = clamp((((C + 2048)*7*s + KC) >> 7) + 16*s, 0, 2^b - 1)
// with, at each depth, the constant nearest to rounding half up (2048, 64) among those that
// return every code unchanged:
//   8 bits: KY 2048, KC 66;  10 bits: KY 2048, KC 64;  12 bits: KY 2672, KC 63.
// (The going-in lines lose a fraction of a step at 10 and 12 bits, where a code step is
// only 4.7 or 1.2 units of Y; the rounding coming out must make up for it.)
//
// Chroma: each chroma sample of a subsampled frame covers a block of pixels (2x1 for
// 4:2:2; 2x2 for 4:2:0, two rows of the same field for interlaced 4:2:0). Going in, the
// sample is given to every pixel of its block; coming out, the block is averaged (in the
// host's units, rounded to nearest) and converted. An unfiltered frame therefore returns
// bit for bit, whatever the chroma siting, which stays as the header gives it.
#pragma once

#include <cstdint>

#include "abi/host_records.h"
#include "y4m.h"

namespace ondrel6cli {

int LumaIn(int code, int depth);
int ChromaIn(int code, int depth);
int LumaOut(int value, int depth);
int ChromaOut(int value, int depth);

// The rounding constants KY and KC of the coming-out lines at 8, 10 and 12 bits.
constexpr int LumaOutRound(int depth) { return depth == 12 ? 2672 : 2048; }
constexpr int ChromaOutRound(int depth) { return depth == 8 ? 66 : depth == 10 ? 64 : 63; }

// Frame payload (as read from the stream) to pixels; dst has f.width x f.height pixels at
// `pitch` pixels a row. Samples above the depth's largest code are read as that code.
// `f` is a format that ParseStreamHeader accepts (its chroma rows cover every image row
// once); others throw std::invalid_argument.
void PayloadToPixels(const StreamFormat& f, const uint8_t* payload, YCPixel* dst, int pitch);
// Pixels back to a payload of f.FrameBytes() bytes.
void PixelsToPayload(const StreamFormat& f, const YCPixel* src, int pitch, uint8_t* payload);

// The conversions' levels: the plain twins, SSE2 code (the SSE3 build's floor) and AVX2
// code, chosen at run time. Every level gives the same bytes and pixels.
enum class ConvertLevel : int32_t { Scalar = 0, Sse3 = 1, Avx2 = 2 };

// "scalar", "sse3", "avx2".
const char* ConvertLevelName(ConvertLevel level);
// The highest level this processor (and its operating system) runs.
ConvertLevel OfferedConvertLevel();
// The level PayloadToPixels and PixelsToPayload use: the offered one, lowered to what
// ONDREL6_CPU names (as --cpu sets it) when that is scalar or sse3.
ConvertLevel ConvertLevelInUse();

// The two conversions at a given level (at most the offered one).
void PayloadToPixelsAt(ConvertLevel level, const StreamFormat& f, const uint8_t* payload, YCPixel* dst, int pitch);
void PixelsToPayloadAt(ConvertLevel level, const StreamFormat& f, const YCPixel* src, int pitch, uint8_t* payload);

// The row kernels every level provides. Samples are `depth` bits, one byte each at 8 bits
// and two little-endian bytes above; `width` is the number of pixels.
//
// One image row going in, from its luma row and its chroma rows: one chroma sample per
// pixel pair (Paired, 4:2:0 and 4:2:2; even width) or per pixel (Full, 4:4:4).
using RowIn = void(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int width, int depth, YCPixel* dst);
// Coming out with chroma per pixel pair: the luma of `rows` (1 or 2) image rows p0 and p1
// into y0 and y1, and one chroma row, each sample the mean of the pair's two or four
// pixels, rounded to nearest. p1 and y1 are not used when rows is 1.
using PairedRowsOut = void(const YCPixel* p0, const YCPixel* p1, int rows, int width, int depth, uint8_t* y0,
                           uint8_t* y1, uint8_t* cb, uint8_t* cr);
// Coming out with chroma per pixel: one image row.
using FullRowOut = void(const YCPixel* p, int width, int depth, uint8_t* y, uint8_t* cb, uint8_t* cr);

RowIn PairedRowInScalar, FullRowInScalar, PairedRowInSse3, FullRowInSse3, PairedRowInAvx2, FullRowInAvx2;
PairedRowsOut PairedRowsOutScalar, PairedRowsOutSse3, PairedRowsOutAvx2;
FullRowOut FullRowOutScalar, FullRowOutSse3, FullRowOutAvx2;

}  // namespace ondrel6cli
