// The luma row and chroma column reconstruction stages: vector against scalar on random
// rings, the rebuilt lines when no neighbour is accepted, three identical frames, which
// coefficients the neighbours may change, the 16-bit conversion and empty ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "aligned_buffer.h"
#include "kernel_compare.h"
#include "temporal/chroma_conversion.h"
#include "temporal/temporal.h"
#include "wavelet/wavelet.h"

namespace {

using testsupport::AlignedBuffer;

// Small but not zero: a neighbour coefficient equal to the current one still lies within it. Tests
// that need the neighbours rejected therefore shift their coarse band by 1 or 3 units.
constexpr float kNoNeighbour = 0.0099999998f;  // the threshold of "Tempra" 0

using LumaFn = void (*)(const TemporalJob*, int, int, float*, const float*);
using ChromaFn = void (*)(int16_t*, const float*, const float*, const TemporalJob*, int, int, float*,
                          const float*);
// Pairs a kernel with the name printed on failure, so a single test body can run on both
// implementations.
struct LumaKernel {
    const char* name;
    LumaFn run;
};
struct ChromaKernel {
    const char* name;
    ChromaFn run;
};
// Tests that loop over this table run the kernels one after the other on one Stage, so a later
// kernel overwrites the output of the earlier one.
const LumaKernel kLuma[] = {{"vector", ReconstructLumaRows}, {"scalar", ReconstructLumaRowsScalar}};
const ChromaKernel kChroma[] = {{"vector", ReconstructChromaColumns}, {"scalar", ReconstructChromaColumnsScalar}};

// Four analysis levels of a line of n samples into [A4 | C4 | C3 | C2 | C1] and
// [- | H4 | H3 | H2 | H1], no shrinkage.
void AnalyzeLine(const std::vector<float>& line, float* a, float* b) {
    // n must be a multiple of 16, because the fourth level produces n / 16 coefficients per band.
    // For n = 1024 the coarsest band takes entries 0 to 63, the next 64 to 127, then 128 to 255,
    // 256 to 511 and 512 to 1023.
    const int n = int(line.size());
    AlignedBuffer<float> src(n), x0(n), x1(n);
    for (int i = 0; i < n; ++i) src[i] = line[i];
    // The low band of each level is the input of the next. x1 and x0 take turns as its
    // destination, so a level does not overwrite the samples it is still reading.
    AnalyzeLevelScalar(src.data(), n / 2, x1.data(), a, b);
    AnalyzeLevelScalar(x1.data(), n / 4, x0.data(), a, b);
    AnalyzeLevelScalar(x0.data(), n / 8, x1.data(), a, b);
    // The last low band needs no further split, so it goes straight to the start of a, below the
    // bands already stored there.
    AnalyzeLevelScalar(x1.data(), n / 16, a, a, b);
}

// A line with structure at both wrapped ends: a ramp, noise, and impulses.
std::vector<float> TestLine(int n, testsupport::Rng& rng, bool integers) {
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i) {
        // The ramp runs from -20 to 28 and repeats every 97 samples, a length that shares no
        // factor with the line sizes, so its steps fall at varying offsets within the filter
        // blocks. With the noise, values stay roughly between -60 and 68.
        const float x = 0.5f * float(i % 97) - 20.0f + rng.Uniform(-40, 40);
        v[i] = integers ? std::nearbyint(x) : x;
    }
    // The impulses are whole numbers, so a line asked for as integers stays one. At the two ends
    // they make an error in the wrap-around show up as a large difference.
    v[0] = 900.0f, v[1] = -300.0f, v[n - 1] = -800.0f, v[n / 2] = 640.0f;
    return v;
}

