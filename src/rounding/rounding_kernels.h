// Dithered requantisation of the finished image onto a grid of 16 (mode 1) or of 16 and
// 32 (mode 2), in bands of 8 rows. One table per kernel level; every signature carries
// plain data only.
//
// Argument order: image, pitch in pixels, width, parameters, the range of rows, scratch.
// The image is interleaved Y, Cb, Cr 16-bit words, three per pixel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kernel_entry.h"
#include "platform/kernel_level.h"

// The type of each entry (platform/kernel_entry.h), in the area's argument order.
//
// Bands of 8 rows in [firstRow, endRow), in place; the CellGroups of columns
// [0, width / 4 * 4) are treated. perField: 1 when per-field processing is on;
// oddFrame: 1 for an odd frame number (mode 2 only). The dither state runs on through
// the bands of one call. scratch: 512 bytes, 16-byte aligned (a kernel may leave it
// alone and keep its samples on its own stack).
using CorrectRoundingMode1Fn = void(int16_t* image, ptrdiff_t pitch, int32_t width, uint8_t perField,
                                    uint8_t oddFrame, int32_t firstRow, int32_t endRow, void* scratch);
using CorrectRoundingMode2Fn = CorrectRoundingMode1Fn;

struct RoundingKernels {
    CorrectRoundingMode1Fn* CorrectRoundingMode1;
    CorrectRoundingMode2Fn* CorrectRoundingMode2;
};

// The kernels of every level (suffix Scalar, Sse3, Avx2, Avx512), all giving the bits
// of the scalar twin. The tests and the benchmarks call them by name as well.
DECLARE_KERNEL_LEVELS(CorrectRoundingMode1);
DECLARE_KERNEL_LEVELS(CorrectRoundingMode2);

// The scalar twins first, then the entries of every level up to `level`.
void FillRoundingKernels(platform::KernelLevel level, RoundingKernels* table);
