// The three-frame least-squares fit: the SSE3 kernel against its scalar twin, the
// worked cases, per-lane thresholds, which line is which, and the absence of any true
// division under the driver's floating-point mode, for every form of the kernel.
#include <gtest/gtest.h>
#include <pmmintrin.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "aligned_buffer.h"
#include "kernel_compare.h"
#include "platform/kernel_level.h"
#include "temporal/temporal_kernels.h"

namespace {

using testsupport::AlignedBuffer;

using FitFn = TemporalFitFn*;

struct Kernel {
    const char* name;
    FitFn fit;
};
// The AVX2 form where the processor offers it.
const std::vector<Kernel> kKernels = [] {
    std::vector<Kernel> k{{"sse3", TemporalFitSse3}, {"scalar", TemporalFitScalar}};
    if (platform::AtLeast(platform::OfferedKernelLevel(), platform::KernelLevel::Avx2)) k.push_back({"avx2", TemporalFitAvx2});
    return k;
}();

// Three slots of `count` floats each, laid out one after the other as in a ring array.
struct Ring {
    explicit Ring(int count) : count(count), data(size_t(3) * count, 0.0f) {}
    float* slot(int s) { return data.data() + size_t(s) * count; }
    // Runs `fit` with slots previous, current and next as its three lines.
    void Fit(FitFn fit, int previous, int current, int next, int n, float* out, const float* thresholds) {
        fit(slot(previous), slot(current), slot(next), n, out, thresholds);
    }
    int count;
    AlignedBuffer<float> data;
};

struct Thresholds {
    explicit Thresholds(float t) : v(4, t) {}
    Thresholds(float a, float b, float c, float d) : v(4) { v[0] = a, v[1] = b, v[2] = c, v[3] = d; }
    AlignedBuffer<float> v;
};

// Distance in units in the last place between two finite floats of the same sign.
int64_t UlpDistance(float a, float b) {
    int32_t ia, ib;
    std::memcpy(&ia, &a, 4);
    std::memcpy(&ib, &b, 4);
    return std::llabs(int64_t(ia) - int64_t(ib));
}

// Runs one group of four identical elements through a kernel.
float FitOne(FitFn fit, float p, float c, float q, float t) {
    Ring ring(4);
    for (int k = 0; k < 4; ++k) ring.slot(0)[k] = p, ring.slot(1)[k] = c, ring.slot(2)[k] = q;
    Thresholds limits(t);
    AlignedBuffer<float> out(4, -1.0f);
    ring.Fit(fit, 0, 1, 2, 4, out.data(), limits.v.data());
    for (int k = 1; k < 4; ++k) EXPECT_EQ(testsupport::BitsOf(out[0]), testsupport::BitsOf(out[k]));
    return out[0];
}

TEST(TemporalFit, WorkedCases) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        float t, p, c, q;
        float expected;
        int maxUlps;  // -1: bit-exact
    };
    const Case cases[] = {
        {"both accepted: mean", 10, 100, 104, 108, 104, 1},
        {"differences equal to the threshold reject", 4, 100, 104, 108, 104, -1},
        {"previous only: current kept, not the two-point mean", 10, 100, 104, 200, 104, 1},
        {"next only", 10, 0, 104, 107, 104, 1},
        {"all equal", 10, 100, 100, 100, 100, 1},
        {"neighbours the same frame", 10, 98, 100, 98, 296.0f / 3.0f, 1},
        {"negative values", 10, -50, -47, -41, -46, 1},
        {"zero threshold rejects even equal values", 0, 7, 7, 7, 7, -1},
        {"NaN neighbour rejected", 10, nan, 104, 300, 104, -1},
        {"infinite neighbours rejected", 10, inf, 104, -inf, 104, -1},
    };
    for (const Kernel& kernel : kKernels) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kernel.name) + ": " + c.what);
            const float out = FitOne(kernel.fit, c.p, c.c, c.q, c.t);
            if (c.maxUlps < 0) {
                EXPECT_EQ(testsupport::BitsOf(out), testsupport::BitsOf(c.expected)) << out;
            } else {
                EXPECT_LE(UlpDistance(out, c.expected), c.maxUlps) << out << " vs " << c.expected;
            }
        }
        // A NaN current value rejects both neighbours and passes through.
        const float out = FitOne(kernel.fit, 1, nan, 1, 10);
        EXPECT_TRUE(std::isnan(out)) << kernel.name;
    }
}

TEST(TemporalFit, ElementUsesLaneOfItsIndex) {
    // p = q = c + 2: a lane whose threshold is above 2 averages, the others keep c.
    const int count = 12;
    Ring ring(count);
    for (int k = 0; k < count; ++k) {
        ring.slot(1)[k] = float(10 * k);
        ring.slot(0)[k] = ring.slot(2)[k] = float(10 * k + 2);
    }
    Thresholds limits(2.0f, 2.5f, 1.0f, 50.0f);
    for (const Kernel& kernel : kKernels) {
        AlignedBuffer<float> out(count);
        ring.Fit(kernel.fit, 0, 1, 2, count, out.data(), limits.v.data());
        for (int k = 0; k < count; ++k) {
            const float c = float(10 * k);
            if (k % 4 == 0 || k % 4 == 2) {
                EXPECT_EQ(out[k], c) << kernel.name << " element " << k;
            } else {
                EXPECT_NEAR(out[k], c + 4.0f / 3.0f, 1e-4) << kernel.name << " element " << k;
            }
        }
    }
}

