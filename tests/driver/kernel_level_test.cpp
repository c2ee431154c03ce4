// The kernel level: InitFilter fills every table for the highest level the processor
// offers, capped by ONDREL6_CPU; names parse both ways.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "driver/filter_state.h"
#include "hostkit.h"
#include "platform/kernel_level.h"

namespace {

// Every entry of a table of function pointers is set.
template <class Table>
bool AllFilled(const Table& t) {
    static_assert(sizeof(Table) % sizeof(void (*)()) == 0);
    void (*entries[sizeof(Table) / sizeof(void (*)())])();
    std::memcpy(entries, &t, sizeof t);
    for (auto e : entries)
        if (e == nullptr) return false;
    return true;
}

TEST(KernelLevel, NamesParseBackToTheirLevels) {
    for (int32_t l = 0; l <= static_cast<int32_t>(platform::kHighestKernelLevel); ++l) {
        const auto level = static_cast<platform::KernelLevel>(l);
        platform::KernelLevel parsed;
        ASSERT_TRUE(platform::ParseKernelLevel(platform::KernelLevelName(level), &parsed));
        EXPECT_EQ(parsed, level);
    }
    platform::KernelLevel parsed = platform::KernelLevel::Sse3;
    for (const char* bad : {"", "SSE3", "avx", "sse3 ", "none", "avx512"}) EXPECT_FALSE(platform::ParseKernelLevel(bad, &parsed));
    EXPECT_FALSE(platform::ParseKernelLevel(nullptr, &parsed));
    EXPECT_EQ(parsed, platform::KernelLevel::Sse3);
}

TEST(KernelLevel, AvxNeedsTheProcessorAndTheSystemsSavedState) {
    constexpr uint32_t osxsave = 1u << 27, avx = 1u << 28, avx2 = 1u << 5;
    struct Case {
        const char* name;
        int32_t cpuLevel;
        uint32_t ecx, ebx;
        uint64_t xcr0;
        platform::KernelLevel expected;
    };
    const Case cases[] = {
        {"everything", 2, osxsave | avx, avx2, 0x7, platform::KernelLevel::Avx2},
        {"exactly SSE and AVX state", 2, osxsave | avx, avx2, 0x6, platform::KernelLevel::Avx2},
        {"system does not save the AVX state", 2, osxsave | avx, avx2, 0x3, platform::KernelLevel::Sse3},
        {"no OSXSAVE", 2, avx, avx2, 0x7, platform::KernelLevel::Sse3},
        {"AVX without AVX2", 2, osxsave | avx, 0, 0x7, platform::KernelLevel::Sse3},
        {"AVX2 bit without AVX", 2, osxsave, avx2, 0x7, platform::KernelLevel::Sse3},
        {"SSE2 only", 1, osxsave | avx, avx2, 0x7, platform::KernelLevel::Scalar},
        {"no identification", 0, 0, 0, 0, platform::KernelLevel::Scalar},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::KernelLevelFromFeatures(c.cpuLevel, c.ecx, c.ebx, c.xcr0), c.expected) << c.name;
}

TEST(KernelLevel, InitFilterFillsEveryTableAtTheCappedLevel) {
    struct Case {
        const char* variable;  // nullptr: unset
        platform::KernelLevel expected;
    };
    const platform::KernelLevel offered = platform::OfferedKernelLevel();
    const Case cases[] = {
        {nullptr, offered},
        {"scalar", platform::KernelLevel::Scalar},
        {"sse3", platform::CappedKernelLevel(offered, platform::KernelLevel::Sse3)},
        {"avx2", offered},
        {"no-such-level", offered},  // a name that is no level caps nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable ? c.variable : "(unset)");
        if (c.variable)
            setenv("ONDREL6_CPU", c.variable, 1);
        else
            unsetenv("ONDREL6_CPU");
        {
            hostkit::Host host;
            EXPECT_EQ(SoleFilterState()->kernels.level, c.expected);
            EXPECT_TRUE(AllFilled(SoleFilterState()->kernels.wavelet));
            EXPECT_TRUE(AllFilled(SoleFilterState()->kernels.temporal));
            EXPECT_TRUE(AllFilled(SoleFilterState()->kernels.prefilter));
            EXPECT_TRUE(AllFilled(SoleFilterState()->kernels.rounding));
        }
        unsetenv("ONDREL6_CPU");
    }
}

}  // namespace