// The buffers of one size class as the stages see them: three ring slots, the luma
// plane, one worker's RowScratch (8 rows of S + 4 floats), the 16-bit chroma plane.
struct Stage {
    // The output planes and the scratch start with marker values that the tests look for later to
    // prove that nothing was written. The initial setup has slot 1 as the current frame and the
    // smallest threshold.
    Stage(int stride, int rows, int lumaRows)
        : stride(stride),
          rows(rows),
          lumaRows(lumaRows),
          lumaA(size_t(3) * lumaRows * stride),
          lumaB(size_t(3) * lumaRows * stride),
          plane(size_t(lumaRows) * stride, -5.0f),
          chromaA(size_t(3) * (stride / 2) * rows),
          chromaB(size_t(3) * (stride / 2) * rows),
          chromaOut(size_t(stride / 2) * rows, int16_t(0x5A5A)),
          scratch(size_t(8) * (stride + 4), -3.0f),
          limits(4, 0.0f) {
        SetSlots(0, 1, 2);
        SetThreshold(kNoNeighbour);
    }
    // Rebuilds both jobs from nothing, so a call fully replaces the earlier slot choice. The jobs
    // hold raw pointers into this Stage's buffers, so a memberwise copy of a Stage would still
    // point at the buffers of the original.
    void SetSlots(int previous, int current, int next) {
        job = TemporalJob{};
        job.stride = stride;
        job.rows = lumaRows;
        job.previousSlot = previous, job.currentSlot = current, job.nextSlot = next;
        // Offsets are in bytes, hence the factor 4 for a float. With 6 luma rows of 1024 samples a
        // slot takes 24576 bytes, so slots 2, 0 and 1 give the offsets 49152, 0 and 24576.
        const int32_t luma = int32_t(lumaRows) * stride * 4, chroma = int32_t(rows) * (stride / 2) * 4;
        job.lumaOffsets = {previous * luma, current * luma, next * luma};
        job.chromaOffsets = {previous * chroma, current * chroma, next * chroma};
        job.lumaPlane = plane.data();
        job.lumaRingA = lumaA.data();
        job.lumaRingB = lumaB.data();
        chromaJob = job;
        // The chroma stage works along columns, so its job carries the column length here, where
        // the luma job carries the number of luma rows.
        chromaJob.rows = rows;
    }
    void SetThreshold(float t) {
        // The same value fills all four floats, the width of one SSE register. The array is passed
        // to the kernels apart from the job, so the threshold can change between runs without
        // another SetSlots.
        for (int i = 0; i < 4; ++i) limits[i] = t;
    }
    // Slots follow one another and each holds its rows back to back. With 6 rows of 1024, slot 2,
    // row 1 starts at float (2 * 6 + 1) * 1024 = 13312.
    float* LumaA(int slot, int y) { return lumaA.data() + (size_t(slot) * lumaRows + y) * stride; }
    float* LumaB(int slot, int y) { return lumaB.data() + (size_t(slot) * lumaRows + y) * stride; }
    // Chroma is stored column by column: the samples of one column are contiguous and a slot holds
    // stride / 2 columns. The output plane read by OutColumn has the same order without slots.
    float* ChromaA(int slot, int k) { return chromaA.data() + (size_t(slot) * (stride / 2) + k) * rows; }
    float* ChromaB(int slot, int k) { return chromaB.data() + (size_t(slot) * (stride / 2) + k) * rows; }
    float* PlaneRow(int y) { return plane.data() + size_t(y) * stride; }
    int16_t* OutColumn(int k) { return chromaOut.data() + size_t(k) * rows; }

    // Both run helpers take a half-open range and reuse the same scratch, so a kernel starts with
    // whatever the previous run left there.
    void RunLuma(LumaFn fn, int first, int end) { fn(&job, first, end, scratch.data(), limits.data()); }
    void RunChroma(ChromaFn fn, int first, int end) {
        // The chroma rings and the output plane are passed as arguments, while the luma kernels
        // find theirs through the job.
        fn(chromaOut.data(), chromaA.data(), chromaB.data(), &chromaJob, first, end, scratch.data(),
           limits.data());
    }
    // Copies slot `from` of every ring array into slot `to`.
    void CopySlot(int from, int to) {
        // Sizes are counted in floats for the pointer arithmetic and multiplied by 4 for memcpy.
        // The two slots must differ, since memcpy does not allow overlap.
        const size_t luma = size_t(lumaRows) * stride, chroma = size_t(stride / 2) * rows;
        for (auto* ring : {&lumaA, &lumaB})
            std::memcpy(ring->data() + to * luma, ring->data() + from * luma, luma * 4);
        for (auto* ring : {&chromaA, &chromaB})
            std::memcpy(ring->data() + to * chroma, ring->data() + from * chroma, chroma * 4);
    }

