// The 16-bit conversion of rebuilt chroma samples: rounding by truncation of v + 0.5,
// both output limits, and what becomes of NaN, infinities and values beyond 32 bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>

#include "aligned_buffer.h"
#include "temporal/temporal_kernels.h"

namespace {

using testsupport::AlignedBuffer;

TEST(ConvertChromaSamples, Limits) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float v;
        int16_t expected;
    };
    // Adding 0.5 and truncating toward zero is not symmetric: -1.5 becomes -1.0 and gives -1,
    // while -8193.6 becomes -8193.1, truncates to -8193 and is held at -8192. 1e9 still fits 32
    // bits and stops at the upper limit, but 3e9 and +inf do not: the SSE conversion returns -2^31
    // for them, hence the lower limit.
    const Case cases[] = {
        {2.5f, 3},          {2.4f, 2},         {-0.4f, 0},          {-0.7f, 0},       {-1.5f, -1},
        {-3.7f, -3},        {0.0f, 0},         {16383.4f, 16383},   {16383.5f, 16384}, {16384.0f, 16384},
        {20000.0f, 16384},  {40000.0f, 16384}, {1e9f, 16384},       {-8191.6f, -8191}, {-8192.4f, -8191},
        {-8192.6f, -8192},  {-8193.6f, -8192}, {-40000.0f, -8192},  {nan, -8192},      {inf, -8192},
        {-inf, -8192},      {3e9f, -8192},     {-3e9f, -8192},      {-0.0f, 0},
    };
    const int count = int(std::size(cases));
    // Rounds up to whole groups of eight samples: 24 cases stay 24, a 25th would give 32, with
    // zeros behind it.
    const int padded = (count + 7) / 8 * 8;
    AlignedBuffer<float> src(padded, 0.0f);
    for (int i = 0; i < count; ++i) src[i] = cases[i].v;
    // No case expects 1, so a sample left unwritten fails.
    AlignedBuffer<int16_t> vec(padded, 1), sca(padded, 1);
    ConvertChromaSamplesSse3(src.data(), padded, vec.data());
    ConvertChromaSamplesScalar(src.data(), padded, sca.data());
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(vec[i], cases[i].expected) << "sse3, value " << cases[i].v;
        EXPECT_EQ(sca[i], cases[i].expected) << "scalar, value " << cases[i].v;
    }
}

}  // namespace
