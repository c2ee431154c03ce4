// Processor checks and the vector unit's control and status register.
#pragma once

#include <cstdint>

namespace platform {

// The vector levels of the processor DetectCpuLevel reports (kept in the module state).
// They are not kernel levels (platform/kernel_level.h): kCpuLevelSse3 says only that the
// filter can process at all.
constexpr int32_t kCpuLevelNone = 0;  // no identification instruction, or no SSE2
constexpr int32_t kCpuLevelSse2 = 1;  // SSE2 only: not enough to process
constexpr int32_t kCpuLevelSse3 = 2;  // SSE3: what processing requires

// Vector level of the processor: one of the constants above.
int32_t DetectCpuLevel();

// The decision of DetectCpuLevel from what the processor reported, for tests:
// identification flag toggled, then EDX and ECX of CPUID leaf 1.
int32_t CpuLevelFromFeatures(bool identificationFlagToggles, uint32_t edx, uint32_t ecx);

uint32_t ReadVectorControl();
void WriteVectorControl(uint32_t value);

// Sets the control register of the calling thread for the lifetime of the object and
// puts the previous value back on every way out of the scope.
class ScopedVectorControl {
public:
    explicit ScopedVectorControl(uint32_t value) : saved_(ReadVectorControl()) { WriteVectorControl(value); }
    ~ScopedVectorControl() { WriteVectorControl(saved_); }
    ScopedVectorControl(const ScopedVectorControl&) = delete;
    ScopedVectorControl& operator=(const ScopedVectorControl&) = delete;

private:
    uint32_t saved_;
};

// Flush-to-zero, round to nearest, every exception masked except division by zero.
constexpr uint32_t kProcessingVectorControl = 0x9D80;

}  // namespace platform