    int stride, rows, lumaRows;
    AlignedBuffer<float> lumaA, lumaB, plane, chromaA, chromaB;
    AlignedBuffer<int16_t> chromaOut;
    AlignedBuffer<float> scratch, limits;
    TemporalJob job{}, chromaJob{};
};

struct SizeClass {
    int stride, rows;
};
// Strides and row counts are multiples of 16, as four halvings require; the shortest chroma
// column, 512, leaves 32 coarse coefficients.
const SizeClass kSizes[] = {{1024, 512}, {1536, 1280}, {2048, 1280}};

// Random bands in every slot; the neighbours' A4 lie near the current one so that some
// coefficients are fused and some are not.
void FillRandom(Stage& st, testsupport::Rng& rng, float scale) {
    for (size_t i = 0; i < st.lumaA.size(); ++i) st.lumaA[i] = rng.Uniform(-scale, scale);
    for (size_t i = 0; i < st.lumaB.size(); ++i) st.lumaB[i] = rng.Uniform(-scale, scale);
    for (size_t i = 0; i < st.chromaA.size(); ++i) st.chromaA[i] = rng.Uniform(-scale, scale);
    for (size_t i = 0; i < st.chromaB.size(); ++i) st.chromaB[i] = rng.Uniform(-scale, scale);
    // The slots are read from the job, so SetSlots must come before this function; otherwise the
    // related coarse bands end up in the wrong slots.
    const int cur = st.job.currentSlot;
    for (int slot : {st.job.previousSlot, st.job.nextSlot}) {
        // This replaces the neighbours' independent coarse values with the current ones plus at
        // most a tenth of scale. A scale of 500 gives differences up to 50, so a threshold of 25
        // accepts about half of them.
        for (int y = 0; y < st.lumaRows; ++y)
            for (int i = 0; i < st.stride / 16; ++i)
                st.LumaA(slot, y)[i] = st.LumaA(cur, y)[i] + rng.Uniform(-scale, scale) * 0.1f;
        for (int k = 0; k < st.stride / 2; ++k)
            for (int i = 0; i < st.rows / 16; ++i)
                st.ChromaA(slot, k)[i] = st.ChromaA(cur, k)[i] + rng.Uniform(-scale, scale) * 0.1f;
    }
}

// Here the current frame is slot 0 with its neighbours in slots 2 and 1, so a kernel that assumed
// the slots lie in time order would read the wrong offsets.
TEST(ReconstructLumaRows, VectorMatchesScalar) {
    testsupport::Rng rng(5);
    for (const SizeClass& sc : kSizes) {
        Stage vec(sc.stride, 16, 6), sca(sc.stride, 16, 6);
        vec.SetSlots(2, 0, 1), sca.SetSlots(2, 0, 1);
        FillRandom(vec, rng, 500.0f);
        sca.lumaA.CopyFrom(vec.lumaA), sca.lumaB.CopyFrom(vec.lumaB);
        vec.SetThreshold(25.0f), sca.SetThreshold(25.0f);
        vec.RunLuma(ReconstructLumaRows, 1, 5);
        sca.RunLuma(ReconstructLumaRowsScalar, 1, 5);
        ASSERT_TRUE(testsupport::SameBits(sca.plane.data(), vec.plane.data(), vec.plane.size(), [&](size_t i) {
            std::ostringstream os;
            os << "row " << i / sc.stride << ", sample " << i % sc.stride;
            return os.str();
        })) << "stride " << sc.stride;
        // The rows next to the range must keep their fill value; the comparison above cannot show
        // an overrun that both kernels share.
        for (int y : {0, 5})
            for (int i = 0; i < sc.stride; ++i) ASSERT_EQ(vec.PlaneRow(y)[i], -5.0f) << "row outside the range";
    }
}

