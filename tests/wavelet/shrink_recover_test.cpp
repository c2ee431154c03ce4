// ShrinkBands: the decision table, NaN handling, the one-sided ends, decisions taken from
// the values before the call; RecoverLowBand: twins, footprint and round trips.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "kernel_compare.h"
#include "signals.h"
#include "wavelet/wavelet_kernels.h"

namespace {

using testsupport::SameBits;
using testsupport::Show;

// Comparisons with NaN are false, and the tables below rely on that: a NaN coefficient or
// neighbour protects its position, a NaN threshold zeroes nothing, and a NaN structure limit
// leaves both bands as they were.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kFloor = 0.565674007f;

using ShrinkFn = ShrinkBandsFn*;
// Indexed together with kShrinkerNames, so the order must match. The loops below run over indices
// 0 and 1, so a further entry needs their bounds changed as well.
const ShrinkFn kShrinkers[] = {ShrinkBandsScalar, ShrinkBandsSse3};
const char* const kShrinkerNames[] = {"scalar", "vector"};

// Two bands of n values held where ShrinkBands finds them, at base[n .. 2n).
struct BandPair {
    // The lower half of each array keeps -7.0 as a guard, which TouchesOnlyTheTwoBands checks
    // after a call. Only the upper half gets the fill value.
    explicit BandPair(int n, float fill = 1.0f) : n(n), a(2 * n, -7.0f), b(2 * n, -7.0f) {
        for (int k = 0; k < n; ++k) a[n + k] = b[n + k] = fill;
    }
    // k counts from the start of the band, so it must stay in 0 .. n-1. A negative k would land in
    // the guard half.
    float& A(int k) { return a[n + k]; }
    float& B(int k) { return b[n + k]; }
    int n;
    std::vector<float> a, b;
};

// One position k of a 16-long band pair whose other positions hold 1.0 (smooth neighbours).
struct DecisionCase {
    const char* what;
    // Values put at position k. With both neighbours at 1.0 the second difference is |2a - 2|, so
    // a = 3 gives 4 and a = 10 gives 18; b works the same way.
    float a, b;
    // t is the largest magnitude that gets zeroed. u is the structure limit, which protects once a
    // magnitude or a second difference reaches it.
    float t, u;
    uint8_t animation;
    float expectA, expectB;
};

// A position is protected, keeping both coefficients, if either one is below the floor, at or
// above u, NaN, or has a second difference at or above u. Otherwise each coefficient is judged
// alone against t. With a = 5, b = 2, t = 4, u = 16 the second differences are 8 and 2, so nothing
// protects: 5 stays and 2 becomes 0.
const DecisionCase kDecisions[] = {
    {"structure limit 0.1: off", 3.0f, 2.0f, 4.0f, 0.1f, 0, 3.0f, 2.0f},
    {"structure limit 0: off", 3.0f, 2.0f, 4.0f, 0.0f, 0, 3.0f, 2.0f},
    {"structure limit NaN: off", 3.0f, 2.0f, 4.0f, kNaN, 0, 3.0f, 2.0f},
    {"both small: both zeroed", 3.0f, 2.0f, 4.0f, 16.0f, 0, 0.0f, 0.0f},
    {"negative values become +0", -3.0f, -2.0f, 4.0f, 16.0f, 0, 0.0f, 0.0f},
    {"a below the floor protects", 0.3f, 2.0f, 4.0f, 16.0f, 0, 0.3f, 2.0f},
    {"b below the floor protects", 2.0f, -0.3f, 4.0f, 16.0f, 0, 2.0f, -0.3f},
    {"a at the floor does not protect", kFloor, 2.0f, 4.0f, 16.0f, 0, 0.0f, 0.0f},
    {"b at the structure limit protects", 2.0f, 20.0f, 4.0f, 16.0f, 0, 2.0f, 20.0f},
    {"a at exactly u protects", 16.0f, 2.0f, 4.0f, 16.0f, 0, 16.0f, 2.0f},
    {"a above t keeps, b is zeroed", 5.0f, 2.0f, 4.0f, 16.0f, 0, 5.0f, 0.0f},
    {"a equal to t is zeroed", 4.0f, 2.0f, 4.0f, 16.0f, 0, 0.0f, 0.0f},
    {"b equal to t is zeroed", 2.0f, -4.0f, 4.0f, 16.0f, 0, 0.0f, 0.0f},
    {"b above t keeps, a is zeroed", 2.0f, -4.5f, 4.0f, 16.0f, 0, 0.0f, -4.5f},
    {"0.4 protects without animation", 0.4f, 2.0f, 4.0f, 16.0f, 0, 0.4f, 2.0f},
    {"0.4 does not protect in animation", 0.4f, 2.0f, 4.0f, 16.0f, 1, 0.0f, 0.0f},
    {"animation flag is any nonzero byte", 0.4f, 2.0f, 4.0f, 16.0f, 0x80, 0.0f, 0.0f},
    {"spike of 8: da 14 does not protect", 8.0f, 2.0f, 4.0f, 16.0f, 0, 8.0f, 0.0f},
    {"spike of 10: da 18 protects", 10.0f, 2.0f, 4.0f, 16.0f, 0, 10.0f, 2.0f},
    {"NaN in a protects and stays", kNaN, 2.0f, 4.0f, 16.0f, 0, kNaN, 2.0f},
    {"NaN in b protects and stays", 2.0f, kNaN, 4.0f, 16.0f, 0, 2.0f, kNaN},
    {"infinity protects", -kInf, 2.0f, 4.0f, 16.0f, 0, -kInf, 2.0f},
    {"NaN threshold zeroes nothing", 3.0f, 2.0f, kNaN, 16.0f, 0, 3.0f, 2.0f},
    {"infinite limit: only magnitudes decide", 3.0f, 2.0f, 4.0f, kInf, 0, 0.0f, 0.0f},
};

// Compares bit patterns because == would reject an expected NaN and would accept -0 where the
// table demands +0.
bool SameFloat(float x, float y) { return testsupport::BitsOf(x) == testsupport::BitsOf(y); }

TEST(ShrinkBands, DecisionTable) {
    for (int which = 0; which < 2; ++which) {
        for (const auto& c : kDecisions) {
            // Position 5 sits inside a block of four, position 4 starts one.
            for (int k : {4, 5}) {
                SCOPED_TRACE(std::string(kShrinkerNames[which]) + ": " + c.what + ", position " + std::to_string(k));
                // The kernels work in place, so each kernel, case and position needs a fresh pair.
                BandPair p(16, 1.0f);
                p.A(k) = c.a;
                p.B(k) = c.b;
                kShrinkers[which](16, p.a.data(), p.b.data(), c.t, c.u, c.animation);
                EXPECT_TRUE(SameFloat(p.A(k), c.expectA)) << "a = " << Show(p.A(k));
                EXPECT_TRUE(SameFloat(p.B(k), c.expectB)) << "b = " << Show(p.B(k));
            }
        }
    }
}

// With 2.0 everywhere the second differences are 0 and the magnitude lies between the floor and t
// = 4, so the bands really are rewritten while the guard halves must stay at -7.0.
TEST(ShrinkBands, TouchesOnlyTheTwoBands) {
    for (int which = 0; which < 2; ++which) {
        BandPair p(32, 2.0f);
        kShrinkers[which](32, p.a.data(), p.b.data(), 4.0f, 16.0f, 0);
        for (int k = 0; k < 32; ++k) {
            EXPECT_EQ(p.a[k], -7.0f) << kShrinkerNames[which] << " companion below n at " << k;
            EXPECT_EQ(p.b[k], -7.0f) << kShrinkerNames[which] << " detail below n at " << k;
            EXPECT_TRUE(SameFloat(p.A(k), 0.0f)) << k;
        }
    }
}

// Neighbourhoods around one position k that show a fault when the ends wrap, when they
// are zero-padded, when a decision looks at values already changed by the call, or when
// a magnitude test is lost behind a second-difference test. Unlisted values: a = 1, b = 2,
// so an unprotected position loses both coefficients.
struct NeighbourCase {
    const char* what;
    int k;
    // Position and value pairs, counted from the start of the band and written over the background
    // of a = 1 and b = 2.
    std::vector<std::pair<int, float>> a, b;
    bool expectZeroed;  // a[k] (when <= t) and b[k] zeroed?
};

// At an end only one neighbour counts. For the first row in b, db = |3 + 6| = 9 stays below u =
// 16, while wrapping to the -20 at the far end would give 32 and protect.
TEST(ShrinkBands, SecondDifferencesAtTheEndsAndFromOriginalValues) {
    const int n = 16;
    const NeighbourCase cases[] = {
        // One-sided at the start: da = a[0] - a[1] = 7. Wrapped it would be 18 + 20 - 2 = 36,
        // zero-padded 18 - 2 = 16; either would protect.
        {"first position, one-sided", 0, {{0, 9.0f}, {1, 2.0f}, {n - 1, -20.0f}}, {}, true},
        {"last position, one-sided", n - 1, {{n - 1, 9.0f}, {n - 2, 2.0f}, {0, -20.0f}}, {}, true},
        {"first position, one-sided in b", 0, {}, {{0, 3.0f}, {1, -6.0f}, {n - 1, -20.0f}}, true},
        // A genuine one-sided difference at or above u protects.
        {"first position, one-sided 17", 0, {{0, 9.0f}, {1, -8.0f}}, {}, false},
        {"last position, one-sided 17", n - 1, {{n - 1, 9.0f}, {n - 2, -8.0f}}, {}, false},
        {"last position, one-sided 17 in b", n - 1, {}, {{n - 1, 3.0f}, {n - 2, -14.0f}}, false},
        // Position k-1 (a = 3) is zeroed by the call; position k must still see 3 there:
        // da = 20 - 3 - 3 = 14 keeps it unprotected (with 0 it would be 17).
        {"left neighbour zeroed by the call, same block", 6, {{5, 3.0f}, {6, 10.0f}, {7, 3.0f}}, {}, true},
        {"left neighbour zeroed by the call, previous block", 4, {{3, 3.0f}, {4, 10.0f}, {5, 3.0f}}, {}, true},
        {"left neighbour zeroed by the call, in b", 4, {}, {{3, 3.0f}, {4, 10.0f}, {5, 3.0f}}, true},
        // Magnitudes at u with small second differences (14): only the magnitude protects.
        {"a at exactly u protects on its own", 6, {{5, 9.0f}, {6, 16.0f}, {7, 9.0f}}, {}, false},
        {"a just below u", 6, {{5, 9.0f}, {6, 15.99f}, {7, 9.0f}}, {}, true},
        {"b at exactly u protects on its own", 6, {}, {{5, 9.0f}, {6, -16.0f}, {7, 9.0f}}, false},
        // Second differences exactly at u protect; a NaN neighbour makes da NaN, which protects.
        {"db of exactly u protects", 6, {}, {{5, -6.0f}, {6, 3.0f}, {7, -4.0f}}, false},
        {"NaN neighbour protects", 6, {{5, kNaN}}, {}, false},
        {"NaN neighbour in b protects", 6, {}, {{7, kNaN}}, false},
    };
    for (int which = 0; which < 2; ++which) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kShrinkerNames[which]) + ": " + c.what);
            BandPair p(n, 1.0f);
            // The constructor gives both bands the same fill, so b is raised to 2 before the
            // listed values go in.
            for (int k = 0; k < n; ++k) p.B(k) = 2.0f;
            for (auto [k, v] : c.a) p.A(k) = v;
            for (auto [k, v] : c.b) p.B(k) = v;
            // Read before the call, because the kernel overwrites the bands and the expectation
            // depends on the old magnitudes.
            const float a0 = p.A(c.k), b0 = p.B(c.k);
            kShrinkers[which](n, p.a.data(), p.b.data(), 4.0f, 16.0f, 0);
            // The 4.0 here must equal the t passed to the kernel. For a = 10 and b = 2 in an
            // unprotected row, a is expected to stay 10, so only b shows that the position was not
            // protected.
            const bool zeroA = std::fabs(a0) <= 4.0f && c.expectZeroed;
            const bool zeroB = std::fabs(b0) <= 4.0f && c.expectZeroed;
            EXPECT_TRUE(SameFloat(p.A(c.k), zeroA ? 0.0f : a0)) << "a = " << Show(p.A(c.k));
            EXPECT_TRUE(SameFloat(p.B(c.k), zeroB ? 0.0f : b0)) << "b = " << Show(p.B(c.k));
        }
    }
}

