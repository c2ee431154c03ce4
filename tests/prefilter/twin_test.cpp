// The vector filters against their scalar twins, bit for bit, on random images: every
// component, the video range and the whole 16-bit range, both field counts, both
// animation settings, several widths and heights. The vector form runs in several bands
// (as the workers call it), the scalar form in one call.
#include <sstream>

#include "prefilter_fixture.h"

namespace {

using namespace pftest;

// Runs two noise filters in vector and scalar form on identical random frames and requires
// identical output. Each test walks the same 56 combinations of shape, range, field count and
// variant, fills one frame from a generator seeded for that combination alone and copies its
// sources into a second frame. After both forms have run, Where and Around supply the text that a
// mismatch prints.
struct Shape {
    int w, h;
};
// The widths are multiples of 16, while the odd heights give two fields unequal row counts: 9 rows
// split into 5 and 4.
constexpr Shape kShapes[] = {{16, 16}, {32, 20}, {48, 9}, {80, 48}, {144, 33}, {16, 8}, {720, 24}};

std::string Where(const Frame& f, const char* what, int F, int anim, Range range, int seed) {
    std::ostringstream os;
    os << what << " " << f.w << "x" << f.h << " F " << F << " animation " << anim << " range " << RangeName(range)
       << " seed " << seed;
    return os.str();
}

// The source samples around (x, y), for the failure message.
std::string Around(GuardedImage& img, int x, int y, int rows, int F) {
    std::ostringstream os;
    os << "source Y/Cb/Cr";
    // Rows are stepped by F to stay within one field: y 10 with F 2 lists rows 6, 8, 10, 12 and
    // 14.
    for (int dy = -2; dy <= 2; ++dy) {
        const int yy = y + dy * F;
        if (yy < 0 || yy >= rows) continue;
        os << " | row " << yy << ":";
        for (int dx = -2; dx <= 2; ++dx) {
            const int xx = x + dx;
            // at() checks no bounds, so x -1 would read the end of the row above. The limit is the
            // pitch because the comparison covers that many columns.
            if (xx < 0 || xx >= img.pitch()) continue;
            const YCPixel& p = img.at(xx, yy);
            os << " " << p.y << "/" << p.cb << "/" << p.cr;
        }
    }
    return os.str();
}

TEST(PrefilterTwins, MpegVectorMatchesScalar) {
    int seed = 1;
    for (const Shape& shape : kShapes) {
        for (Range range : {Range::Video, Range::Full}) {
            for (int F : {1, 2}) {
                for (int anim : {0, 1}) {
                    testsupport::Rng rng{uint32_t(seed)};
                    Frame vec(shape.w, shape.h), sca(shape.w, shape.h);
                    FillNatural(vec.current, rng, range);
                    // Copied rather than drawn again, since rng has already moved on, and over the
                    // whole pitch because SameImage compares that far.
                    for (int y = 0; y < shape.h; ++y)
                        for (int x = 0; x < vec.pitch; ++x) sca.current.at(x, y) = vec.current.at(x, y);
                    RunMpeg(MpegNoiseFilter, vec, F, uint8_t(anim), 3);
                    RunMpeg(MpegNoiseFilterScalar, sca, F, uint8_t(anim), 1);
                    const std::string where = Where(vec, "MPEG", F, anim, range, seed);
                    EXPECT_TRUE(testsupport::SameImage(sca.edit.data(), vec.edit.data(), vec.pitch, vec.h, vec.pitch,
                                                       [&](int x, int y) { return Around(vec.current, x, y, vec.h, F); }))
                        << where;
                    EXPECT_TRUE(OnlyBandWritten(vec, vec.edit, 0, vec.h)) << where;
                    // Eight combinations go to a shape, so a printed seed names one case: 9 is
                    // 32x20, video range, F 1, animation 0.
                    ++seed;
                }
            }
        }
    }
}

TEST(PrefilterTwins, MosquitoVectorMatchesScalar) {
    int seed = 1000;
    for (const Shape& shape : kShapes) {
        for (Range range : {Range::Video, Range::Full}) {
            for (int F : {1, 2}) {
                for (MosquitoVariant variant : {MosquitoVariant::Standard, MosquitoVariant::Animation}) {
                    testsupport::Rng rng{uint32_t(seed)};
                    Frame vec(shape.w, shape.h), sca(shape.w, shape.h);
                    FillNatural(vec.current, rng, range);
                    // Both neighbours take current as input, so it must be filled first. They
                    // share its generator, so reordering these calls changes the images a seed
                    // gives.
                    FillNeighbour(vec.previous, vec.current, rng, range, rng.Int(-2, 2), rng.Int(-1, 1));
                    FillNeighbour(vec.next, vec.current, rng, range, rng.Int(-2, 2), rng.Int(-1, 1));
                    for (int y = 0; y < shape.h; ++y) {
                        for (int x = 0; x < vec.pitch; ++x) {
                            sca.current.at(x, y) = vec.current.at(x, y);
                            sca.previous.at(x, y) = vec.previous.at(x, y);
                            sca.next.at(x, y) = vec.next.at(x, y);
                        }
                    }
                    RunMosquito(MosquitoNoiseFilter, vec, F, variant, 3);
                    RunMosquito(MosquitoNoiseFilterScalar, sca, F, variant, 1);
                    const int anim = variant == MosquitoVariant::Animation;
                    const std::string where = Where(vec, "mosquito", F, anim, range, seed);
                    EXPECT_TRUE(testsupport::SameImage(sca.temp.data(), vec.temp.data(), vec.pitch, vec.h, vec.pitch,
                                                       [&](int x, int y) {
                                                           // The row step is 1 here whatever F is, so with two
                                                           // fields the message mixes rows of both.
                                                           return Around(vec.current, x, y, vec.h, 1) + "; previous " +
                                                                  Around(vec.previous, x, y, vec.h, 1) + "; next " +
                                                                  Around(vec.next, x, y, vec.h, 1);
                                                       }))
                        << where;
                    EXPECT_TRUE(OnlyBandWritten(vec, vec.temp, 0, vec.h)) << where;
                    ++seed;
                }
            }
        }
    }
}

}  // namespace