TEST(ReconstructChromaColumns, VectorMatchesScalar) {
    // Bands large enough that many samples pass both limits; a NaN in one column.
    testsupport::Rng rng(6);
    for (const SizeClass& sc : kSizes) {
        Stage vec(sc.stride, sc.rows, 1), sca(sc.stride, sc.rows, 1);
        vec.SetSlots(1, 2, 0), sca.SetSlots(1, 2, 0);
        FillRandom(vec, rng, 40000.0f);
        // The index lies in the upper half of the column, which holds the finest high band. The
        // NaN therefore enters at the last synthesis level and reaches only the samples near it.
        vec.ChromaB(2, 1)[sc.rows / 2 + 7] = std::numeric_limits<float>::quiet_NaN();
        sca.chromaA.CopyFrom(vec.chromaA), sca.chromaB.CopyFrom(vec.chromaB);
        // The neighbours' coarse values differ by up to 4000 at this scale, so a threshold of 3000
        // accepts about three quarters and rejects the rest.
        vec.SetThreshold(3000.0f), sca.SetThreshold(3000.0f);
        const int last = sc.stride / 2;
        for (auto [first, end] : {std::pair{0, 3}, std::pair{last - 2, last}}) {
            vec.RunChroma(ReconstructChromaColumns, first, end);
            sca.RunChroma(ReconstructChromaColumnsScalar, first, end);
        }
        ASSERT_TRUE(testsupport::SameBits(sca.chromaOut.data(), vec.chromaOut.data(), vec.chromaOut.size(),
                                          [&](size_t i) {
                                              std::ostringstream os;
                                              os << "column " << i / sc.rows << ", position " << i % sc.rows;
                                              return os.str();
                                          }))
            << "stride " << sc.stride;
        for (int i = 0; i < sc.rows; ++i) ASSERT_EQ(vec.OutColumn(5)[i], 0x5A5A) << "column outside the range";
        // The input did reach both limits.
        int upper = 0, lower = 0;
        // Column 0 is counted because the NaN sits in column 1; NaN converts to -8192 and would
        // blur the lower count.
        for (int i = 0; i < sc.rows; ++i) upper += vec.OutColumn(0)[i] == 16384, lower += vec.OutColumn(0)[i] == -8192;
        EXPECT_GT(upper, 0);
        EXPECT_GT(lower, 0);
    }
}

// A round trip: AnalyzeLine splits known rows into bands and the kernel must put them together
// again, without help from the other kernel as a reference.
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
                for (int i = 0; i < sc.stride; ++i) st.LumaA(slot, y)[i] = st.LumaB(slot, y)[i] = rng.Uniform(-1e4, 1e4);
                // One unit is far more than the starting threshold of 0.01, so both neighbours are
                // rejected at every coarse coefficient.
                for (int i = 0; i < sc.stride / 16; ++i) st.LumaA(slot, y)[i] = st.LumaA(2, y)[i] + 1.0f;
            }
        }
        for (const LumaKernel& kernel : kLuma) {
            st.RunLuma(kernel.run, 0, rows);
            for (int y = 0; y < rows; ++y)
                for (int i = 0; i < sc.stride; ++i)
                    ASSERT_NEAR(st.PlaneRow(y)[i], lines[y][i], 1000 * 2e-6)
                        << kernel.name << ", stride " << sc.stride << ", row " << y << ", sample " << i;
        }
    }
}

// The conversion of an integer sample that comes back up to tiny rounding: v + 0.5
// truncated toward zero, then limited.
int16_t ConvertedInteger(float v) {
    // The correction for negative input reflects truncation toward zero: -3 + 0.5 = -2.5 becomes
    // -2, while 3.5 becomes 3. A fractional argument would give a wrong expectation, so callers
    // pass integer lines.
    int32_t i = int32_t(v) + (v < 0 ? 1 : 0);
    return int16_t(std::min(16384, std::max(-8192, i)));
}

