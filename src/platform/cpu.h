// Processor checks and the vector unit's control and status register.
#pragma once

#include <cstdint>

namespace platform {

// Vector level of the processor: 0 without the identification instruction or without
// SSE2, 1 with SSE2 only, 2 with SSE3 (what processing requires).
int32_t DetectCpuLevel();
// The vector level processing requires.
constexpr int32_t kSse3CpuLevel = 2;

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
