// Luma column synthesis: SSE3 against scalar, the impulse and constant columns with
// their wrapped ends, the inverse of the column analysis, and ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "aligned_buffer.h"
#include "kernel_compare.h"
#include "platform/kernel_level.h"
#include "temporal/temporal_kernels.h"
#include "wavelet/plane_geometry.h"

namespace {

using testsupport::AlignedBuffer;

using ColumnFn = SynthesizeColumnsFn*;
struct Kernel {
    const char* name;
    ColumnFn run;
};
// The AVX2 form where the processor offers it.
const std::vector<Kernel> kKernels = [] {
    std::vector<Kernel> k{{"sse3", SynthesizeColumnsSse3}, {"scalar", SynthesizeColumnsScalar}};
    if (platform::AtLeast(platform::OfferedKernelLevel(), platform::KernelLevel::Avx2)) k.push_back({"avx2", SynthesizeColumnsAvx2});
    return k;
}();

constexpr float kH0 = 0.482962906f, kH1 = 0.836516321f, kH2 = 0.224143863f, kH3 = -0.129409522f;

// A plane of stride x rows floats and a RowScratch as the worker passes it: gather at its
// start, result at its second row (rows of max(S, R) + 4 floats, so a narrow test plane
// has longer ones).
struct Plane {
    Plane(int stride, int rows, float fill = 0.0f)
        : stride(stride), rows(rows), rowLength((stride > rows ? stride : rows) + 4),
          geometry(PlaneGeometryFor(stride, rows)),
          data(size_t(stride) * rows, fill), scratch(geometry.rowScratchFloats, -7.0f) {}
    float& at(int x, int y) { return data[size_t(y) * stride + x]; }
    void Run(ColumnFn fn, int first, int end) {
        fn(&geometry, data.data(), first, end, scratch.data(), scratch.data() + rowLength);
    }
    int stride, rows, rowLength;
    PlaneGeometry geometry;
    AlignedBuffer<float> data;
    AlignedBuffer<float> scratch;
};

TEST(SynthesizeColumns, VectorMatchesScalar) {
    struct Shape {
        int stride, rows, first, end;
    };
    // The groups of 64, 16, 8, 4 and single columns in turn: 3 .. 98 takes each once from
    // an odd start; 100 .. 244 two of 64 and one of 16; whole planes of every class.
    const Shape shapes[] = {{40, 16, 0, 40},          {1024, 512, 0, 37},       {1536, 1280, 700, 705},
                            {2048, 1280, 2040, 2048}, {1024, 512, 3, 98},       {1536, 1280, 100, 244},
                            {1024, 512, 0, 1024},     {1536, 1280, 0, 1536},    {2048, 1280, 0, 2048}};
    testsupport::Rng rng(99);
    for (const Kernel& kernel : kKernels) {
        if (kernel.run == SynthesizeColumnsScalar) continue;
        for (const Shape& sh : shapes) {
            SCOPED_TRACE(kernel.name);
            Plane vec(sh.stride, sh.rows), sca(sh.stride, sh.rows);
            for (size_t i = 0; i < vec.data.size(); ++i) vec.data[i] = rng.Uniform(-4000, 4000);
            sca.data.CopyFrom(vec.data);
            std::vector<float> input(vec.data.data(), vec.data.data() + vec.data.size());
            vec.Run(kernel.run, sh.first, sh.end);
            sca.Run(SynthesizeColumnsScalar, sh.first, sh.end);
            ASSERT_TRUE(testsupport::SameBits(sca.data.data(), vec.data.data(), vec.data.size(), [&](size_t i) {
                std::ostringstream os;
                const int x = int(i % sh.stride), y = int(i / sh.stride);
                os << "column " << x << ", row " << y << ", input there " << input[i];
                return os.str();
            })) << "stride " << sh.stride << ", rows " << sh.rows;
            // Columns outside the range keep their values.
            for (int y = 0; y < sh.rows; ++y)
                for (int x = 0; x < sh.stride; ++x)
                    if (x < sh.first || x >= sh.end) {
                        ASSERT_EQ(vec.at(x, y), input[size_t(y) * sh.stride + x]);
                    }
        }
    }
}

TEST(SynthesizeColumns, ImpulsesAndConstants) {
    const int stride = 16, rows = 16, half = rows / 2;
    struct Case {
        const char* what;
        std::vector<std::pair<int, float>> input;   // (row, value) in the column
        std::vector<std::pair<int, float>> output;  // (row, value), all others zero
    };
    const Case cases[] = {
        {"first detail coefficient", {{half, 1.0f}}, {{0, kH3}, {1, -kH2}, {2, kH1}, {3, -kH0}}},
        {"last low-band coefficient wraps to the start", {{half - 1, 1.0f}}, {{rows - 2, kH0}, {rows - 1, kH1}, {0, kH2}, {1, kH3}}},
        {"last detail coefficient wraps to the start", {{rows - 1, 1.0f}}, {{rows - 2, kH3}, {rows - 1, -kH2}, {0, kH1}, {1, -kH0}}},
        {"middle low-band coefficient", {{3, 1.0f}}, {{6, kH0}, {7, kH1}, {8, kH2}, {9, kH3}}},
    };
    for (const Kernel& kernel : kKernels) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kernel.name) + ": " + c.what);
            // Columns 0 .. 12: the vector kernel takes eight together, then four, then
            // one alone; the case sits in one column of each.
            Plane plane(stride, rows);
            for (auto [row, v] : c.input) plane.at(5, row) = plane.at(9, row) = plane.at(12, row) = v;
            plane.Run(kernel.run, 0, 13);
            std::vector<float> expected(rows, 0.0f);
            for (auto [row, v] : c.output) expected[row] = v;
            for (int x : {5, 9, 12})
                for (int y = 0; y < rows; ++y) EXPECT_EQ(plane.at(x, y), expected[y]) << "column " << x << ", row " << y;
        }
        // Upper half constant a, lower half zero: a / sqrt(2) in every row.
        Plane plane(stride, rows);
        for (int x = 0; x < stride; ++x)
            for (int y = 0; y < half; ++y) plane.at(x, y) = 1000.0f;
        plane.Run(kernel.run, 0, stride);
        for (int x = 0; x < stride; ++x)
            for (int y = 0; y < rows; ++y) EXPECT_NEAR(plane.at(x, y), 1000.0 / std::sqrt(2.0), 2e-4) << kernel.name;
    }
}

