// 16-byte aligned, zero-filled blocks for the plug-in's working memory.
#pragma once

#include <cstddef>

namespace platform {

// Returns a zero-filled block of `bytes` bytes on a 16-byte boundary, or null.
void* AllocateZeroed(size_t bytes);
void FreeAligned(void* block);

#if defined(__linux__)
// Whether large blocks allocated from now on are marked for huge pages (on by default).
// Where the system must find, or a hypervisor supply, a whole fresh 2 MiB page for each
// fault, as for a process that starts on memory the system has just taken back, the mark
// costs more at the start than it saves later.
void MarkLargeBlocksForHugePages(bool mark);

// While on, freed blocks of a megabyte or more are kept and handed out again (zero-filled
// anew) for requests of the same rounded size, instead of going back to the system: for
// a process that builds and tears down the same buffers many times, where memory fresh
// from the system is slow to touch. Turning it off releases what is kept.
void KeepFreedLargeBlocks(bool keep);
size_t KeptLargeBlockBytes();  // bytes kept now
#endif

// Test seams: while set, every AllocateZeroed fails (returns null); the number of
// AllocateZeroed calls so far.
void SetAllocationFailureForTesting(bool fail);
size_t AllocationCountForTesting();

}  // namespace platform