TEST(TemporalFit, ReadsPreviousCurrentAndNextInThatOrder) {
    // Slots in ring order 0, 1, 2 hold next, current and previous. With the right
    // slots only the previous value is accepted and the current one is kept; any mix-up
    // of the current slot moves the result.
    const int count = 8;
    Ring ring(count);
    for (int k = 0; k < count; ++k) {
        ring.slot(2)[k] = 51.0f;  // previous
        ring.slot(1)[k] = 50.0f;  // current
        ring.slot(0)[k] = 53.0f;  // next
    }
    Thresholds limits(2.5f);
    for (const Kernel& kernel : kKernels) {
        AlignedBuffer<float> out(count);
        ring.Fit(kernel.fit, 2, 1, 0, count, out.data(), limits.v.data());
        for (int k = 0; k < count; ++k) EXPECT_NEAR(out[k], 50.0f, 1e-5) << kernel.name << " element " << k;
    }
}

TEST(TemporalFit, WritesExactlyCountElements) {
    for (int count : {4, 12, 64}) {
        Ring ring(count + 8);
        testsupport::Rng rng(7);
        for (auto* s : {ring.slot(0), ring.slot(1), ring.slot(2)})
            for (int k = 0; k < count + 8; ++k) s[k] = rng.Uniform(-100, 100);
        std::vector<float> before(ring.data.data(), ring.data.data() + ring.data.size());
        Thresholds limits(30.0f);
        for (const Kernel& kernel : kKernels) {
            AlignedBuffer<float> out(count + 8, 12345.0f);
            ring.Fit(kernel.fit, 0, 1, 2, count, out.data(), limits.v.data());
            for (int k = count; k < count + 8; ++k) EXPECT_EQ(out[k], 12345.0f) << kernel.name << " " << k;
            for (size_t i = 0; i < before.size(); ++i) ASSERT_EQ(before[i], ring.data[i]) << "input changed";
        }
    }
}

// Random lines with special values sprinkled in, under the default floating-point mode
// and under the driver's (flush to zero, division by zero unmasked).
TEST(TemporalFit, VectorMatchesScalar) {
    const float specials[] = {0.0f,
                              -0.0f,
                              std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::denorm_min(),
                              -1e-40f,
                              3e38f,
                              -3e38f};
    const unsigned savedCsr = _mm_getcsr();
    for (unsigned csr : {0x1F80u, 0x9D80u}) {
        testsupport::Rng rng(1234 + csr);
        for (int count : {4, 32, 64, 80, 96, 128}) {
            for (int round = 0; round < 40; ++round) {
                Ring ring(count);
                const float scale = (round % 4 == 0) ? 1e-3f : (round % 4 == 1) ? 10.0f : 3000.0f;
                for (int k = 0; k < count; ++k) {
                    const float c = rng.Uniform(-scale, scale);
                    ring.slot(1)[k] = c;
                    ring.slot(0)[k] = c + rng.Uniform(-scale, scale) * 0.2f;
                    ring.slot(2)[k] = c + rng.Uniform(-scale, scale) * 0.2f;
                    if (rng.Int(0, 9) == 0) ring.slot(rng.Int(0, 2))[k] = specials[rng.Int(0, 8)];
                }
                const int order = round % 3;
                Thresholds limits(rng.Uniform(0, scale * 0.2f), rng.Uniform(0, scale * 0.2f),
                                  rng.Uniform(0, scale * 0.2f), (round % 5 == 0) ? 0.01f : scale * 0.1f);
                AlignedBuffer<float> vec(count), sca(count);
                _mm_setcsr(csr);
                ring.Fit(TemporalFitSse3, (order + 2) % 3, order, (order + 1) % 3, count, vec.data(), limits.v.data());
                ring.Fit(TemporalFitScalar, (order + 2) % 3, order, (order + 1) % 3, count, sca.data(),
                         limits.v.data());
                _mm_setcsr(savedCsr);
                const float* p = ring.slot((order + 2) % 3);
                const float* c = ring.slot(order);
                const float* q = ring.slot((order + 1) % 3);
                ASSERT_TRUE(testsupport::SameBits(sca.data(), vec.data(), size_t(count), [&](size_t k) {
                    std::ostringstream os;
                    os << "p " << testsupport::Show(p[k]) << ", c " << testsupport::Show(c[k]) << ", q "
                       << testsupport::Show(q[k]) << ", T " << testsupport::Show(limits.v[k % 4]);
                    return os.str();
                })) << "count " << count << ", round " << round << ", csr 0x" << std::hex << csr;
            }
        }
    }
}

TEST(TemporalFit, NoNeighbourRaisesNoDivisionByZero) {
    // Every element without an accepted neighbour has U = 0. Under the driver's mode a
    // true division would trap; the reciprocal estimate must leave the flag clear too.
    const int count = 64;
    Ring ring(count);
    for (int k = 0; k < count; ++k) {
        ring.slot(1)[k] = float(k);
        ring.slot(0)[k] = float(k) + 500.0f;
        ring.slot(2)[k] = float(k) - 500.0f;
    }
    Thresholds limits(0.0099999998f);
    const unsigned savedCsr = _mm_getcsr();
    for (const Kernel& kernel : kKernels) {
        AlignedBuffer<float> out(count);
        _mm_setcsr(0x9D80u);
        ring.Fit(kernel.fit, 0, 1, 2, count, out.data(), limits.v.data());
        const unsigned flags = _mm_getcsr();
        _mm_setcsr(savedCsr);
        EXPECT_EQ(flags & 0x4u, 0u) << kernel.name << ": division-by-zero flag raised";
        for (int k = 0; k < count; ++k) EXPECT_EQ(out[k], float(k)) << kernel.name << " element " << k;
    }
}

}  // namespace
