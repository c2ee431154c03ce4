// The vector rounding kernels against their scalar twins, bit for bit, over images that
// mix flat, near-flat, threshold and busy tiles, extreme values, both field arrangements,
// even and odd frames and shares of different sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rounding_fixture.h"

namespace {

using roundingtest::Form;
using roundingtest::TestFrame;

// Fills the frame with 4 by 4 tiles, each component of each tile drawn from a different
// kind of content, so that every lane meets flat, busy and borderline channels next to
// each other and the carried errors cross between kinds.
void FillMixed(TestFrame& f, uint32_t seed, int width, int height) {
    testsupport::Rng rng(seed);
    for (int ty = 0; ty < height; ty += 4)
        for (int tx = 0; tx < width; tx += 4)
            for (int c = 0; c < 3; ++c) {
                int kind = rng.Int(0, 9);
                int base = c == 0 ? rng.Int(-200, 1400) : rng.Int(-600, 600);
                for (int y = ty; y < ty + 4; ++y)
                    for (int x = tx; x < tx + 4; ++x) {
                        int v;
                        switch (kind) {
                            case 0: v = base; break;                                        // flat
                            case 1: v = base + rng.Int(-3, 3); break;                       // near-flat
                            case 2: v = base + rng.Int(-12, 12); break;                     // around the limit
                            case 3: v = base + (x - tx) * 3 + (y - ty) * 2; break;          // smooth ramp
                            case 4: v = rng.Int(-32768, 32767); break;                      // busy, full range
                            case 5: v = rng.Int(0, 1) ? 32767 - rng.Int(0, 20) : -32768 + rng.Int(0, 20); break;
                            case 6: v = 32767 - rng.Int(0, 6); break;                       // flat at the top
                            case 7: v = -32768 + rng.Int(0, 6); break;                      // flat at the bottom
                            case 8: v = rng.Int(-40, 40); break;                            // weak, near zero
                            default: v = base + rng.Int(-300, 300); break;                  // textured
                        }
                        if (v > 32767) v = 32767;
                        if (v < -32768) v = -32768;
                        f.At(x, y, c) = int16_t(v);
                    }
            }
}

struct Share {
    int first, end;
};

struct Case {
    int mode;
    int perField;
    int frame;
    int width, height, pitch;
    std::vector<Share> shares;  // one call per share, in this order
    uint32_t seed;
};

std::string Describe(const Case& c) {
    std::string s = "mode " + std::to_string(c.mode) + ", perField " + std::to_string(c.perField) + ", frame " +
                    std::to_string(c.frame) + ", " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                    " pitch " + std::to_string(c.pitch) + ", shares";
    for (const Share& sh : c.shares) s += " [" + std::to_string(sh.first) + "," + std::to_string(sh.end) + ")";
    return s;
}

TEST(RoundingKernels, VectorMatchesScalarOnMixedImages) {
    std::vector<Case> cases;
    uint32_t seed = 1;
    for (int mode : {1, 2})
        for (int perField : {0, 1, 2})
            for (int frame : {0, 7}) {
                cases.push_back({mode, perField, frame, 64, 48, 72, {{0, 48}}, seed++});
                cases.push_back({mode, perField, frame, 64, 48, 64, {{8, 40}}, seed++});
                cases.push_back({mode, perField, frame, 48, 48, 52, {{0, 16}, {16, 40}, {40, 48}}, seed++});
                cases.push_back({mode, perField, frame, 16, 32, 16, {{16, 24}, {24, 24}}, seed++});
            }
    // One full-width band: long runs of carried error along a 1920-pixel row.
    cases.push_back({1, 0, 0, 1920, 16, 1920, {{0, 16}}, 99});
    cases.push_back({2, 1, 3, 1920, 16, 1920, {{0, 16}}, 100});

    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(c));
        TestFrame input(c.width, c.height, c.pitch, c.frame);
        FillMixed(input, c.seed, c.pitch, c.height);  // columns past the width too: they must stay
        TestFrame scalar(input), vector(input);
        for (const Share& sh : c.shares) {
            scalar.Run(c.mode, Form::Scalar, c.perField, sh.first, sh.end);
            vector.Run(c.mode, Form::Vector, c.perField, sh.first, sh.end);
        }
        ASSERT_TRUE(testsupport::SameImage(scalar.image.data(), vector.image.data(), c.pitch, c.height, c.pitch,
                                           [&](int x, int y) {
                                               return "input " + std::to_string(input.Get(x, y, 0)) + " " +
                                                      std::to_string(input.Get(x, y, 1)) + " " +
                                                      std::to_string(input.Get(x, y, 2));
                                           }));
        ASSERT_TRUE(vector.image.GuardsIntact());
        ASSERT_TRUE(scalar.image.GuardsIntact());

        // Inside the shares every value lands on the grid of 16; outside (other rows, and
        // columns past the width) nothing changes.
        std::vector<bool> treated(c.height, false);
        for (const Share& sh : c.shares)
            for (int y = sh.first; y < sh.end; ++y) treated[y] = true;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.pitch; ++x)
                for (int k = 0; k < 3; ++k) {
                    int out = vector.Get(x, y, k);
                    if (treated[y] && x < c.width)
                        ASSERT_EQ(out % 16, 0) << "x " << x << ", y " << y << ", component " << k;
                    else
                        ASSERT_EQ(out, input.Get(x, y, k)) << "changed outside the share: x " << x << ", y " << y;
                }
    }
}

}  // namespace
