#include "platform/kernel_level.h"

#include <cpuid.h>

#include <cstdlib>
#include <cstring>

#include "platform/cpu.h"

namespace platform {

namespace {
struct NamedLevel {
    const char* name;
    KernelLevel level;
};
constexpr NamedLevel kNames[] = {
    {"scalar", KernelLevel::Scalar},
    {"sse3", KernelLevel::Sse3},
    {"avx2", KernelLevel::Avx2},
    {"avx512", KernelLevel::Avx512},
};

constexpr uint32_t kOsxsaveBit = 1u << 27;  // CPUID leaf 1, ECX
constexpr uint32_t kAvxBit = 1u << 28;      // CPUID leaf 1, ECX
constexpr uint32_t kAvx2Bit = 1u << 5;      // CPUID leaf 7, EBX
// CPUID leaf 7, EBX: AVX-512 foundation, double- and quadword, byte and word, and the
// 128- and 256-bit forms. The AVX-512 kernels may use any of the four.
constexpr uint32_t kAvx512Bits = (1u << 16) | (1u << 17) | (1u << 30) | (1u << 31);
constexpr uint64_t kSseAvxState = 0x6;      // XCR0 bits 1, 2: SSE and AVX registers saved
constexpr uint64_t kAvx512State = 0xE0;     // XCR0 bits 5, 6, 7: opmask, upper halves of zmm0-15, zmm16-31
}  // namespace

const char* KernelLevelName(KernelLevel level) {
    for (const NamedLevel& n : kNames)
        if (n.level == level) return n.name;
    return "unknown";
}

// The match is exact and case-sensitive: "avx2" is found, "AVX2" is not. On failure *level is left
// untouched.
bool ParseKernelLevel(const char* name, KernelLevel* level) {
    if (name == nullptr) return false;
    for (const NamedLevel& n : kNames) {
        if (std::strcmp(n.name, name) == 0) {
            *level = n.level;
            return true;
        }
    }
    return false;
}

KernelLevel KernelLevelFromFeatures(int32_t cpuLevel, uint32_t leaf1Ecx, uint32_t leaf7Ebx, uint64_t xcr0) {
    // Without SSE3 the filter does not process at all; the twins are what is left to offer.
    if (cpuLevel != kCpuLevelSse3) return KernelLevel::Scalar;
    const bool osxsave = (leaf1Ecx & kOsxsaveBit) != 0;
    const bool avx2 = osxsave && (xcr0 & kSseAvxState) == kSseAvxState && (leaf1Ecx & kAvxBit) != 0 &&
                      (leaf7Ebx & kAvx2Bit) != 0;
    if (!avx2) return KernelLevel::Sse3;
    if ((leaf7Ebx & kAvx512Bits) == kAvx512Bits && (xcr0 & kAvx512State) == kAvx512State)
        return KernelLevel::Avx512;
    return KernelLevel::Avx2;
}

KernelLevel OfferedKernelLevel() {
    const int32_t cpuLevel = DetectCpuLevel();
    if (cpuLevel != kCpuLevelSse3) return KernelLevel::Scalar;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(1, eax, ebx, ecx, edx);
    const uint32_t leaf1Ecx = ecx;
    uint32_t leaf7Ebx = 0;
    if (__get_cpuid_max(0, nullptr) >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        leaf7Ebx = ebx;
    }
    uint64_t xcr0 = 0;
    if ((leaf1Ecx & kOsxsaveBit) != 0) {
        // XGETBV with ECX = 0, as bytes: the instruction needs no compiler flag.
        uint32_t lo = 0, hi = 0;
        __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(0));
        xcr0 = (uint64_t(hi) << 32) | lo;
    }
    return KernelLevelFromFeatures(cpuLevel, leaf1Ecx, leaf7Ebx, xcr0);
}

KernelLevel KernelLevelCapFromEnvironment() {
    KernelLevel cap = kHighestKernelLevel;
    const char* value = std::getenv("ONDREL6_CPU");
    if (value != nullptr && !ParseKernelLevel(value, &cap)) cap = kHighestKernelLevel;
    return cap;
}

}  // namespace platform
