/*
 * Grades the processor's vector support and gives access to the SSE control and status register.
 * DetectCpuLevel gathers the evidence from the flags register and CPUID, then CpuLevelFromFeatures
 * grades it without touching hardware. The register accessors are independent of that and act on
 * the calling thread alone.
 */
#include "platform/cpu.h"

#include <cpuid.h>
#include <xmmintrin.h>

namespace platform {

namespace {

constexpr uint32_t kIdentificationFlag = 0x200000;  // bit 21 of the flags register
constexpr uint32_t kSse2Bit = 1u << 26;             // CPUID leaf 1, EDX
constexpr uint32_t kSse3Bit = 1u << 0;              // CPUID leaf 1, ECX

#if defined(__x86_64__)
typedef unsigned long long FlagsWord;
inline FlagsWord ReadFlags() { return __builtin_ia32_readeflags_u64(); }
inline void WriteFlags(FlagsWord v) { __builtin_ia32_writeeflags_u64(v); }
#else
typedef unsigned int FlagsWord;
inline FlagsWord ReadFlags() { return __builtin_ia32_readeflags_u32(); }
inline void WriteFlags(FlagsWord v) { __builtin_ia32_writeeflags_u32(v); }
#endif

}  // namespace

int32_t CpuLevelFromFeatures(bool identificationFlagToggles, uint32_t edx, uint32_t ecx) {
    if (!identificationFlagToggles) return kCpuLevelNone;
    // SSE2 is tested first, so an SSE3 bit without it still gives kCpuLevelNone.
    if ((edx & kSse2Bit) == 0) return kCpuLevelNone;
    return (ecx & kSse3Bit) != 0 ? kCpuLevelSse3 : kCpuLevelSse2;
}

int32_t DetectCpuLevel() {
    // A processor whose identification flag cannot be toggled has no CPUID instruction.
    const FlagsWord saved = ReadFlags();
    WriteFlags(saved ^ kIdentificationFlag);
    const FlagsWord toggled = ReadFlags();
    const bool hasIdentification = toggled != saved;
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
    // When skipped, ecx and edx stay zero and the result is kCpuLevelNone.
    if (hasIdentification) __cpuid(1, eax, ebx, ecx, edx);
    WriteFlags(saved);
    return CpuLevelFromFeatures(hasIdentification, edx, ecx);
}

uint32_t ReadVectorControl() { return _mm_getcsr(); }
void WriteVectorControl(uint32_t value) { _mm_setcsr(value); }

}  // namespace platform