TEST(ShrinkBands, VectorMatchesScalarOnRandomBands) {
    testsupport::Rng rng(42);
    for (int n : {12, 16, 32, 64, 640, 1024}) {
        for (int round = 0; round < 20; ++round) {
            BandPair scalar(n), vector(n);
            const float spread = rng.Uniform(1.0f, 40.0f);
            for (int k = 0; k < n; ++k) {
                auto value = [&] {
                    // A few draws become NaN, negative zero or the exact floor, values that a
                    // uniform draw would hardly ever hit.
                    const int kind = rng.Int(0, 40);
                    if (kind == 0) return kNaN;
                    if (kind == 1) return -0.0f;
                    if (kind == 2) return kFloor;
                    return rng.Uniform(-spread, spread);
                };
                // One draw feeds both pairs, so the two kernels start from identical bits.
                scalar.A(k) = vector.A(k) = value();
                scalar.B(k) = vector.B(k) = value();
            }
            const float t = rng.Uniform(0.0f, 8.0f);
            // Round 0 uses the limit that switches shrinking off. The other rounds keep u at four
            // times t, the ratio of 16 to 4 used in the tables above.
            const float u = round == 0 ? 0.1f : 4.0f * t;
            const uint8_t animation = uint8_t(round % 2);
            // Copies of the input for the failure message, since both kernels overwrite their
            // bands.
            const std::vector<float> a0 = scalar.a, b0 = scalar.b;
            ShrinkBandsScalar(n, scalar.a.data(), scalar.b.data(), t, u, animation);
            ShrinkBandsSse3(n, vector.a.data(), vector.b.data(), t, u, animation);
            auto in = [&](size_t i) {
                // The index runs over the whole array of 2n, so the remainder gives the band
                // position in either half.
                const size_t k = i % n;
                return "a " + Show(a0[n + k]) + ", b " + Show(b0[n + k]) + ", t " + Show(t) + ", u " + Show(u);
            };
            ASSERT_TRUE(SameBits(scalar.a, vector.a, in)) << "n = " << n << ", round " << round;
            ASSERT_TRUE(SameBits(scalar.b, vector.b, in)) << "n = " << n << ", round " << round;
        }
    }
}

