// One checking harness for every kernel table: each entry is run at every level this
// processor offers and at the scalar level on the same input, its outputs (held in
// buffers with guard bytes on both sides) compared bit for bit; the first difference is
// printed with its index, both values and what the case says about the inputs there.
//
// Adding a kernel: one KernelCheck with its cases and a run function that builds the
// case's input from its index (the same on every call), asks the Outputs for its output
// buffers and calls the entry of the table it is given.
#pragma once

#include <cpuid.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel_compare.h"
#include "platform/kernel_level.h"

namespace testsupport {

// The levels above scalar that this processor offers, lowest first.
inline std::vector<platform::KernelLevel> OfferedVectorLevels() {
    std::vector<platform::KernelLevel> levels;
    const int32_t top = static_cast<int32_t>(platform::OfferedKernelLevel());
    for (int32_t l = 1; l <= top; ++l) levels.push_back(static_cast<platform::KernelLevel>(l));
    return levels;
}

// The table of `level`, filled by the area's fill function.
template <class Table>
Table TableAt(void (*fill)(platform::KernelLevel, Table*), platform::KernelLevel level) {
    Table t{};
    fill(level, &t);
    return t;
}

// A buffer of count elements, 32-byte aligned, with guard bytes before and after. Every
// byte starts as a fixed pattern, so that elements a kernel leaves alone compare equal
// and a write outside the buffer shows.
class GuardedBuffer {
public:
    static constexpr size_t kGuardBytes = 64;
    static constexpr unsigned char kPattern = 0xA5;

