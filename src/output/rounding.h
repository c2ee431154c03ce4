// Dithered requantisation of the finished editImage onto a grid of 16 (mode 1) or of
// 16 and 32 (mode 2), in bands of 8 rows [firstRow, endRow). Each has a plain scalar twin.
#pragma once

#include <cstdint>

#include "host/host_records.h"

// perField: the raw value of the per-field checkbox (on only when exactly 1).
// scratch: 512 bytes, 16-byte aligned.
void CorrectRoundingMode1(int32_t perField, int32_t firstRow, const FrameInfo* frame, int32_t endRow,
                          void* scratch);
void CorrectRoundingMode1Scalar(int32_t perField, int32_t firstRow, const FrameInfo* frame, int32_t endRow,
                                void* scratch);

void CorrectRoundingMode2(void* scratch, int32_t firstRow, const FrameInfo* frame, int32_t endRow,
                          int32_t perField);
void CorrectRoundingMode2Scalar(void* scratch, int32_t firstRow, const FrameInfo* frame, int32_t endRow,
                                int32_t perField);