// ---- RecoverLowBand ----

// Bands of L by the filters the analysis applies to its low band, in double.
void BandsOfLowBand(const std::vector<float>& low, std::vector<float>& bands) {
    const int n = int(low.size());
    // These weights sum to 1, so a constant low band passes unchanged into the first band.
    const double q[4] = {-1 / 16.0, 9 / 16.0, 9 / 16.0, -1 / 16.0};
    const double r3 = std::sqrt(3.0);
    // These weights sum to 0, so a constant low band gives a second band of zero, apart from
    // rounding.
    const double p[4] = {(2 - r3) / 16, -(6 - r3) / 16, (6 + r3) / 16, -(2 + r3) / 16};
    bands.assign(2 * n, 0.0f);
    for (int k = 0; k < n; ++k) {
        double a = 0, c = 0;
        for (int j = 0; j < 4; ++j) {
            // Reads positions k-2 .. k+1 with wrapping. The remainder of a negative number is
            // negative in C++, hence the added n: for k = 0, j = 0, n = 32 the index is -2, then
            // 30.
            const double v = low[((k - 2 + j) % n + n) % n];
            a += q[j] * v;
            c += p[j] * v;
        }
        bands[k] = float(a);
        bands[n + k] = float(c);
    }
}

TEST(RecoverLowBand, VectorMatchesScalar) {
    for (int n : {8, 12, 32, 256, 640}) {
        // A signal of 2n samples serves directly as the two bands, A in the first n values and C
        // in the rest, so the inputs need not come from an analysis.
        const auto signals = wavelettest::EdgeSignals(2 * n, 700 + n);
        for (const auto& s : signals) {
            SCOPED_TRACE(s.name + ", n = " + std::to_string(n));
            // Four extra elements at the end hold -9.0 to show writes past n.
            std::vector<float> scalar(n + 4, -9.0f), vector(n + 4, -9.0f);
            RecoverLowBandScalar(s.values.data(), n, scalar.data());
            RecoverLowBandSse3(s.values.data(), n, vector.data());
            EXPECT_TRUE(SameBits(scalar, vector, [&](size_t k) {
                return "A[k] " + Show(s.values[k % n]) + ", C[k] " + Show(s.values[n + k % n]);
            }));
            // The comparison above would miss both kernels overrunning with the same values, so
            // the guard is also checked on its own.
            for (int k = n; k < n + 4; ++k) ASSERT_EQ(vector[k], -9.0f) << "written beyond n at " << k;
        }
    }
}