    GuardedBuffer(std::string name, size_t elementSize, size_t count, bool isFloat)
        : name_(std::move(name)), elementSize_(elementSize), count_(count), isFloat_(isFloat),
          storage_(count * elementSize + 2 * kGuardBytes + 32, kPattern) {}
    void* data() { return Base() + kGuardBytes; }
    const void* data() const { return const_cast<GuardedBuffer*>(this)->data(); }
    const std::string& name() const { return name_; }
    size_t count() const { return count_; }
    size_t elementSize() const { return elementSize_; }
    bool isFloat() const { return isFloat_; }
    // Empty when both guards are intact; else where the first touched guard byte is.
    std::string GuardDamage() const {
        const unsigned char* base = const_cast<GuardedBuffer*>(this)->Base();
        for (size_t i = 0; i < kGuardBytes; ++i) {
            if (base[i] != kPattern) return "byte " + std::to_string(kGuardBytes - i) + " before the buffer";
            if (base[kGuardBytes + count_ * elementSize_ + i] != kPattern)
                return "byte " + std::to_string(i) + " after the buffer";
        }
        return {};
    }

private:
    unsigned char* Base() {
        const auto addr = reinterpret_cast<uintptr_t>(storage_.data());
        return storage_.data() + ((32 - (addr + kGuardBytes) % 32) % 32);
    }
    std::string name_;
    size_t elementSize_, count_;
    bool isFloat_;
    std::vector<unsigned char> storage_;
};

// The outputs of one run of a case, in the order the run asks for them.
class Outputs {
public:
    float* Floats(const std::string& name, size_t count) { return static_cast<float*>(Add(name, 4, count, true)); }
    int16_t* Words(const std::string& name, size_t count) { return static_cast<int16_t*>(Add(name, 2, count, false)); }
    // A buffer starting as a copy of `values` (for kernels that work in place).
    template <class T>
    T* CopyOf(const std::string& name, const std::vector<T>& values) {
        T* p = static_cast<T*>(Add(name, sizeof(T), values.size(), std::is_floating_point_v<T>));
        if (!values.empty()) std::memcpy(p, values.data(), values.size() * sizeof(T));
        return p;
    }
    // What the case knows about the inputs behind element i of an output.
    void DescribeInputs(std::function<std::string(const std::string& output, size_t index)> describe) {
        describe_ = std::move(describe);
    }
    const std::vector<std::unique_ptr<GuardedBuffer>>& buffers() const { return buffers_; }
    std::string Describe(const std::string& output, size_t index) const {
        return describe_ ? describe_(output, index) : std::string();
    }

private:
    void* Add(const std::string& name, size_t elementSize, size_t count, bool isFloat) {
        buffers_.push_back(std::make_unique<GuardedBuffer>(name, elementSize, count, isFloat));
        return buffers_.back()->data();
    }
    std::vector<std::unique_ptr<GuardedBuffer>> buffers_;
    std::function<std::string(const std::string&, size_t)> describe_;
};

// One table entry under test: its name, the names of its cases, and how to run case c
// with a given table.
template <class Table>
struct KernelCheck {
    std::string entry;
    std::vector<std::string> cases;
    std::function<void(const Table& table, size_t c, Outputs& out)> run;
};

namespace detail {

inline std::string ShowElement(const GuardedBuffer& b, const void* base, size_t i) {
    const unsigned char* p = static_cast<const unsigned char*>(base) + i * b.elementSize();
    if (b.isFloat()) {
        float v;
        std::memcpy(&v, p, 4);
        return Show(v);
    }
    if (b.elementSize() == 2) {
        int16_t v;
        std::memcpy(&v, p, 2);
        return Show(v);
    }
    uint8_t v = *p;
    return Show(v);
}

}  // namespace detail

// Compares two runs of one case: the same buffers, the same bits, guards intact.
inline ::testing::AssertionResult SameOutputs(const Outputs& scalar, const Outputs& vector) {
    if (scalar.buffers().size() != vector.buffers().size())
        return ::testing::AssertionFailure() << "the runs asked for different outputs";
    for (size_t k = 0; k < scalar.buffers().size(); ++k) {
        const GuardedBuffer& s = *scalar.buffers()[k];
        const GuardedBuffer& v = *vector.buffers()[k];
        if (s.count() != v.count() || s.elementSize() != v.elementSize())
            return ::testing::AssertionFailure() << "output " << s.name() << " differs in size";
        for (const GuardedBuffer* b : {&s, &v}) {
            const std::string damage = b->GuardDamage();
            if (!damage.empty())
                return ::testing::AssertionFailure() << (b == &s ? "scalar" : "vector") << " run wrote " << damage
                                                     << " of output " << b->name();
        }
        const auto* a = static_cast<const unsigned char*>(s.data());
        const auto* c = static_cast<const unsigned char*>(v.data());
        for (size_t i = 0; i < s.count(); ++i) {
            if (std::memcmp(a + i * s.elementSize(), c + i * s.elementSize(), s.elementSize()) != 0) {
                auto r = ::testing::AssertionFailure();
                r << "output " << s.name() << ": first difference at index " << i << " of " << s.count()
                  << ": scalar " << detail::ShowElement(s, a, i) << ", vector " << detail::ShowElement(v, c, i);
                const std::string inputs = scalar.Describe(s.name(), i);
                if (!inputs.empty()) r << "; inputs: " << inputs;
                return r;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Whether the upper parts of the vector registers are in use (XGETBV with ECX = 1: bit 2,
// ymm0-15 above 128 bits; bit 6, zmm0-15 above 256 bits), where the processor reports it;
// false when it does not. zmm16-31 (bit 7) are left out: vzeroupper does not clear them,
// and SSE code does not wait on them.
inline bool UpperVectorStateInUse() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_max(0, nullptr) < 0xD) return false;
    __cpuid_count(0xD, 1, a, b, c, d);
    if ((a & 4u) == 0) return false;
    __cpuid(1, a, b, c, d);
    if ((c & (1u << 27)) == 0) return false;  // no XGETBV
    uint32_t lo = 0, hi = 0;
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(1u));
    return (lo & 0x44u) != 0;
#else
    return false;
#endif
}

// Runs every case of every check at every offered level against the scalar table. Every
// entry must also return with the upper vector state clean: the SSE kernels of the next
// stage run on the same worker, and a dirty upper state slows every one of them down.
template <class Table>
void RunKernelChecks(void (*fill)(platform::KernelLevel, Table*), const std::vector<KernelCheck<Table>>& checks) {
    const Table scalar = TableAt(fill, platform::KernelLevel::Scalar);
    const std::vector<platform::KernelLevel> levels = OfferedVectorLevels();
    if (levels.empty()) std::printf("this processor offers no vector level: only the scalar table ran\n");
    std::string names;
    for (const platform::KernelLevel level : levels) names += std::string(" ") + platform::KernelLevelName(level);
    std::printf("%zu checks at the levels%s against the scalar twins%s\n", checks.size(), names.c_str(),
                platform::AtLeast(platform::OfferedKernelLevel(), platform::kHighestKernelLevel)
                    ? ""
                    : (std::string(" (this processor offers nothing above ") +
                       platform::KernelLevelName(platform::OfferedKernelLevel()) + ")")
                          .c_str());
    for (const platform::KernelLevel level : levels) {
        const Table table = TableAt(fill, level);
        for (const KernelCheck<Table>& check : checks) {
            for (size_t c = 0; c < check.cases.size(); ++c) {
                Outputs expected, actual;
                check.run(scalar, c, expected);
                const bool dirtyBefore = UpperVectorStateInUse();
                check.run(table, c, actual);
                EXPECT_FALSE(!dirtyBefore && UpperVectorStateInUse())
                    << check.entry << " at level " << platform::KernelLevelName(level) << ", case "
                    << check.cases[c] << " returned with the upper halves of the vector registers in use";
                EXPECT_TRUE(SameOutputs(expected, actual))
                    << check.entry << " at level " << platform::KernelLevelName(level) << ", case "
                    << check.cases[c];
            }
        }
    }
}

// Edge values of the 16-bit range and of single precision, for inputs.
inline const std::vector<int16_t>& EdgeWords() {
    static const std::vector<int16_t> v = {-32768, -32767, -16385, -8193, -8192, -1, 0, 1, 15, 16, 8191, 8192,
                                           16383, 16384, 32766, 32767};
    return v;
}
inline const std::vector<float>& EdgeFloats() {
    static const std::vector<float> v = {0.0f, -0.0f, 1e-38f, -1e-38f, 1e-45f, 0.5f, -0.5f, 1.5f, 32767.5f,
                                         -32768.5f, 3e9f, -3e9f, 1e30f, -1e30f, __builtin_inff(), -__builtin_inff(),
                                         __builtin_nanf("")};
    return v;
}

}  // namespace testsupport
