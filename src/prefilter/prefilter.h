// The two pre-filters applied to a source frame before the transform.
// Each has a plain scalar twin with the suffix Scalar that gives the same bits.
#pragma once

#include <cstdint>

#include "driver/jobs.h"
#include "host/host_records.h"

// Rows [firstRow, endRow) of job->sourceImage into frame->editImage. scratch: 400 bytes,
// 16-byte aligned.
void MpegNoiseFilter(uint32_t firstRow, const MpegJob* job, const FrameInfo* frame, uint32_t endRow,
                     void* scratch);
void MpegNoiseFilterScalar(uint32_t firstRow, const MpegJob* job, const FrameInfo* frame, uint32_t endRow,
                           void* scratch);

enum class MosquitoVariant { Standard, Animation };

// Rows [firstRow, endRow) of job->current into frame->tempImage.
void MosquitoNoiseFilter(uint32_t firstRow, const MosquitoJob* job, const FrameInfo* frame, uint32_t endRow,
                         MosquitoVariant variant);
void MosquitoNoiseFilterScalar(uint32_t firstRow, const MosquitoJob* job, const FrameInfo* frame,
                               uint32_t endRow, MosquitoVariant variant);
