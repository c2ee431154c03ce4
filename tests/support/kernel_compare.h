// Helpers shared by the kernel tests: bit-for-bit comparison of a vector kernel's output
// with its scalar twin, reporting the first difference; seeded random input; images
// with guard bytes around them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "abi/host_records.h"

namespace testsupport {

template <class T>
uint64_t BitsOf(const T& v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof(T));
    return bits;
}

template <class T>
std::string Show(const T& v) {
    std::ostringstream os;
    if constexpr (std::is_floating_point_v<T>) {
        os << std::setprecision(9) << v << " (0x" << std::hex << BitsOf(v) << ")";
    } else {
        os << +v;
    }
    return os.str();
}

// Compares scalar (expected) and vector (actual) outputs bit for bit. On failure names
// the first differing index, both outputs there and, when given, what `inputs` says
// about the inputs that produced that element.
template <class T>
::testing::AssertionResult SameBits(const T* scalar, const T* vector, size_t count,
                                    const std::function<std::string(size_t)>& inputs = {}) {
    for (size_t i = 0; i < count; ++i) {
        if (BitsOf(scalar[i]) != BitsOf(vector[i])) {
            auto r = ::testing::AssertionFailure();
            r << "first difference at index " << i << " of " << count << ": scalar " << Show(scalar[i])
              << ", vector " << Show(vector[i]);
            if (inputs) r << "; inputs: " << inputs(i);
            return r;
        }
    }
    return ::testing::AssertionSuccess();
}

template <class T>
::testing::AssertionResult SameBits(const std::vector<T>& scalar, const std::vector<T>& vector,
                                    const std::function<std::string(size_t)>& inputs = {}) {
    if (scalar.size() != vector.size()) return ::testing::AssertionFailure() << "sizes differ";
    return SameBits(scalar.data(), vector.data(), scalar.size(), inputs);
}

// Pixels compared component by component; the index reported is x, y, component.
inline ::testing::AssertionResult SameImage(const YCPixel* scalar, const YCPixel* vector, int width, int height,
                                            int pitch,
                                            const std::function<std::string(int x, int y)>& inputs = {}) {
    static const char* names[] = {"Y", "Cb", "Cr"};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int16_t* a = &scalar[size_t(y) * pitch + x].y;
            const int16_t* b = &vector[size_t(y) * pitch + x].y;
            for (int c = 0; c < 3; ++c) {
                if (a[c] != b[c]) {
                    auto r = ::testing::AssertionFailure();
                    r << "first difference at x " << x << ", y " << y << ", " << names[c] << ": scalar " << a[c]
                      << ", vector " << b[c];
                    if (inputs) r << "; inputs: " << inputs(x, y);
                    return r;
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Seeded generator so that a failure repeats.
struct Rng {
    explicit Rng(uint32_t seed) : engine(seed) {}
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(engine); }
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine); }
    std::mt19937 engine;
};

// A host-style image (pitch pixels a row) with guard pixels before and after, all
// filled with a known pattern so that a stray write shows.
class GuardedImage {
public:
    static constexpr int kGuardPixels = 64;
    static constexpr int16_t kGuardValue = 0x5A5A;

    GuardedImage(int pitch, int rows)
        : pitch_(pitch), rows_(rows), storage_(size_t(pitch) * rows + 2 * kGuardPixels + 8) {
        for (auto& p : storage_) p = YCPixel{kGuardValue, kGuardValue, kGuardValue};
    }
    YCPixel* data() { return Aligned() + kGuardPixels; }
    const YCPixel* data() const { return const_cast<GuardedImage*>(this)->data(); }
    YCPixel& at(int x, int y) { return data()[size_t(y) * pitch_ + x]; }
    int pitch() const { return pitch_; }
    int rows() const { return rows_; }
    // True when no guard pixel was touched.
    bool GuardsIntact() const {
        const YCPixel* base = const_cast<GuardedImage*>(this)->Aligned();
        for (int i = 0; i < kGuardPixels; ++i) {
            const YCPixel& a = base[i];
            const YCPixel& b = base[kGuardPixels + size_t(pitch_) * rows_ + i];
            if (a.y != kGuardValue || a.cb != kGuardValue || a.cr != kGuardValue) return false;
            if (b.y != kGuardValue || b.cb != kGuardValue || b.cr != kGuardValue) return false;
        }
        return true;
    }

private:
    // Pixel data start on a 16-byte boundary, as the host's images do.
    YCPixel* Aligned() {
        auto addr = reinterpret_cast<uintptr_t>(storage_.data());
        size_t skip = 0;
        while ((addr + (skip + kGuardPixels) * sizeof(YCPixel)) % 16 != 0) ++skip;
        return storage_.data() + skip;
    }
    int pitch_, rows_;
    std::vector<YCPixel> storage_;
};

}  // namespace testsupport
