// Planes to the image: drops the pad rows and columns, undoes the field separation,
// turns luma into integers (add 0.5, truncate toward zero, saturate to 16 bits) and repeats
// each chroma sample for the two pixels it was taken from.
//
// The part argument selects the top (0) or bottom (1) half of the frame, or the even (0)
// or odd (1) field in per-field mode; row j of a part is plane row (R - h) / 2 +
// (h / 2) part + j, or (R / 2) part + (R - h) / 4 + j, which is the column-signal position
// of its image row.
//
// The image is written as 16-bit words, Y, Cb, Cr of a pixel next to each other, rows
// pitch pixels apart.
#include <cstddef>
#include <cstdint>

#include "wavelet/wavelet_kernels.h"
#include "wavelet/write_output_rows_steps.h"

namespace {

// Float to 32-bit integer by truncation as the conversion instruction does it: values
// outside the 32-bit range and NaN give the most negative integer.
inline int32_t TruncateToInt32(float v) {
    if (!(v >= -2147483648.0f && v < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(v);
}

inline int16_t LumaSample(float v) {
    const int32_t i = TruncateToInt32(v + 0.5f);
    return int16_t(i > 32767 ? 32767 : i < -32768 ? -32768 : i);
}

// The first word of output row y.
inline int16_t* OutputRow(const Planes& p, int y) { return p.image + size_t(y) * size_t(p.pitch) * kWordsPerPixel; }

}  // namespace

KERNEL_ENTRY void WriteOutputRowsScalar(const PlaneGeometry* g, const float* lumaPlane, const int16_t* chromaOut1,
                                        const int16_t* chromaOut2, int16_t* image, ptrdiff_t pitch,
                                        uint8_t perField, int32_t part, int32_t firstRow, int32_t endRow) {
    const Planes p = PlanesOf(g, lumaPlane, chromaOut1, chromaOut2, image, pitch, perField);
    for (int j = firstRow / 2; j < endRow / 2; ++j) {
        const RowMap m = MapRow(j, part, p.h, p.R, p.perField);
        const float* lumaRow = p.luma + size_t(m.r) * p.S + p.pl;
        int16_t* out = OutputRow(p, m.y);
        for (int x = 0; x < p.w; ++x) {
            const size_t chroma = size_t(p.pc + x / 2) * p.R + m.r;
            int16_t* pixel = out + size_t(x) * kWordsPerPixel;
            pixel[0] = LumaSample(lumaRow[x]);
            pixel[1] = p.cb[chroma];
            pixel[2] = p.cr[chroma];
        }
    }
}
