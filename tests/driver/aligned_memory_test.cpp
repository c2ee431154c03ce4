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
