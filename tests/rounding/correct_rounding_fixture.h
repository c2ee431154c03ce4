// Small picture fixture for the rounding correction tests: a guarded image of Y, Cb, Cr
// words and one worker's scratch, plus a way to call either mode from the table of any
// kernel level.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "kernel_compare.h"
#include "kernel_harness.h"
#include "rounding/rounding_kernels.h"
#include "platform/kernel_level.h"

namespace roundingtest {

// Scalar first, then every vector level this processor offers.
inline std::vector<platform::KernelLevel> AllLevels() {
    std::vector<platform::KernelLevel> levels = {platform::KernelLevel::Scalar};
    for (platform::KernelLevel l : testsupport::OfferedVectorLevels()) levels.push_back(l);
    return levels;
}
inline const char* Name(platform::KernelLevel level) { return platform::KernelLevelName(level); }

struct TestFrame {
    TestFrame(int width, int height, int pitch = 0, uint8_t oddFrame = 0)
        : image(pitch ? pitch : width, height), width(width), height(height), oddFrame(oddFrame) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < image.pitch(); ++x) image.at(x, y) = YCPixel{0, 0, 0};
    }
    TestFrame(const TestFrame& other)
        : image(other.image.pitch(), other.image.rows()), width(other.width), height(other.height),
          oddFrame(other.oddFrame) {
        std::memcpy(image.data(), other.image.data(), sizeof(YCPixel) * size_t(image.pitch()) * image.rows());
    }
    TestFrame& operator=(const TestFrame&) = delete;

    int16_t& At(int x, int y, int component) { return (&image.at(x, y).y)[component]; }
    int16_t Get(int x, int y, int component) const {
        return (&const_cast<TestFrame*>(this)->image.at(x, y).y)[component];
    }
    // Sets every component c of pixels [x0, x1) x [y0, y1) to value(x, y, c).
    void Fill(int x0, int x1, int y0, int y1, const std::function<int16_t(int, int, int)>& value) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                for (int c = 0; c < 3; ++c) At(x, y, c) = value(x, y, c);
    }
    void FillConstant(int x0, int x1, int y0, int y1, int16_t yv, int16_t cb, int16_t cr) {
        Fill(x0, x1, y0, y1, [&](int, int, int c) { return c == 0 ? yv : (c == 1 ? cb : cr); });
    }

    // Runs one call of the given mode from the table of `level` over rows [firstRow, endRow).
    void Run(int mode, platform::KernelLevel level, uint8_t perField, int32_t firstRow, int32_t endRow) {
        RoundingKernels table{};
        FillRoundingKernels(level, &table);
        std::memset(scratch, 0xA5, sizeof(scratch));  // the kernels must not rely on its contents
        auto* words = reinterpret_cast<int16_t*>(image.data());
        (mode == 1 ? table.CorrectRoundingMode1 : table.CorrectRoundingMode2)(words, image.pitch(), width, perField,
                                                                            oddFrame, firstRow, endRow, scratch);
    }
    void Run(int mode, platform::KernelLevel level, uint8_t perField) { Run(mode, level, perField, 0, height); }

    testsupport::GuardedImage image;
    int width, height;
    uint8_t oddFrame;
    alignas(16) unsigned char scratch[512];
};

// Values that component c takes over the pixels [x0, x1) x [y0, y1), with their mean.
struct Spread {
    std::set<int> values;
    double mean = 0;
};
inline Spread SpreadOf(const TestFrame& f, int c, int x0, int x1, int y0, int y1,
                       const std::function<bool(int, int)>& keep = {}) {
    Spread s;
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            if (keep && !keep(x, y)) continue;
            int v = f.Get(x, y, c);
            s.values.insert(v);
            sum += v;
            ++n;
        }
    s.mean = n ? sum / n : 0;
    return s;
}

inline std::string Show(const std::set<int>& values) {
    std::string out = "{";
    for (int v : values) out += (out.size() > 1 ? ", " : "") + std::to_string(v);
    return out + "}";
}

}  // namespace roundingtest
