#include "platform/aligned_memory.h"

#include <cstring>
#include <mm_malloc.h>

namespace platform {

namespace {
bool g_failAllocations = false;
size_t g_allocations = 0;
}

void* AllocateZeroed(size_t bytes) {
    ++g_allocations;
    if (g_failAllocations) return nullptr;
    void* block = _mm_malloc(bytes, 16);
    if (block != nullptr) std::memset(block, 0, bytes);
    return block;
}

void FreeAligned(void* block) {
    if (block != nullptr) _mm_free(block);
}

void SetAllocationFailureForTesting(bool fail) { g_failAllocations = fail; }

size_t AllocationCountForTesting() { return g_allocations; }

}  // namespace platform
