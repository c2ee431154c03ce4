// Puts other kernel tables (recorders, counters, the scalar twins) in place of the module's
// for the lifetime of the object, and the module's back afterwards. Install it after
// InitFilter, which fills the module's tables.
#pragma once

#include "driver/kernel_tables.h"
#include "driver/filter_state.h"

namespace testsupport {

class ScopedKernelTables {
public:
    explicit ScopedKernelTables(const KernelTables& tables) : saved_(SoleFilterState()->kernels) { SoleFilterState()->kernels = tables; }
    ~ScopedKernelTables() { SoleFilterState()->kernels = saved_; }
    ScopedKernelTables(const ScopedKernelTables&) = delete;
    ScopedKernelTables& operator=(const ScopedKernelTables&) = delete;

private:
    KernelTables saved_;
};

}  // namespace testsupport
