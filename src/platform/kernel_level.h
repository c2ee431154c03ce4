// The kernel levels: which set of kernels fills the tables. Scalar is the plain twins
// (for tests and bug reports only), Sse3 the vector kernels the filter requires, Avx2
// and Avx512 the wider kernels chosen when the processor and the operating system
// support them. Each level holds the kernels of the level below wherever it has none of
// its own.
#pragma once

#include <cstdint>

namespace platform {

enum class KernelLevel : int32_t { Scalar = 0, Sse3 = 1, Avx2 = 2, Avx512 = 3 };

constexpr KernelLevel kHighestKernelLevel = KernelLevel::Avx512;

// Whether `level` includes the kernels of `floor` (the fill functions' test).
constexpr bool AtLeast(KernelLevel level, KernelLevel floor) {
    return static_cast<int32_t>(level) >= static_cast<int32_t>(floor);
}

// "scalar", "sse3", "avx2", "avx512".
const char* KernelLevelName(KernelLevel level);
// True and the level for a known name; false otherwise.
bool ParseKernelLevel(const char* name, KernelLevel* level);

// The highest level this processor (and its operating system) can run.
KernelLevel OfferedKernelLevel();

// The decision of OfferedKernelLevel from what the processor reported, for tests: the
// level of DetectCpuLevel (kCpuLevelSse3 with SSE3), ECX of CPUID leaf 1 (AVX, OSXSAVE),
// EBX of leaf 7 (AVX2; AVX-512 F, DQ, BW and VL), and XCR0 as XGETBV reads it (the state
// the system saves: SSE and AVX registers for Avx2, and the opmask registers and both
// parts of the 512-bit registers on top for Avx512; read only when OSXSAVE is set).
KernelLevel KernelLevelFromFeatures(int32_t cpuLevel, uint32_t leaf1Ecx, uint32_t leaf7Ebx, uint64_t xcr0);

// The level to use: the offered one, lowered to `cap` when the cap is lower.
inline KernelLevel CappedKernelLevel(KernelLevel offered, KernelLevel cap) {
    return AtLeast(offered, cap) ? cap : offered;
}

// The cap named by the environment variable ONDREL6_CPU, or the highest level when it is
// unset or names no level.
KernelLevel KernelLevelCapFromEnvironment();

}  // namespace platform
