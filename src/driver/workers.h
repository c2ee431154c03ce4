// The eleven workers: each turns its (thread index, thread count) into a share of the
// stage's rows or columns, picks its scratch set and calls the stage routine.
#pragma once

#include <cstdint>

#include "abi/host_records.h"

// A contiguous share [first, end) of a range.
struct Share {
    int32_t first;
    int32_t end;
};

// first = (i * L) div n, end = ((i + 1) * L) div n.
Share EvenShare(int32_t index, int32_t count, int32_t length);
// Logical threads a worker uses out of `count` host threads: at most eight.
int32_t CappedCount(int32_t count);
// ForwardWorker: eight, or the largest power of two not above the count.
int32_t ForwardCount(int32_t count);

extern "C" {
void ONDREL_CDECL MpegWorker(int32_t index, int32_t count, void* mpegJob, void* frameInfo);
void ONDREL_CDECL MosquitoWorker(int32_t index, int32_t count, void* mosquitoJob, void* frameInfo);
void ONDREL_CDECL ForwardWorker(int32_t index, int32_t count, void* transformJob, void* frameInfo);
void ONDREL_CDECL LumaRowWorker(int32_t index, int32_t count, void* transformJob, void* frameInfo);
void ONDREL_CDECL LumaTemporalWorker(int32_t index, int32_t count, void* filter, void* temporalJob);
void ONDREL_CDECL ChromaTemporalWorkerCb(int32_t index, int32_t count, void* filter, void* temporalJob);
void ONDREL_CDECL ChromaTemporalWorkerCr(int32_t index, int32_t count, void* filter, void* temporalJob);
void ONDREL_CDECL ColumnWorker(int32_t index, int32_t count, void* temporalJob, void* frameInfo);
void ONDREL_CDECL OutputWorker(int32_t index, int32_t count, void* outputJob, void* frameInfo);
void ONDREL_CDECL RoundingWorkerMode1(int32_t index, int32_t count, void* filter, void* frameInfo);
void ONDREL_CDECL RoundingWorkerMode2(int32_t index, int32_t count, void* filter, void* frameInfo);
}
