// Dithered requantisation of the finished image onto a grid of 16 (mode 1) or of 16 and
// 32 (mode 2), in bands of 8 rows [firstRow, endRow). The AVX2 and SSE3 kernels and their
// plain scalar twins; the filter reaches them through RoundingKernels (rounding_kernels.h).
//
// image: interleaved Y, Cb, Cr words, three per pixel, rows of `pitch` pixels; the
// CellGroups of columns [0, width / 4 * 4) are treated in place. perField: 1 when
// per-field processing is on; oddFrame: 1 for an odd frame number (mode 1 ignores it).
// scratch: 512 bytes, 16-byte aligned (the AVX2 kernels keep their samples on the stack
// and leave it alone).
#pragma once

#include <cstddef>
#include <cstdint>

void CorrectRoundingMode1Avx2(int16_t* image, ptrdiff_t pitch, int32_t width, uint8_t perField, uint8_t oddFrame,
                              int32_t firstRow, int32_t endRow, void* scratch);
void CorrectRoundingMode1Sse3(int16_t* image, ptrdiff_t pitch, int32_t width, uint8_t perField, uint8_t oddFrame,
                              int32_t firstRow, int32_t endRow, void* scratch);
void CorrectRoundingMode1Scalar(int16_t* image, ptrdiff_t pitch, int32_t width, uint8_t perField, uint8_t oddFrame,
                                int32_t firstRow, int32_t endRow, void* scratch);

void CorrectRoundingMode2Avx2(int16_t* image, ptrdiff_t pitch, int32_t width, uint8_t perField, uint8_t oddFrame,
                              int32_t firstRow, int32_t endRow, void* scratch);
void CorrectRoundingMode2Sse3(int16_t* image, ptrdiff_t pitch, int32_t width, uint8_t perField, uint8_t oddFrame,
                              int32_t firstRow, int32_t endRow, void* scratch);
void CorrectRoundingMode2Scalar(int16_t* image, ptrdiff_t pitch, int32_t width, uint8_t perField, uint8_t oddFrame,
                                int32_t firstRow, int32_t endRow, void* scratch);
