// The kernel levels: which set of kernels fills the tables. Scalar is the plain twins
// (for tests and bug reports only), Sse3 the vector kernels the filter requires, Avx2
// the wider kernels chosen when the processor and the operating system support them.
#pragma once

#include <cstdint>

namespace platform {

enum class KernelLevel : int32_t { Scalar = 0, Sse3 = 1, Avx2 = 2 };

constexpr KernelLevel kHighestKernelLevel = KernelLevel::Avx2;

// "scalar", "sse3", "avx2".
const char* KernelLevelName(KernelLevel level);
// True and the level for a known name; false otherwise.
bool ParseKernelLevel(const char* name, KernelLevel* level);

// The highest level this processor (and its operating system) can run.
KernelLevel OfferedKernelLevel();

// The decision of OfferedKernelLevel from what the processor reported, for tests: the
// level of DetectCpuLevel (2 with SSE3), ECX of CPUID leaf 1 (AVX, OSXSAVE), EBX of leaf 7
// (AVX2), and XCR0 as XGETBV reads it (the SSE and AVX state the system saves; read only
// when OSXSAVE is set).
KernelLevel KernelLevelFromFeatures(int32_t cpuLevel, uint32_t leaf1Ecx, uint32_t leaf7Ebx, uint64_t xcr0);

// The level to use: the offered one, lowered to `cap` when the cap is lower.
inline KernelLevel CappedKernelLevel(KernelLevel offered, KernelLevel cap) {
    return static_cast<int32_t>(cap) < static_cast<int32_t>(offered) ? cap : offered;
}

// The cap named by the environment variable ONDREL6_CPU, or the highest level when it is
// unset or names no level.
KernelLevel KernelLevelCapFromEnvironment();

}  // namespace platform
