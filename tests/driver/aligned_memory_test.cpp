// The working-memory blocks: zero-filled and 16-byte aligned at every size, small blocks
// from the heap and large ones from their own mappings, and a block handed back and
// asked for again is zero-filled again even where it was written.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/aligned_memory.h"

namespace {

bool AllZero(const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

TEST(AlignedMemory, BlocksOfEverySizeAreZeroFilledAndAligned) {
    // Around the size where blocks stop coming from the heap, and a frame-sized one.
    const size_t sizes[] = {1, 16, 4096, (size_t(1) << 20) - 16, size_t(1) << 20, (size_t(1) << 20) + 4,
                            (size_t(2) << 20) + 1, size_t(40) << 20};
    for (int round = 0; round < 2; ++round) {
        std::vector<unsigned char*> blocks;
        for (size_t n : sizes) {
            auto* p = static_cast<unsigned char*>(platform::AllocateZeroed(n));
            ASSERT_NE(p, nullptr) << n << " bytes";
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << n << " bytes";
            EXPECT_TRUE(AllZero(p, n)) << n << " bytes, round " << round;
            std::memset(p, 0xA5, n);  // the next round must not see this
            blocks.push_back(p);
        }
        for (unsigned char* p : blocks) platform::FreeAligned(p);
    }
    platform::FreeAligned(nullptr);
}

#if defined(__linux__)
// Kept for reuse, a large block comes back for a request of the same rounded size,
// zero-filled anew; other sizes get blocks of their own; turning the keeping off gives
// back what is kept.
TEST(AlignedMemory, KeptLargeBlocksComeBackZeroFilled) {
    const size_t n = (size_t(3) << 20) + 100;
    platform::KeepFreedLargeBlocks(true);
    auto* a = static_cast<unsigned char*>(platform::AllocateZeroed(n));
    ASSERT_NE(a, nullptr);
    std::memset(a, 0x5A, n);
    platform::FreeAligned(a);
    EXPECT_GE(platform::KeptLargeBlockBytes(), n);
    auto* other = static_cast<unsigned char*>(platform::AllocateZeroed(size_t(9) << 20));
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, a);
    auto* b = static_cast<unsigned char*>(platform::AllocateZeroed(n - 4096));  // the same 4 MiB
    EXPECT_EQ(b, a);
    EXPECT_TRUE(AllZero(b, n - 4096));
    EXPECT_EQ(platform::KeptLargeBlockBytes(), 0u);
    platform::FreeAligned(b);
    platform::FreeAligned(other);
    EXPECT_GT(platform::KeptLargeBlockBytes(), 0u);
    platform::KeepFreedLargeBlocks(false);
    EXPECT_EQ(platform::KeptLargeBlockBytes(), 0u);
    // Freed now, blocks go back to the system.
    void* c = platform::AllocateZeroed(n);
    platform::FreeAligned(c);
    EXPECT_EQ(platform::KeptLargeBlockBytes(), 0u);
}
#endif

TEST(AlignedMemory, TheFailureSeamFailsLargeBlocksToo) {
    platform::SetAllocationFailureForTesting(true);
    EXPECT_EQ(platform::AllocateZeroed(64), nullptr);
    EXPECT_EQ(platform::AllocateZeroed(size_t(8) << 20), nullptr);
    platform::SetAllocationFailureForTesting(false);
    void* p = platform::AllocateZeroed(size_t(8) << 20);
    EXPECT_NE(p, nullptr);
    platform::FreeAligned(p);
}

}  // namespace
