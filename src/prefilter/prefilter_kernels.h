// The pre-filters of a source frame: the MPEG noise filter and the mosquito noise filter.
// One table per kernel level; every signature carries plain data only.
//
// Argument order: images (sources, then the destination), pitch in pixels, width and
// height of the frame, parameters, the range of rows, scratch. Images are interleaved
// Y, Cb, Cr 16-bit words, three per pixel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kernel_entry.h"
#include "platform/kernel_level.h"

// The type of each entry (platform/kernel_entry.h), in the area's argument order.
//
// Rows [firstRow, endRow) of source into dest, the first width pixels of each row.
// fieldCount: 2 per field, else 1; animation: nonzero for the animation constants (the
// driver passes 0 or 1). scratch: 400 bytes, 16-byte aligned (a kernel may leave it
// alone and keep its rows on its own stack).
using MpegNoiseFilterFn = void(const int16_t* source, int16_t* dest, ptrdiff_t pitch, int32_t width, int32_t height,
                               int32_t fieldCount, uint8_t animation, int32_t firstRow, int32_t endRow,
                               void* scratch);
// Rows [firstRow, endRow) of current into dest, with the previous and next frame
// (either may be current itself). animation: nonzero for the animation variant.
using MosquitoNoiseFilterFn = void(const int16_t* current, const int16_t* previous, const int16_t* next,
                                   int16_t* dest, ptrdiff_t pitch, int32_t width, int32_t height,
                                   int32_t fieldCount, uint8_t animation, int32_t firstRow, int32_t endRow);

struct PrefilterKernels {
    MpegNoiseFilterFn* MpegNoiseFilter;
    MosquitoNoiseFilterFn* MosquitoNoiseFilter;
};

// The kernels of every level (suffix Scalar, Sse3, Avx2, Avx512), all giving the bits
// of the scalar twin. The tests and the benchmarks call them by name as well.
DECLARE_KERNEL_LEVELS(MpegNoiseFilter);
DECLARE_KERNEL_LEVELS(MosquitoNoiseFilter);

// The scalar twins first, then the entries of every level up to `level`.
void FillPrefilterKernels(platform::KernelLevel level, PrefilterKernels* table);