// The comparison is exact: the weights applied to A must reproduce -41.5 with no rounding error
// left over.
TEST(RecoverLowBand, ConstantApproximationAndZeroCompanion) {
    const int n = 32;
    std::vector<float> src(2 * n, 0.0f), dst(n);
    std::fill(src.begin(), src.begin() + n, -41.5f);
    RecoverLowBandSse3(src.data(), n, dst.data());
    for (int k = 0; k < n; ++k) EXPECT_EQ(dst[k], -41.5f) << k;
}

TEST(RecoverLowBand, ImpulseReachesFourOutputsWrappingAtBothEnds) {
    const int n = 16;
    for (int band = 0; band < 2; ++band) {
        for (int p : {0, 1, 7, n - 2, n - 1}) {
            std::vector<float> src(2 * n, 0.0f), dst(n);
            src[band * n + p] = 1.0f;
            RecoverLowBandSse3(src.data(), n, dst.data());
            // L[k] reads positions k-1 .. k+2.
            for (int k = 0; k < n; ++k) {
                // True when p - k is -1, 0, 1 or 2 modulo n. With n = 16, an impulse at p = 0
                // reaches L[14], L[15], L[0] and L[1]; for k = 14 the expression gives 3, for k =
                // 13 it gives 4.
                const bool covers = (p - k + n + 1) % n <= 3;
                EXPECT_EQ(dst[k] != 0.0f, covers) << (band ? "C" : "A") << " impulse at " << p << ", L[" << k << "]";
            }
        }
    }
}

