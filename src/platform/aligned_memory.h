// 16-byte aligned, zero-filled blocks for the plug-in's working memory.
#pragma once

#include <cstddef>

namespace platform {

// Returns a zero-filled block of `bytes` bytes on a 16-byte boundary, or null.
void* AllocateZeroed(size_t bytes);
void FreeAligned(void* block);

// Test seams: while set, every AllocateZeroed fails (returns null); the number of
// AllocateZeroed calls so far.
void SetAllocationFailureForTesting(bool fail);
size_t AllocationCountForTesting();

}  // namespace platform