TEST(ReconstructChromaColumns, RebuildsTheColumnsWhenNoNeighbourIsAccepted) {
    testsupport::Rng rng(9);
    for (const SizeClass& sc : kSizes) {
        Stage st(sc.stride, sc.rows, 1);
        st.SetSlots(2, 0, 1);
        // The first two columns and the last one cover both ends of the plane. Each is run as a
        // range of one column, so the last also checks that the kernel copes with the plane's end.
        const int columns[] = {0, 1, sc.stride / 2 - 1};
        std::vector<std::vector<float>> lines;
        for (int k : columns) {
            lines.push_back(TestLine(sc.rows, rng, true));
            auto& line = lines.back();
            // Placed after TestLine and before AnalyzeLine, so the values are part of the bands
            // and also of the expected line.
            line[3] = 20000.0f, line[4] = 16384.0f, line[5] = 16383.0f, line[6] = -8192.0f, line[7] = -8193.0f,
            line[8] = -10000.0f, line[9] = -1.0f, line[10] = 0.0f, line[11] = -2.0f;
            AnalyzeLine(line, st.ChromaA(0, k), st.ChromaB(0, k));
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

// Slot 1 is filled and then copied over both neighbours, coarse and fine bands alike, so fusion
// has equal values to work with whatever the threshold.
TEST(ReconstructionStages, ThreeIdenticalFramesGiveTheCurrentFrame) {
    testsupport::Rng rng(10);
    const SizeClass sc = kSizes[1];
    Stage st(sc.stride, sc.rows, 2);
    std::vector<float> luma = TestLine(sc.stride, rng, false), chroma = TestLine(sc.rows, rng, true);
    for (int y = 0; y < 2; ++y) AnalyzeLine(luma, st.LumaA(1, y), st.LumaB(1, y));
    AnalyzeLine(chroma, st.ChromaA(1, 4), st.ChromaB(1, 4));
    st.CopySlot(1, 0), st.CopySlot(1, 2);
    for (const LumaKernel& kernel : kLuma) {
        st.SetThreshold(kNoNeighbour);
        st.RunLuma(kernel.run, 0, 2);
        std::vector<float> alone(st.PlaneRow(0), st.PlaneRow(0) + sc.stride);
        st.SetThreshold(32.0f);
        st.RunLuma(kernel.run, 0, 2);
        // Luma stays in floating point, so the mean of three equal values may differ in the last
        // bits. The chroma check below is exact because the conversion to integers removes such
        // differences.
        for (int i = 0; i < sc.stride; ++i) ASSERT_NEAR(st.PlaneRow(0)[i], alone[i], 1e-3) << kernel.name << " " << i;
    }
    for (const ChromaKernel& kernel : kChroma) {
        st.SetThreshold(kNoNeighbour);
        st.RunChroma(kernel.run, 4, 5);
        std::vector<int16_t> alone(st.OutColumn(4), st.OutColumn(4) + sc.rows);
        st.SetThreshold(64.0f);
        st.RunChroma(kernel.run, 4, 5);
        for (int i = 0; i < sc.rows; ++i) ASSERT_EQ(st.OutColumn(4)[i], alone[i]) << kernel.name << " " << i;
    }
}

TEST(ReconstructLumaRows, NeighboursChangeOnlyCloseCoarseCoefficients) {
    // Coefficient j of A4 is 100 in the current frame; the table sets it in the
    // neighbours. Every other A4 coefficient of the neighbours is far away, and all their
    // other bands are garbage. The result is compared with a run without neighbours in
    // which the current A4[j] holds the value the fit should give.
    const int stride = 1024, j = 17;
    const float t = 8.0f;
    struct Case {
        const char* what;
        float previous, next;
        float fused;  // expected A4[j]
        bool exact;   // result bit-identical to the current frame alone
    };
    // Covers the ways a pair of neighbours can fall around the threshold. Just the last row
    // changes the coefficient: 104, 100 and 102 average to 102. A single accepted neighbour leaves
    // 100 in place.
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
            // The offsets of +50 and -50 keep the other 63 coarse coefficients out of the fusion
            // at a threshold of 8, so a change in the row can be traced to entry j.
            for (int i = 0; i < stride / 16; ++i) st.LumaA(0, 0)[i] = st.LumaA(1, 0)[i] + 50, st.LumaA(2, 0)[i] = st.LumaA(1, 0)[i] - 50;
            st.LumaA(1, 0)[j] = 100.0f;
            st.LumaA(0, 0)[j] = c.previous;
            st.LumaA(2, 0)[j] = c.next;
            st.SetThreshold(t);
            st.RunLuma(kernel.run, 0, 1);
            // The row is saved because the reference run below writes to the same plane.
            std::vector<float> fused(st.PlaneRow(0), st.PlaneRow(0) + stride);

            st.LumaA(1, 0)[j] = c.fused;
            st.SetThreshold(kNoNeighbour);
            st.RunLuma(kernel.run, 0, 1);
            for (int i = 0; i < stride; ++i) {
                if (c.exact) {
                    ASSERT_EQ(testsupport::BitsOf(fused[i]), testsupport::BitsOf(st.PlaneRow(0)[i])) << "sample " << i;
                } else {
                    ASSERT_NEAR(fused[i], st.PlaneRow(0)[i], 1e-4) << "sample " << i;
                }
            }
        }
    }
}

// Conversion adds 0.5, truncates toward zero and limits the result to -8192 to 16384. So 2.5 gives
// 3, -0.7 gives 0 by way of -0.2, and -8192.4 gives -8191 by way of -8191.9.
TEST(ChromaConversion, Limits) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float v;
        int16_t expected;
    };
    // NaN, the infinities and values outside the 32-bit range give -8192 whatever their sign, as
    // the SSE conversion yields the most negative integer for them. That is why 1e9, which still
    // fits, becomes 16384 but 3e9 becomes -8192.
    const Case cases[] = {
        {2.5f, 3},          {2.4f, 2},         {-0.4f, 0},          {-0.7f, 0},       {-1.5f, -1},
        {-3.7f, -3},        {0.0f, 0},         {16383.4f, 16383},   {16383.5f, 16384}, {16384.0f, 16384},
        {20000.0f, 16384},  {40000.0f, 16384}, {1e9f, 16384},       {-8191.6f, -8191}, {-8192.4f, -8191},
        {-8192.6f, -8192},  {-8193.6f, -8192}, {-40000.0f, -8192},  {nan, -8192},      {inf, -8192},
        {-inf, -8192},      {3e9f, -8192},     {-3e9f, -8192},      {-0.0f, 0},
    };
    const int count = int(std::size(cases));
    // Rounded up to a multiple of 8, the number of 16-bit samples in one SSE register: 24 cases
    // stay 24, and a 25th would make it 32.
    const int padded = (count + 7) / 8 * 8;
    AlignedBuffer<float> src(padded, 0.0f);
    for (int i = 0; i < count; ++i) src[i] = cases[i].v;
    // The outputs start at 1, a value no case expects, so a sample the conversion skips fails the
    // test.
    AlignedBuffer<int16_t> vec(padded, 1), sca(padded, 1);
    ConvertChromaSamples(src.data(), padded, vec.data());
    ConvertChromaSamplesScalar(src.data(), padded, sca.data());
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(vec[i], cases[i].expected) << "vector, value " << cases[i].v;
        EXPECT_EQ(sca[i], cases[i].expected) << "scalar, value " << cases[i].v;
    }
}

// Bounds that are equal or reversed have to leave all outputs alone. The scratch is checked as
// well, so a kernel may not prepare its work rows before it has looked at the range.
TEST(ReconstructionStages, EmptyRangeTouchesNothing) {
    Stage st(1024, 512, 4);
    testsupport::Rng rng(12);
    FillRandom(st, rng, 100.0f);
    for (const LumaKernel& kernel : kLuma) {
        st.RunLuma(kernel.run, 2, 2);
        st.RunLuma(kernel.run, 3, 1);
    }
    for (const ChromaKernel& kernel : kChroma) {
        st.RunChroma(kernel.run, 7, 7);
        st.RunChroma(kernel.run, 9, 0);
    }
    for (size_t i = 0; i < st.plane.size(); ++i) ASSERT_EQ(st.plane[i], -5.0f);
    for (size_t i = 0; i < st.chromaOut.size(); ++i) ASSERT_EQ(st.chromaOut[i], 0x5A5A);
    for (size_t i = 0; i < st.scratch.size(); ++i) ASSERT_EQ(st.scratch[i], -3.0f);
}

}  // namespace
