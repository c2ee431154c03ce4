// The chroma column reconstruction stage: SSE3 against scalar on random rings with both
// output limits reached, the rebuilt columns when no neighbour is accepted, three
// identical frames, and empty ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kernel_compare.h"
#include "reconstruction_fixture.h"
#include "temporal/temporal_kernels.h"

namespace {

using namespace reconstruction_test;

// Each test fills the ring of a Stage, runs kernels over a half-open range of columns through
// RunChroma and reads the 16-bit columns back. The expected values come from the scalar kernel,
// from the line that AnalyzeLine split into bands, from a second run at another threshold, or from
// the fill values a Stage starts with. Slots have to be set before FillRandom, which places the
// neighbours' A4 relative to whichever slot is current.
TEST(ReconstructChromaColumns, VectorMatchesScalar) {
    // Bands large enough that many samples pass both limits; a NaN in one column.
    testsupport::Rng rng(6);
    for (const SizeClass& sc : kSizes) {
        Stage vec(sc.stride, sc.rows, 1), sca(sc.stride, sc.rows, 1);
        vec.SetSlots(1, 2, 0), sca.SetSlots(1, 2, 0);
        // The neighbours' A4 end up within 4000 of the current ones, a tenth of the scale, so the
        // threshold of 3000 accepts some coefficients and rejects others.
        FillRandom(vec, rng, 40000.0f);
        // Slot 2 is the current frame, and index rows / 2 + 7 is coefficient 7 of H1. Column 1
        // lies in the first range, so both kernels have to convert the NaN to the same integers.
        vec.ChromaB(2, 1)[sc.rows / 2 + 7] = std::numeric_limits<float>::quiet_NaN();
        sca.chromaA.CopyFrom(vec.chromaA), sca.chromaB.CopyFrom(vec.chromaB);
        vec.SetThreshold(3000.0f), sca.SetThreshold(3000.0f);
        const int last = sc.stride / 2;
        for (auto [first, end] : {std::pair{0, 3}, std::pair{last - 2, last}}) {
            vec.RunChroma(ReconstructChromaColumnsSse3, first, end);
            sca.RunChroma(ReconstructChromaColumnsScalar, first, end);
        }
        ASSERT_TRUE(testsupport::SameBits(sca.chromaOut.data(), vec.chromaOut.data(), vec.chromaOut.size(),
                                          [&](size_t i) {
                                              std::ostringstream os;
                                              os << "column " << i / sc.rows << ", position " << i % sc.rows;
                                              return os.str();
                                          }))
            << "stride " << sc.stride;
        // 0x5A5A is 23130, above the upper limit of 16384, so no limited sample can be mistaken
        // for the fill value.
        for (int i = 0; i < sc.rows; ++i) ASSERT_EQ(vec.OutColumn(5)[i], 0x5A5A) << "column outside the range";
        // The input did reach both limits.
        int upper = 0, lower = 0;
        for (int i = 0; i < sc.rows; ++i) upper += vec.OutColumn(0)[i] == 16384, lower += vec.OutColumn(0)[i] == -8192;
        EXPECT_GT(upper, 0);
        EXPECT_GT(lower, 0);
    }
}

// The conversion of an integer sample that comes back up to tiny rounding: v + 0.5
// truncated toward zero, then limited.
int16_t ConvertedInteger(float v) {
    // Truncating v + 0.5 toward zero gives v from zero upwards but v + 1 below zero: -2 becomes
    // -1.5, then -1. The limits apply afterwards, so -8192 is expected as -8191, while -8193 gives
    // -8192.
    int32_t i = int32_t(v) + (v < 0 ? 1 : 0);
    return int16_t(std::min(16384, std::max(-8192, i)));
}

TEST(ReconstructChromaColumns, RebuildsTheColumnsWhenNoNeighbourIsAccepted) {
    testsupport::Rng rng(9);
    for (const SizeClass& sc : kSizes) {
        Stage st(sc.stride, sc.rows, 1);
        st.SetSlots(2, 0, 1);
        const int columns[] = {0, 1, sc.stride / 2 - 1};
        std::vector<std::vector<float>> lines;
        for (int k : columns) {
            lines.push_back(TestLine(sc.rows, rng, true));
            auto& line = lines.back();
            line[3] = 20000.0f, line[4] = 16384.0f, line[5] = 16383.0f, line[6] = -8192.0f, line[7] = -8193.0f,
            line[8] = -10000.0f, line[9] = -1.0f, line[10] = 0.0f, line[11] = -2.0f;
            AnalyzeLine(line, st.ChromaA(0, k), st.ChromaB(0, k));
            // Slot 0 is current here. Its neighbours' A4 lie 3 units away, far beyond the 0.01
            // threshold the Stage starts with, so both are rejected.
            for (int slot : {1, 2})
                for (int i = 0; i < sc.rows / 16; ++i) st.ChromaA(slot, k)[i] = st.ChromaA(0, k)[i] - 3.0f;
        }
        for (const ChromaKernel& kernel : kChroma) {
            for (int k : columns) st.RunChroma(kernel.run, k, k + 1);
            for (size_t c = 0; c < lines.size(); ++c)
                for (int i = 0; i < sc.rows; ++i)
                    ASSERT_EQ(st.OutColumn(columns[c])[i], ConvertedInteger(lines[c][i]))
                        << kernel.name << ", rows " << sc.rows << ", column " << columns[c] << ", position " << i
                        << ", sample " << lines[c][i];
        }
    }
}

TEST(ReconstructChromaColumns, ThreeIdenticalFramesGiveTheCurrentFrame) {
    testsupport::Rng rng(10);
    const SizeClass sc = kSizes[1];
    Stage st(sc.stride, sc.rows, 2);
    std::vector<float> chroma = TestLine(sc.rows, rng, true);
    AnalyzeLine(chroma, st.ChromaA(1, 4), st.ChromaB(1, 4));
    st.CopySlot(1, 0), st.CopySlot(1, 2);
    for (const ChromaKernel& kernel : kChroma) {
        st.SetThreshold(kNoNeighbour);
        st.RunChroma(kernel.run, 4, 5);
        std::vector<int16_t> alone(st.OutColumn(4), st.OutColumn(4) + sc.rows);
        st.SetThreshold(64.0f);
        st.RunChroma(kernel.run, 4, 5);
        // Exact equality is possible because the samples are integers: 12 is truncated from about
        // 12.5, half a unit from either step, so tiny rounding differences between the runs
        // vanish.
        for (int i = 0; i < sc.rows; ++i) ASSERT_EQ(st.OutColumn(4)[i], alone[i]) << kernel.name << " " << i;
    }
}

TEST(ReconstructChromaColumns, EmptyRangeTouchesNothing) {
    Stage st(1024, 512, 4);
    testsupport::Rng rng(12);
    FillRandom(st, rng, 100.0f);
    // A reversed range such as 9 to 0 counts as empty too. The scratch is checked as well, so a
    // kernel may not even prepare its work rows before testing the range.
    for (const ChromaKernel& kernel : kChroma) {
        st.RunChroma(kernel.run, 7, 7);
        st.RunChroma(kernel.run, 9, 0);
    }
    for (size_t i = 0; i < st.chromaOut.size(); ++i) ASSERT_EQ(st.chromaOut[i], 0x5A5A);
    for (size_t i = 0; i < st.scratch.size(); ++i) ASSERT_EQ(st.scratch[i], -3.0f);
}

}  // namespace
