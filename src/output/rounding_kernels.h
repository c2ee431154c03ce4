// Dithered requantisation of the finished image onto a grid of 16 (mode 1) or of 16 and
// 32 (mode 2), in bands of 8 rows. One table per kernel level; every signature carries
// plain data only.
//
// Argument order: image, pitch in pixels, width, parameters, the range of rows, scratch.
// The image is interleaved Y, Cb, Cr 16-bit words, three per pixel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kernel_level.h"

struct RoundingKernels {
    // Bands of 8 rows in [firstRow, endRow), in place. perField: 1 when per-field
    // processing is on; oddFrame: 1 for an odd frame number (mode 2 only). The dither
    // state runs on through the bands of one call. scratch: 512 bytes, 16-byte aligned.
    void (*CorrectRoundingMode1)(int16_t* image, ptrdiff_t pitch, int32_t width, uint8_t perField, uint8_t oddFrame,
                                 int32_t firstRow, int32_t endRow, void* scratch);
    void (*CorrectRoundingMode2)(int16_t* image, ptrdiff_t pitch, int32_t width, uint8_t perField, uint8_t oddFrame,
                                 int32_t firstRow, int32_t endRow, void* scratch);
};

// The scalar twins first, then the entries of every level up to `level`.
void FillRoundingKernels(platform::KernelLevel level, RoundingKernels* table);
