// The kernel level: InitFilter fills every table for the highest level the processor
// offers, capped by ONDREL6_CPU; names parse both ways.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "driver/module_state.h"
#include "hostkit.h"
#include "platform/cpu.h"
#include "platform/kernel_level.h"

namespace {

// Every entry of a table of function pointers is set.
template <class Table>
bool AllFilled(const Table& t) {
    // The table is read as a plain array of function pointers, so its size must be a whole number
    // of them. A table may hold nothing but function pointers: another member of pointer size
    // would pass this check and be tested as an entry.
    static_assert(sizeof(Table) % sizeof(void (*)()) == 0);
    void (*entries[sizeof(Table) / sizeof(void (*)())])();
    // Copying the bytes avoids reading the struct through an unrelated array type, and the entry
    // count follows sizeof, so a kernel added to a table is covered without a change here.
    std::memcpy(entries, &t, sizeof t);
    for (auto e : entries)
        if (e == nullptr) return false;
    return true;
}

TEST(KernelLevel, NamesParseBackToTheirLevels) {
    // Walks the levels by number, so they must run without gaps from 0 to kHighestKernelLevel.
    for (int32_t l = 0; l <= static_cast<int32_t>(platform::kHighestKernelLevel); ++l) {
        const auto level = static_cast<platform::KernelLevel>(l);
        platform::KernelLevel parsed;
        // ASSERT rather than EXPECT, because parsed is uninitialised until a parse succeeds.
        ASSERT_TRUE(platform::ParseKernelLevel(platform::KernelLevelName(level), &parsed));
        EXPECT_EQ(parsed, level);
    }
    // Starts at a known value so that the last check can show that a refused name leaves the
    // output as it was.
    platform::KernelLevel parsed = platform::KernelLevel::Sse3;
    // Names match exactly: a change of case, a trailing space, a prefix or a longer name is
    // refused.
    for (const char* bad : {"", "SSE3", "avx", "sse3 ", "none", "avx-512", "AVX512", "avx512f"}) EXPECT_FALSE(platform::ParseKernelLevel(bad, &parsed));
    EXPECT_FALSE(platform::ParseKernelLevel(nullptr, &parsed));
    EXPECT_EQ(parsed, platform::KernelLevel::Sse3);
}

// The register values are passed in as arguments, so each combination is tested whatever processor
// runs the test.
TEST(KernelLevel, AvxNeedsTheProcessorAndTheSystemsSavedState) {
    using platform::KernelLevel;
    // Bit positions in ECX of CPUID leaf 1.
    constexpr uint32_t osxsave = 1u << 27, avx = 1u << 28;
    // Bit positions in EBX of CPUID leaf 7.
    constexpr uint32_t avx2 = 1u << 5, f = 1u << 16, dq = 1u << 17, bw = 1u << 30, vl = 1u << 31;
    constexpr uint32_t avx512 = f | dq | bw | vl;
    constexpr int32_t sse3 = platform::kCpuLevelSse3, sse2 = platform::kCpuLevelSse2;
    constexpr uint64_t all = 0xE7;  // x87, SSE, AVX, opmask, zmm0-15 upper, zmm16-31
    struct Case {
        const char* name;
        int32_t cpuLevel;
        uint32_t ecx, ebx;
        uint64_t xcr0;
        KernelLevel expected;
    };
    // Most failing rows take one requirement away from a passing one and expect the highest level
    // whose needs still hold. For example, all & ~0x20u is 0xC7, which keeps the SSE and AVX bits
    // and gives Avx2, while all & ~0x4u is 0xE3, which loses the AVX bit and drops to Sse3.
    const Case cases[] = {
        {"AVX2, no AVX-512", sse3, osxsave | avx, avx2, 0x7, KernelLevel::Avx2},
        {"exactly SSE and AVX state", sse3, osxsave | avx, avx2, 0x6, KernelLevel::Avx2},
        {"system does not save the AVX state", sse3, osxsave | avx, avx2, 0x3, KernelLevel::Sse3},
        {"no OSXSAVE", sse3, avx, avx2, 0x7, KernelLevel::Sse3},
        {"AVX without AVX2", sse3, osxsave | avx, 0, 0x7, KernelLevel::Sse3},
        {"AVX2 bit without AVX", sse3, osxsave, avx2, 0x7, KernelLevel::Sse3},
        {"SSE2 only", sse2, osxsave | avx, avx2, 0x7, KernelLevel::Scalar},
        {"no identification", platform::kCpuLevelNone, 0, 0, 0, KernelLevel::Scalar},
        // AVX-512: the four subsets the kernels use, on top of everything AVX2 needs, and the
        // system saving the opmask registers and both parts of the 512-bit registers.
        {"everything", sse3, osxsave | avx, avx2 | avx512, all, KernelLevel::Avx512},
        {"every leaf-7 bit", sse3, osxsave | avx, 0xFFFFFFFFu, all, KernelLevel::Avx512},
        {"exactly the AVX-512 state", sse3, osxsave | avx, avx2 | avx512, 0xE6, KernelLevel::Avx512},
        {"without F", sse3, osxsave | avx, avx2 | dq | bw | vl, all, KernelLevel::Avx2},
        {"without DQ", sse3, osxsave | avx, avx2 | f | bw | vl, all, KernelLevel::Avx2},
        {"without BW", sse3, osxsave | avx, avx2 | f | dq | vl, all, KernelLevel::Avx2},
        {"without VL", sse3, osxsave | avx, avx2 | f | dq | bw, all, KernelLevel::Avx2},
        {"opmask state not saved", sse3, osxsave | avx, avx2 | avx512, all & ~0x20u, KernelLevel::Avx2},
        {"upper zmm0-15 not saved", sse3, osxsave | avx, avx2 | avx512, all & ~0x40u, KernelLevel::Avx2},
        {"zmm16-31 not saved", sse3, osxsave | avx, avx2 | avx512, all & ~0x80u, KernelLevel::Avx2},
        {"AVX-512 without AVX2", sse3, osxsave | avx, avx512, all, KernelLevel::Sse3},
        {"AVX-512 state but not the AVX state", sse3, osxsave | avx, avx2 | avx512, all & ~0x4u, KernelLevel::Sse3},
        {"AVX-512 without OSXSAVE", sse3, avx, avx2 | avx512, all, KernelLevel::Sse3},
        {"AVX-512 on SSE2 only", sse2, osxsave | avx, avx2 | avx512, all, KernelLevel::Scalar},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::KernelLevelFromFeatures(c.cpuLevel, c.ecx, c.ebx, c.xcr0), c.expected) << c.name;
}

TEST(KernelLevel, InitFilterFillsEveryTableAtTheCappedLevel) {
    struct Case {
        const char* variable;  // nullptr: unset
        platform::KernelLevel expected;
    };
    // Expectations depend on the machine: where Avx2 is offered, the "avx512" row expects Avx2,
    // since a cap can lower the level but not raise it.
    const platform::KernelLevel offered = platform::OfferedKernelLevel();
    const Case cases[] = {
        {nullptr, offered},
        {"scalar", platform::KernelLevel::Scalar},
        {"sse3", platform::CappedKernelLevel(offered, platform::KernelLevel::Sse3)},
        {"avx2", platform::CappedKernelLevel(offered, platform::KernelLevel::Avx2)},
        {"avx512", offered},
        {"no-such-level", offered},  // a name that is no level caps nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable ? c.variable : "(unset)");
        if (c.variable)
            setenv("ONDREL6_CPU", c.variable, 1);
        else
            unsetenv("ONDREL6_CPU");
        {
            // Built after the variable is set, since the level checked below has to reflect it.
            // The inner block destroys the host before the next row changes the setting.
            hostkit::Host host;
            EXPECT_EQ(Module.kernels.level, c.expected);
            EXPECT_TRUE(AllFilled(Module.kernels.wavelet));
            EXPECT_TRUE(AllFilled(Module.kernels.temporal));
            EXPECT_TRUE(AllFilled(Module.kernels.prefilter));
            EXPECT_TRUE(AllFilled(Module.kernels.rounding));
        }
        // Keeps the last row's cap from reaching tests that run later in the same process.
        unsetenv("ONDREL6_CPU");
    }
}

}  // namespace
