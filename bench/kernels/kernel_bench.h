// One way to benchmark every kernel table entry at every level: RegisterKernelBench adds
// "<Entry>/<level>/<case>" for the scalar level and every level this processor offers,
// and the program (kernel_bench_main.cpp) ends with the speed-up of each level over the
// scalar twins, from the median of the repetitions.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>

#include "platform/kernel_level.h"

namespace benchsupport {

// Levels to benchmark: scalar, then every level the processor offers.
inline int32_t HighestOfferedLevel() { return static_cast<int32_t>(platform::OfferedKernelLevel()); }

template <class Table>
void RegisterKernelBench(const std::string& entry, const std::string& caseName,
                         void (*fill)(platform::KernelLevel, Table*),
                         std::function<void(const Table&, benchmark::State&)> body) {
    for (int32_t l = 0; l <= HighestOfferedLevel(); ++l) {
        const auto level = static_cast<platform::KernelLevel>(l);
        Table table{};
        fill(level, &table);
        const std::string name = entry + "/" + platform::KernelLevelName(level) + "/" + caseName;
        benchmark::RegisterBenchmark(name.c_str(), [table, body](benchmark::State& state) { body(table, state); })
            ->Unit(benchmark::kMicrosecond);
    }
}

// A zero-filled buffer of count elements, 64-byte aligned (a cache line, and the widest
// vector the kernels use).
template <class T>
class AlignedBuffer {
public:
    explicit AlignedBuffer(size_t count) : count_(count) {
        data_ = static_cast<T*>(::operator new[](count * sizeof(T) + 64, std::align_val_t(64)));
        std::memset(static_cast<void*>(data_), 0, count * sizeof(T) + 64);
    }
    ~AlignedBuffer() { ::operator delete[](data_, std::align_val_t(64)); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    T* data() { return data_; }
    const T* data() const { return data_; }
    size_t size() const { return count_; }
    T& operator[](size_t i) { return data_[i]; }

private:
    T* data_;
    size_t count_;
};

}  // namespace benchsupport
