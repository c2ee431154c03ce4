// The luma row reconstruction stage: SSE3 against scalar on random rings, the rebuilt
// rows when no neighbour is accepted, three identical frames, which coefficients the
// neighbours may change, and empty ranges.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "kernel_compare.h"
#include "reconstruction_fixture.h"
#include "temporal/temporal_kernels.h"

namespace {

using namespace reconstruction_test;

// The tests drive the luma kernels through RunLuma, which reads the bands of three ring slots and
// writes float rows into the plane. Random rings compare the kernels with each other, analysed
// lines check that the synthesis undoes AnalyzeLine, and hand-set A4 values check how the
// neighbours enter the result. As the output is float, comparisons with known lines need a
// tolerance, while scalar and SSE3 have to agree bit for bit.
TEST(ReconstructLumaRows, VectorMatchesScalar) {
    testsupport::Rng rng(5);
    for (const SizeClass& sc : kSizes) {
        Stage vec(sc.stride, 16, 6), sca(sc.stride, 16, 6);
        vec.SetSlots(2, 0, 1), sca.SetSlots(2, 0, 1);
        // This reads the slots set above to find the current frame. Neighbouring A4 differ from it
        // by up to 50, so a threshold of 25 leaves a mix of accepted and rejected coefficients.
        FillRandom(vec, rng, 500.0f);
        sca.lumaA.CopyFrom(vec.lumaA), sca.lumaB.CopyFrom(vec.lumaB);
        vec.SetThreshold(25.0f), sca.SetThreshold(25.0f);
        vec.RunLuma(ReconstructLumaRowsSse3, 1, 5);
        sca.RunLuma(ReconstructLumaRowsScalar, 1, 5);
        ASSERT_TRUE(testsupport::SameBits(sca.plane.data(), vec.plane.data(), vec.plane.size(), [&](size_t i) {
            std::ostringstream os;
            os << "row " << i / sc.stride << ", sample " << i % sc.stride;
            return os.str();
        })) << "stride " << sc.stride;
        // Equal planes alone would not show this, since both kernels could write the same values
        // outside rows 1 to 4.
        for (int y : {0, 5})
            for (int i = 0; i < sc.stride; ++i) ASSERT_EQ(vec.PlaneRow(y)[i], -5.0f) << "row outside the range";
    }
}

TEST(ReconstructLumaRows, RebuildsTheRowsWhenNoNeighbourIsAccepted) {
    testsupport::Rng rng(8);
    for (const SizeClass& sc : kSizes) {
        const int rows = 3;
        Stage st(sc.stride, 16, rows);
        st.SetSlots(1, 2, 0);
        std::vector<std::vector<float>> lines;
        for (int y = 0; y < rows; ++y) {
            lines.push_back(TestLine(sc.stride, rng, false));
            AnalyzeLine(lines.back(), st.LumaA(2, y), st.LumaB(2, y));
            // Neighbours: the same row one unit brighter, and garbage in every other band.
            for (int slot : {0, 1}) {
                // The garbage covers the whole row, A4 included, so the next loop has to come
                // after it. Only the first stride / 16 entries then get values that are
                // meaningful, and they miss the 0.01 threshold by a wide margin.
                for (int i = 0; i < sc.stride; ++i) st.LumaA(slot, y)[i] = st.LumaB(slot, y)[i] = rng.Uniform(-1e4, 1e4);
                for (int i = 0; i < sc.stride / 16; ++i) st.LumaA(slot, y)[i] = st.LumaA(2, y)[i] + 1.0f;
            }
        }
        for (const LumaKernel& kernel : kLuma) {
            st.RunLuma(kernel.run, 0, rows);
            // The largest sample of a test line is 900, so the tolerance of 0.002 is about two
            // millionths of the peak and leaves room only for float rounding through the four
            // levels.
            for (int y = 0; y < rows; ++y)
                for (int i = 0; i < sc.stride; ++i)
                    ASSERT_NEAR(st.PlaneRow(y)[i], lines[y][i], 1000 * 2e-6)
                        << kernel.name << ", stride " << sc.stride << ", row " << y << ", sample " << i;
        }
    }
}

TEST(ReconstructLumaRows, ThreeIdenticalFramesGiveTheCurrentFrame) {
    testsupport::Rng rng(10);
    const SizeClass sc = kSizes[1];
    Stage st(sc.stride, sc.rows, 2);
    std::vector<float> luma = TestLine(sc.stride, rng, false);
    for (int y = 0; y < 2; ++y) AnalyzeLine(luma, st.LumaA(1, y), st.LumaB(1, y));
    st.CopySlot(1, 0), st.CopySlot(1, 2);
    for (const LumaKernel& kernel : kLuma) {
        st.SetThreshold(kNoNeighbour);
        st.RunLuma(kernel.run, 0, 2);
        // The row is copied because the next run writes to the same plane.
        std::vector<float> alone(st.PlaneRow(0), st.PlaneRow(0) + sc.stride);
        st.SetThreshold(32.0f);
        st.RunLuma(kernel.run, 0, 2);
        for (int i = 0; i < sc.stride; ++i) ASSERT_NEAR(st.PlaneRow(0)[i], alone[i], 1e-3) << kernel.name << " " << i;
    }
}

TEST(ReconstructLumaRows, NeighboursChangeOnlyCloseCoarseCoefficients) {
    // Coefficient j of A4 is 100 in the current frame; the table sets it in the
    // neighbours. Every other A4 coefficient of the neighbours is far away, and all their
    // other bands are garbage. The result is compared with a run without neighbours in
    // which the current A4[j] holds the value the fit should give.
    const int stride = 1024, j = 17;
    // 100, 108 and 92 are exact in float, so the first case sits exactly on the threshold. A
    // difference equal to it has to be rejected.
    const float t = 8.0f;
    struct Case {
        const char* what;
        float previous, next;
        float fused;  // expected A4[j]
        bool exact;   // result bit-identical to the current frame alone
    };
    // One accepted neighbour must not pull the value: with 84 and 104 only 104 is within 8, yet
    // 100 is expected, not the average 102. With 104 and 102 both count, and (104 + 100 + 102) / 3
    // = 102.
    const Case cases[] = {
        {"both at the threshold or beyond: unchanged", 100 + t, 100 - t, 100, true},
        {"previous beyond: kept up to rounding", 100 - 2 * t, 104, 100, false},
        {"next beyond: kept up to rounding", 101, 100 + t, 100, false},
        {"both within: mean of three", 104, 102, 102, false},
    };
    testsupport::Rng rng(11);
    for (const LumaKernel& kernel : kLuma) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kernel.name) + ": " + c.what);
            Stage st(stride, 16, 1);
            for (size_t i = 0; i < st.lumaA.size(); ++i) st.lumaA[i] = rng.Uniform(-300, 300);
            for (size_t i = 0; i < st.lumaB.size(); ++i) st.lumaB[i] = rng.Uniform(-300, 300);
            // An offset of 50 exceeds the threshold of 8, so no coefficient but j can be fused.
            // The three assignments below must follow, or this loop would overwrite the
            // neighbours' values at j.
            for (int i = 0; i < stride / 16; ++i) st.LumaA(0, 0)[i] = st.LumaA(1, 0)[i] + 50, st.LumaA(2, 0)[i] = st.LumaA(1, 0)[i] - 50;
            st.LumaA(1, 0)[j] = 100.0f;
            st.LumaA(0, 0)[j] = c.previous;
            st.LumaA(2, 0)[j] = c.next;
            st.SetThreshold(t);
            st.RunLuma(kernel.run, 0, 1);
            std::vector<float> fused(st.PlaneRow(0), st.PlaneRow(0) + stride);

            // The expected coefficient goes through the same kernel instead of a synthesis written
            // in the test. Comparing the whole row also shows any change to other coefficients or
            // any leak from the neighbours' garbage bands.
            st.LumaA(1, 0)[j] = c.fused;
            st.SetThreshold(kNoNeighbour);
            st.RunLuma(kernel.run, 0, 1);
            for (int i = 0; i < stride; ++i) {
                if (c.exact) {
                    // With both neighbours rejected the coefficient must pass through untouched,
                    // without even a rounding step. The other cases do arithmetic on it, hence the
                    // tolerance.
                    ASSERT_EQ(testsupport::BitsOf(fused[i]), testsupport::BitsOf(st.PlaneRow(0)[i])) << "sample " << i;
                } else {
                    ASSERT_NEAR(fused[i], st.PlaneRow(0)[i], 1e-4) << "sample " << i;
                }
            }
        }
    }
}

TEST(ReconstructLumaRows, EmptyRangeTouchesNothing) {
    Stage st(1024, 512, 4);
    testsupport::Rng rng(12);
    FillRandom(st, rng, 100.0f);
    // The ring holds nonzero data, so a row written by mistake would hardly match the -5 the plane
    // starts with. Ranges whose end lies before their start are covered too.
    for (const LumaKernel& kernel : kLuma) {
        st.RunLuma(kernel.run, 2, 2);
        st.RunLuma(kernel.run, 3, 1);
    }
    for (size_t i = 0; i < st.plane.size(); ++i) ASSERT_EQ(st.plane[i], -5.0f);
    for (size_t i = 0; i < st.scratch.size(); ++i) ASSERT_EQ(st.scratch[i], -3.0f);
}

}  // namespace
