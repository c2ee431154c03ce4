// AnalyzeLevel and SynthesizeLevel: vector against scalar twin bit for bit, the known
// responses of the filters, and the round trip through both, wrapped ends included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "kernel_compare.h"
#include "signals.h"
#include "wavelet/wavelet_kernels.h"

namespace {

using testsupport::SameBits;
using wavelettest::EdgeSignals;
using wavelettest::MaxAbs;

// Marks elements a kernel has not written; any other value found where it was placed reveals a
// stray write.
constexpr float kSentinel = -12345.678f;
// Lengths of one band; the signal belonging to it has twice as many samples.
const int kLengths[] = {8, 12, 32, 64, 256, 640, 1024};

// The three destinations of one level, with sentinels everywhere the level must not write.
struct Bands {
    // All three arrays have 2n elements, but a level fills only half of each: approx in its lower
    // half, companion and detail in their upper halves. For n = 8 that is 0 to 7 and 8 to 15.
    explicit Bands(int n) : n(n), approx(2 * n, kSentinel), companion(2 * n, kSentinel), detail(2 * n, kSentinel) {}
    int n;
    std::vector<float> approx, companion, detail;
    void Analyze(const std::vector<float>& src, bool vector) {
        (vector ? AnalyzeLevelSse3 : AnalyzeLevelScalar)(src.data(), n, approx.data(), companion.data(), detail.data());
    }
};

// The index is taken modulo the signal length, since the taps wrap around the ends in the same
// way.
std::string Describe(const std::vector<float>& src, size_t index) {
    std::ostringstream os;
    os << "src[" << index << "] = " << testsupport::Show(src[index % src.size()]);
    return os.str();
}

TEST(AnalyzeLevel, VectorMatchesScalarAndWritesOnlyItsBands) {
    for (int n : kLengths) {
        for (const auto& signal : EdgeSignals(2 * n, 100 + n)) {
            SCOPED_TRACE(signal.name + ", n = " + std::to_string(n));
            Bands scalar(n), vector(n);
            scalar.Analyze(signal.values, false);
            vector.Analyze(signal.values, true);
            // Output k starts from sample 2k, and i % n gives k in either half of an array. With n
            // = 8, companion element 11 is output 3 and is reported with src[6].
            auto in = [&](size_t i) { return Describe(signal.values, 2 * (i % n)); };
            EXPECT_TRUE(SameBits(scalar.approx, vector.approx, in));
            EXPECT_TRUE(SameBits(scalar.companion, vector.companion, in));
            EXPECT_TRUE(SameBits(scalar.detail, vector.detail, in));
            // The comparisons above cover the sentinel halves too, but would miss a stray write
            // that both kernels make alike. Checking the vector result against the sentinel itself
            // catches that.
            for (int k = 0; k < n; ++k) {
                ASSERT_EQ(vector.approx[n + k], kSentinel) << "approximation written beyond n at " << n + k;
                ASSERT_EQ(vector.companion[k], kSentinel) << "companion written below n at " << k;
                ASSERT_EQ(vector.detail[k], kSentinel) << "detail written below n at " << k;
            }
        }
    }
}

TEST(AnalyzeLevel, ApproximationMayShareTheCompanionArray) {
    const int n = 64;
    const auto signal = EdgeSignals(2 * n, 7)[0].values;
    Bands separate(n);
    separate.Analyze(signal, true);
    std::vector<float> shared(2 * n, kSentinel), detail(2 * n, kSentinel);
    // One array can serve as both destinations because the approximation takes elements 0 to 63
    // and the companion 64 to 127. The chains of levels rely on this.
    AnalyzeLevelSse3(signal.data(), n, shared.data(), shared.data(), detail.data());
    EXPECT_TRUE(SameBits(separate.approx.data(), shared.data(), n));
    EXPECT_TRUE(SameBits(separate.companion.data() + n, shared.data() + n, n));
}

TEST(AnalyzeLevel, ConstantGivesRootTwoTimesValueAndEmptyBands) {
    const int n = 32;
    const float v = 250.0f;
    std::vector<float> src(2 * n, v);
    Bands b(n);
    b.Analyze(src, true);
    for (int k = 0; k < n; ++k) {
        // The approximation taps add up to the square root of two, so 250 becomes about 353.55,
        // within 0.0005. The other two filters have taps adding up to zero. A constant looks the
        // same across the wrap, so no output needs to be left out.
        EXPECT_NEAR(b.approx[k], std::sqrt(2.0f) * v, 1e-6f * 2 * v) << k;
        EXPECT_NEAR(b.companion[n + k], 0.0f, 1e-6f * v) << k;
        EXPECT_NEAR(b.detail[n + k], 0.0f, 1e-6f * v) << k;
    }
}

TEST(AnalyzeLevel, RampLeavesCompanionAndDetailEmptyAwayFromTheWrap) {
    const int n = 64;
    std::vector<float> src(2 * n);
    // Companion and detail cancel a straight line as well as a constant, but only where their taps
    // see no jump. With n = 64 the companion is checked for k = 2 to 61 and the detail for k = 0
    // to 62.
    for (int i = 0; i < 2 * n; ++i) src[i] = 0.75f * float(i);
    Bands b(n);
    b.Analyze(src, true);
    for (int k = 0; k < n; ++k) {
        // Taps of output k cover samples 2k-4 .. 2k+5 (detail: 2k .. 2k+3).
        const bool bandWraps = 2 * k - 4 < 0 || 2 * k + 5 >= 2 * n;
        const bool detailWraps = 2 * k + 3 >= 2 * n;
        if (!bandWraps) {
            EXPECT_NEAR(b.companion[n + k], 0.0f, 1e-4f) << k;
        }
        if (!detailWraps) {
            EXPECT_NEAR(b.detail[n + k], 0.0f, 1e-4f) << k;
        }
    }
    // The jump from 2n-1 back to 0 shows up in the wrapped outputs.
    EXPECT_GT(std::fabs(b.companion[n + 0]), 1.0f);
    // The last detail output covers samples 126, 127, 0 and 1, and so spans the drop from 95.25 to
    // 0.
    EXPECT_GT(std::fabs(b.detail[n + n - 1]), 1.0f);
}

TEST(AnalyzeLevel, ImpulseReachesExactlyTheOutputsWhoseTapsCoverIt) {
    const int n = 32;
    // Positions at both ends exercise the wrap, 33 the interior. Sample 33 is covered by band
    // outputs 14 to 18 and by detail outputs 15 and 16.
    for (int m : {0, 1, 33, 2 * n - 2, 2 * n - 1}) {
        SCOPED_TRACE("impulse at " + std::to_string(m));
        std::vector<float> src(2 * n, 0.0f);
        src[m] = 1.0f;
        Bands b(n);
        b.Analyze(src, true);
        for (int k = 0; k < n; ++k) {
            bool bandCovers = false, detailCovers = false;
            // The remainder of a negative number is negative in C++, hence the added 2n and second
            // modulo: for k = 0 and j = -4, -4 becomes 60. The detail taps start at 0 and need
            // only one.
            for (int j = -4; j <= 5; ++j) bandCovers |= ((2 * k + j) % (2 * n) + 2 * n) % (2 * n) == m;
            for (int j = 0; j <= 3; ++j) detailCovers |= (2 * k + j) % (2 * n) == m;
            // Exact comparison with zero works because the other samples are all zero: an output
            // is either a single tap or nothing.
            EXPECT_EQ(b.approx[k] != 0.0f, bandCovers) << "A[" << k << "]";
            EXPECT_EQ(b.companion[n + k] != 0.0f, bandCovers) << "C[" << k << "]";
            EXPECT_EQ(b.detail[n + k] != 0.0f, detailCovers) << "H[" << k << "]";
        }
    }
}

TEST(SynthesizeLevel, VectorMatchesScalar) {
    for (int n : kLengths) {
        const auto signals = EdgeSignals(2 * n, 300 + n);
        for (size_t s = 0; s < signals.size(); ++s) {
            // Three unrelated bands: A from one signal, C and H from the next ones.
            const auto& a = signals[s].values;
            const auto& c = signals[(s + 1) % signals.size()].values;
            const auto& h = signals[(s + 2) % signals.size()].values;
            SCOPED_TRACE(signals[s].name + ", n = " + std::to_string(n));
            std::vector<float> scalar(2 * n + 4, kSentinel), vector(2 * n + 4, kSentinel);
            SynthesizeLevelScalar(a.data(), c.data(), h.data(), n, scalar.data());
            SynthesizeLevelSse3(a.data(), c.data(), h.data(), n, vector.data());
            // The last four indices lie beyond the signal, so the modulo keeps the band lookup in
            // range: for n = 8, i = 17 gives m = 0.
            EXPECT_TRUE(SameBits(scalar, vector, [&](size_t i) {
                const size_t m = (i / 2) % n;
                return "A[m] " + testsupport::Show(a[m]) + ", C[m] " + testsupport::Show(c[n + m]) + ", H[m] " +
                       testsupport::Show(h[n + m]);
            }));
            for (int i = 2 * n; i < 2 * n + 4; ++i) ASSERT_EQ(vector[i], kSentinel) << "written beyond 2n at " << i;
        }
    }
}

TEST(SynthesizeLevel, KnownResponses) {
    const int n = 32;
    std::vector<float> approx(n, 0.0f), companion(2 * n, 0.0f), detail(2 * n, 0.0f), out(2 * n);

    // Constant approximation: every output a / sqrt(2).
    std::fill(approx.begin(), approx.end(), 10.0f);
    SynthesizeLevelSse3(approx.data(), companion.data(), detail.data(), n, out.data());
    for (int i = 0; i < 2 * n; ++i) EXPECT_NEAR(out[i], 10.0f / std::sqrt(2.0f), 1e-5f) << i;
    // Cleared so that the outputs below come from the detail band alone.
    std::fill(approx.begin(), approx.end(), 0.0f);

    // A detail impulse at the start and one at the end, whose taps wrap to the start.
    struct Case {
        int position;
        std::vector<std::pair<int, float>> expected;
    };
    // An impulse at position p reaches outputs 2p to 2p + 3 modulo 2n, so p = 31 gives 62, 63, 0
    // and 1.
    const Case cases[] = {
        {0, {{0, -0.129409522f}, {1, -0.224143863f}, {2, 0.836516321f}, {3, -0.482962906f}}},
        {n - 1, {{2 * n - 2, -0.129409522f}, {2 * n - 1, -0.224143863f}, {0, 0.836516321f}, {1, -0.482962906f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("H impulse at " + std::to_string(c.position));
        std::fill(detail.begin(), detail.end(), 0.0f);
        detail[n + c.position] = 1.0f;
        SynthesizeLevelSse3(approx.data(), companion.data(), detail.data(), n, out.data());
        std::vector<float> expected(2 * n, 0.0f);
        for (auto [i, v] : c.expected) expected[i] = v;
        // No rounding tolerance is needed: one times a tap plus zeros is the tap itself.
        for (int i = 0; i < 2 * n; ++i) EXPECT_EQ(out[i], expected[i]) << i;
    }
}

TEST(FilterBank, AnalysisThenSynthesisReturnsTheSignal) {
    for (int n : {6, 8, 12, 32, 256, 640, 1024}) {
        for (const auto& signal : EdgeSignals(2 * n, 500 + n)) {
            // No headroom, denormals or infinities to return.
            if (signal.name == "huge" || signal.name == "tiny" || signal.name == "one infinite sample") continue;
            SCOPED_TRACE(signal.name + ", n = " + std::to_string(n));
            // Approximation and companion in one line, as the chains call it.
            std::vector<float> line(2 * n), detail(2 * n), out(2 * n);
            AnalyzeLevelSse3(signal.values.data(), n, line.data(), line.data(), detail.data());
            SynthesizeLevelSse3(line.data(), line.data(), detail.data(), n, out.data());
            // The tolerance follows the signal's peak: a peak of 1000 allows an error of 0.001.
            // The floor keeps it above zero for an all-zero signal.
            const float tolerance = 1e-6f * std::fmax(MaxAbs(signal.values.data(), 2 * n), 1e-30f);
            for (int i = 0; i < 2 * n; ++i) ASSERT_NEAR(out[i], signal.values[i], tolerance) << "sample " << i;
        }
    }
}

TEST(FilterBank, FourLevelsDownAndUpReproduceALine) {
    const int length = 1024;
    testsupport::Rng rng(9);
    std::vector<float> line(length), bandsA(length), bandsB(length), x0(length), x1(length);
    for (auto& v : line) v = rng.Uniform(-1000.0f, 1000.0f);
    // Down: as the row chain stores its bands, [A4 | C4 | C3 | C2 | C1] and [- | H4 .. H1].
    AnalyzeLevelSse3(line.data(), length / 2, x1.data(), bandsA.data(), bandsB.data());
    // Each level writes its bands at n to 2n - 1, here 256 to 511, below those of the level
    // before, so nothing stored is overwritten. The approximation alternates between x1 and x0 so
    // that a level does not write over its own source.
    AnalyzeLevelSse3(x1.data(), length / 4, x0.data(), bandsA.data(), bandsB.data());
    AnalyzeLevelSse3(x0.data(), length / 8, x1.data(), bandsA.data(), bandsB.data());
    // The last approximation goes to elements 0 to 63 of bandsA, the only part no companion band
    // occupies.
    AnalyzeLevelSse3(x1.data(), length / 16, bandsA.data(), bandsA.data(), bandsB.data());
    // Up, coarsest level first.
    SynthesizeLevelSse3(bandsA.data(), bandsA.data(), bandsB.data(), length / 16, x0.data());
    // The result of the coarser level serves as approximation, while companion and detail come
    // from the stored lines. The lengths must be retraced in reverse, since n also selects where
    // the bands are read.
    SynthesizeLevelSse3(x0.data(), bandsA.data(), bandsB.data(), length / 8, x1.data());
    SynthesizeLevelSse3(x1.data(), bandsA.data(), bandsB.data(), length / 4, x0.data());
    SynthesizeLevelSse3(x0.data(), bandsA.data(), bandsB.data(), length / 2, x1.data());
    // The bound is 0.004, four times what the single-level round trip allows for a peak of 1000.
    for (int i = 0; i < length; ++i) ASSERT_NEAR(x1[i], line[i], 4e-6f * 1000.0f) << i;

    // A constant line ends with A4 = 4 v.
    std::fill(line.begin(), line.end(), 3.0f);
    AnalyzeLevelSse3(line.data(), length / 2, x1.data(), bandsA.data(), bandsB.data());
    AnalyzeLevelSse3(x1.data(), length / 4, x0.data(), bandsA.data(), bandsB.data());
    AnalyzeLevelSse3(x0.data(), length / 8, x1.data(), bandsA.data(), bandsB.data());
    AnalyzeLevelSse3(x1.data(), length / 16, bandsA.data(), bandsA.data(), bandsB.data());
    // Every level multiplies a constant by the square root of two: 3 becomes 4.24, 6, 8.49 and
    // finally 12.
    for (int k = 0; k < length / 16; ++k) EXPECT_NEAR(bandsA[k], 12.0f, 1e-4f) << k;
}

}  // namespace
