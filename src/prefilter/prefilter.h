// The two pre-filters applied to a source frame before the transform, one function per
// kernel level. Each vector kernel (suffix Sse3, Avx2 for two sample groups to a
// 256-bit vector, or Avx512 for four to a 512-bit vector) has a plain scalar twin (suffix
// Scalar) that gives the same bits; FillPrefilterKernels (prefilter_kernels.h) puts them
// in the table. Images are interleaved Y, Cb, Cr 16-bit words, three per pixel, pitch in
// pixels.
#pragma once

#include <cstddef>
#include <cstdint>

// Rows [firstRow, endRow) of source into dest, the first width pixels of each row.
// fieldCount: 2 per field, else 1. animation: nonzero for the animation constants.
// scratch: 400 bytes, 16-byte aligned.
void MpegNoiseFilterSse3(const int16_t* source, int16_t* dest, ptrdiff_t pitch, int32_t width, int32_t height,
                         int32_t fieldCount, uint8_t animation, int32_t firstRow, int32_t endRow, void* scratch);
// AVX2 form: needs no scratch (its window rows live on its own stack).
void MpegNoiseFilterAvx2(const int16_t* source, int16_t* dest, ptrdiff_t pitch, int32_t width, int32_t height,
                         int32_t fieldCount, uint8_t animation, int32_t firstRow, int32_t endRow, void* scratch);
// AVX-512 form: needs no scratch either.
void MpegNoiseFilterAvx512(const int16_t* source, int16_t* dest, ptrdiff_t pitch, int32_t width, int32_t height,
                           int32_t fieldCount, uint8_t animation, int32_t firstRow, int32_t endRow, void* scratch);
void MpegNoiseFilterScalar(const int16_t* source, int16_t* dest, ptrdiff_t pitch, int32_t width, int32_t height,
                           int32_t fieldCount, uint8_t animation, int32_t firstRow, int32_t endRow, void* scratch);

// Rows [firstRow, endRow) of current into dest, with the previous and next frame (either
// may be current itself). animation: nonzero for the animation variant.
void MosquitoNoiseFilterSse3(const int16_t* current, const int16_t* previous, const int16_t* next, int16_t* dest,
                             ptrdiff_t pitch, int32_t width, int32_t height, int32_t fieldCount, uint8_t animation,
                             int32_t firstRow, int32_t endRow);
void MosquitoNoiseFilterAvx2(const int16_t* current, const int16_t* previous, const int16_t* next, int16_t* dest,
                             ptrdiff_t pitch, int32_t width, int32_t height, int32_t fieldCount, uint8_t animation,
                             int32_t firstRow, int32_t endRow);
void MosquitoNoiseFilterScalar(const int16_t* current, const int16_t* previous, const int16_t* next, int16_t* dest,
                               ptrdiff_t pitch, int32_t width, int32_t height, int32_t fieldCount,
                               uint8_t animation, int32_t firstRow, int32_t endRow);
