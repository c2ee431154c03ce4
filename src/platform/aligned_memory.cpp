#include "platform/aligned_memory.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mm_malloc.h>

#if defined(__linux__)
#include <sys/mman.h>

#include <map>
#include <mutex>
#endif

namespace platform {

namespace {
std::atomic<bool> g_failAllocations{false};
// Filter instances on several threads allocate at once.
std::atomic<size_t> g_allocations{0};

#if defined(__linux__)
// Large blocks come straight from the kernel, on 2 MiB boundaries and (unless a caller
// asks otherwise) marked for huge pages: they arrive zero-filled without a pass of their
// own, and touching them costs one page fault per 2 MiB instead of one per 4 KiB; the
// filter's stages then run a few per cent faster. The blocks are remembered so that
// FreeAligned can tell them from the small ones.
constexpr size_t kLargeBlock = size_t(1) << 20;
constexpr size_t kHugePage = size_t(2) << 20;

struct Mapping {
    size_t bytes;
};
std::mutex g_mapLock;
std::map<void*, Mapping>& Mappings() {
    static std::map<void*, Mapping> mappings;
    return mappings;
}

std::atomic<bool> g_hugePages{true};

// Freed large blocks kept for reuse (by length) while a caller asks for it.
bool g_keepFreed = false;
std::multimap<size_t, void*>& KeptBlocks() {
    static std::multimap<size_t, void*> kept;
    return kept;
}

void* MapZeroed(size_t bytes) {
    const size_t length = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    {
        void* reused = nullptr;
        {
            std::lock_guard<std::mutex> lock(g_mapLock);
            auto it = KeptBlocks().find(length);
            if (it != KeptBlocks().end()) {
                reused = it->second;
                KeptBlocks().erase(it);
            }
        }
        if (reused != nullptr) {
            std::memset(reused, 0, length);
            return reused;
        }
    }
    const size_t reserve = length + kHugePage;
    void* raw = mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t base = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t start = (base + kHugePage - 1) / kHugePage * kHugePage;
    // Give back what lies outside the aligned block.
    if (start > base) munmap(raw, start - base);
    const uintptr_t end = start + length;
    if (base + reserve > end) munmap(reinterpret_cast<void*>(end), base + reserve - end);
    void* block = reinterpret_cast<void*>(start);
    if (g_hugePages) madvise(block, length, MADV_HUGEPAGE);  // a hint: without it the block still works
    try {
        std::lock_guard<std::mutex> lock(g_mapLock);
        Mappings()[block] = Mapping{length};
    } catch (...) {
        munmap(block, length);
        return nullptr;
    }
    return block;
}

bool UnmapIfMapped(void* block) {
    size_t length = 0;
    {
        std::lock_guard<std::mutex> lock(g_mapLock);
        auto it = Mappings().find(block);
        if (it == Mappings().end()) return false;
        length = it->second.bytes;
        if (g_keepFreed) {
            try {
                KeptBlocks().emplace(length, block);
                return true;
            } catch (...) {
            }
        }
        Mappings().erase(it);
    }
    munmap(block, length);
    return true;
}
#endif
}  // namespace

void* AllocateZeroed(size_t bytes) {
    ++g_allocations;
    if (g_failAllocations) return nullptr;
#if defined(__linux__)
    if (bytes >= kLargeBlock) return MapZeroed(bytes);
#endif
    void* block = _mm_malloc(bytes, 16);
    if (block != nullptr) std::memset(block, 0, bytes);
    return block;
}

void FreeAligned(void* block) {
    if (block == nullptr) return;
#if defined(__linux__)
    if (UnmapIfMapped(block)) return;
#endif
    _mm_free(block);
}

#if defined(__linux__)
void MarkLargeBlocksForHugePages(bool mark) {
    g_hugePages.store(mark);
}

void KeepFreedLargeBlocks(bool keep) {
    std::multimap<size_t, void*> release;
    {
        std::lock_guard<std::mutex> lock(g_mapLock);
        g_keepFreed = keep;
        if (keep) return;
        release.swap(KeptBlocks());
        for (const auto& [length, block] : release) Mappings().erase(block);
    }
    for (const auto& [length, block] : release) munmap(block, length);
}

size_t KeptLargeBlockBytes() {
    std::lock_guard<std::mutex> lock(g_mapLock);
    size_t bytes = 0;
    for (const auto& kept : KeptBlocks()) bytes += kept.first;
    return bytes;
}
#endif

void SetAllocationFailureForTesting(bool fail) { g_failAllocations = fail; }

size_t AllocationCountForTesting() { return g_allocations; }

}  // namespace platform