TEST(SynthesizeColumns, InvertsTheColumnAnalysis) {
    // L[m] = h0 x[2m] + h1 x[2m+1] + h2 x[2m+2] + h3 x[2m+3], H[m] = h3 x[2m] - h2 x[2m+1]
    // + h1 x[2m+2] - h0 x[2m+3], indices modulo R.
    const double s3 = std::sqrt(3.0), d = 4.0 * std::sqrt(2.0);
    const double h[4] = {(1 + s3) / d, (3 + s3) / d, (3 - s3) / d, (1 - s3) / d};
    for (int rows : {512, 1280}) {
        const int stride = 8, half = rows / 2;
        testsupport::Rng rng{uint32_t(rows)};
        std::vector<std::vector<float>> columns(stride, std::vector<float>(rows));
        Plane plane(stride, rows);
        for (int x = 0; x < stride; ++x) {
            auto& col = columns[x];
            for (int y = 0; y < rows; ++y) col[y] = (x == 0) ? 300.0f : rng.Uniform(-2000, 2000);
            col[0] = 2000.0f, col[rows - 1] = -2000.0f;  // sharp values at the wrapped ends
            for (int m = 0; m < half; ++m) {
                const double a = col[2 * m], b = col[2 * m + 1], c = col[(2 * m + 2) % rows], e = col[(2 * m + 3) % rows];
                plane.at(x, m) = float(h[0] * a + h[1] * b + h[2] * c + h[3] * e);
                plane.at(x, half + m) = float(h[3] * a - h[2] * b + h[1] * c - h[0] * e);
            }
        }
        for (const Kernel& kernel : kKernels) {
            Plane run(stride, rows);
            run.data.CopyFrom(plane.data);
            run.Run(kernel.run, 0, stride);
            for (int x = 0; x < stride; ++x)
                for (int y = 0; y < rows; ++y)
                    ASSERT_NEAR(run.at(x, y), columns[x][y], 2000 * 2e-6)
                        << kernel.name << ", rows " << rows << ", column " << x << ", row " << y;
        }
    }
}

TEST(SynthesizeColumns, EmptyRangeTouchesNothing) {
    for (const Kernel& kernel : kKernels) {
        Plane plane(16, 16, 3.0f);
        plane.Run(kernel.run, 4, 4);
        plane.Run(kernel.run, 9, 2);
        for (size_t i = 0; i < plane.data.size(); ++i) ASSERT_EQ(plane.data[i], 3.0f) << kernel.name;
        for (size_t i = 0; i < plane.scratch.size(); ++i) ASSERT_EQ(plane.scratch[i], -7.0f) << kernel.name;
    }
}

}  // namespace