TEST(RecoverLowBand, ReturnsTheLowBandItsBandsWereMadeFrom) {
    for (int n : {12, 32, 256, 640}) {
        for (const auto& s : wavelettest::EdgeSignals(n, 900 + n)) {
            // An infinite sample would make the peak, and with it the tolerance below, infinite.
            if (s.name == "huge" || s.name == "tiny" || s.name == "one infinite sample") continue;
            SCOPED_TRACE(s.name + ", n = " + std::to_string(n));
            std::vector<float> bands, dst(n);
            BandsOfLowBand(s.values, bands);
            RecoverLowBandSse3(bands.data(), n, dst.data());
            // The error allowed scales with the signal's peak, so a peak of 1000 allows about
            // 0.001. The lower bound keeps the tolerance above zero for an all-zero signal.
            const float tolerance = 1e-6f * std::fmax(wavelettest::MaxAbs(s.values.data(), n), 1e-30f);
            for (int k = 0; k < n; ++k) ASSERT_NEAR(dst[k], s.values[k], tolerance) << k;
        }
    }
}

TEST(RecoverLowBand, AfterAnalysisGivesTheD4LowBand) {
    const double r3 = std::sqrt(3.0), d = 4 * std::sqrt(2.0);
    // The four D4 scaling weights, which sum to the square root of 2, so a constant signal of 1
    // has a low band of about 1.414.
    const double h[4] = {(1 + r3) / d, (3 + r3) / d, (3 - r3) / d, (1 - r3) / d};
    for (int n : {32, 640}) {
        for (const auto& s : wavelettest::EdgeSignals(2 * n, 1100 + n)) {
            if (s.name == "huge" || s.name == "tiny" || s.name == "one infinite sample") continue;
            SCOPED_TRACE(s.name + ", n = " + std::to_string(n));
            std::vector<float> line(2 * n), detail(2 * n), low(n);
            // The same 2n buffer is passed for two arguments and then read by RecoverLowBand as A
            // followed by C. The detail output plays no part in the check.
            AnalyzeLevelSse3(s.values.data(), n, line.data(), line.data(), detail.data());
            RecoverLowBandSse3(line.data(), n, low.data());
            const float tolerance = 1e-6f * std::fmax(wavelettest::MaxAbs(s.values.data(), 2 * n), 1e-30f);
            for (int k = 0; k < n; ++k) {
                double expected = 0;
                // Each output moves two samples along the signal and wraps at its end: with n =
                // 32, k = 31 reads samples 62, 63, 0 and 1.
                for (int j = 0; j < 4; ++j) expected += h[j] * s.values[(2 * k + j) % (2 * n)];
                ASSERT_NEAR(low[k], expected, tolerance) << k;
            }
        }
    }
}

}  // namespace
