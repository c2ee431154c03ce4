// Every entry of the pre-filter table at every level this processor offers against the
// scalar twins, bit for bit, through the kernel harness. The cases run over frame sizes
// from 1x1 to 1920x1088 (odd ones too, where no group or no filtered row fits), pitches
// wider than the frame, natural pictures in the video range and over the whole 16-bit
// range, pictures made of the 16-bit edge values, both field counts, both animation
// settings (and a flag of 2), whole frames split the way the workers split them, and
// single shares that start or end inside the border rows. Each run also checks that the
// output holds nothing outside the first width pixels of the share's rows.
#include <xmmintrin.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "kernel_harness.h"
#include "platform/reciprocal_avx512.h"
#include "prefilter/prefilter_kernels.h"
#include "prefilter_fixture.h"

namespace {

using namespace pftest;
using testsupport::KernelCheck;
using testsupport::Outputs;

enum class Content { Video, Full, Edge, Extremes };
const char* ContentName(Content c) {
    return c == Content::Video ? "video" : c == Content::Full ? "full" : c == Content::Edge ? "edge" : "extremes";
}

struct ImageCase {
    int w, h, pitch;
    Content content;
    int F;
    uint8_t animation;
    int first, end;  // the rows of the share
    int bands;       // calls the share is split into
    uint32_t seed;
};

std::string CaseName(const ImageCase& c) {
    std::ostringstream os;
    os << c.w << "x" << c.h << " pitch " << c.pitch << " " << ContentName(c.content) << " F" << c.F << " animation "
       << int(c.animation) << " rows " << c.first << ".." << c.end << " in " << c.bands << " seed " << c.seed;
    return os.str();
}

std::vector<ImageCase> Cases() {
    struct Shape {
        int w, h, pitchExtra;
    };
    // Below 8 pixels no group fits; below 5 (or 9 per field) rows no row is filtered.
    constexpr Shape kShapes[] = {{1, 1, 0},   {8, 2, 3},   {5, 9, 1},    {13, 7, 0},  {16, 16, 0}, {16, 8, 8},
                                 {32, 20, 5}, {48, 9, 16}, {34, 18, 2},  {80, 48, 8}, {144, 33, 0}, {720, 24, 8}};
    std::vector<ImageCase> cases;
    uint32_t seed = 1;
    for (const Shape& s : kShapes)
        for (Content content : {Content::Video, Content::Full, Content::Edge, Content::Extremes})
            for (int F : {1, 2})
                for (uint8_t animation : {uint8_t(0), uint8_t(1)})
                    cases.push_back({s.w, s.h, s.w + s.pitchExtra, content, F, animation, 0, s.h, 3, seed++});
    // Shares alone, starting or ending in the border rows of either field count, empty,
    // and the last row; the rest of the output stays as it was.
    for (auto [first, end] : {std::pair{0, 3}, std::pair{1, 6}, std::pair{3, 17}, std::pair{12, 12},
                              std::pair{30, 48}, std::pair{44, 47}, std::pair{47, 48}})
        for (int F : {1, 2})
            cases.push_back({80, 48, 85, Content::Full, F, uint8_t(F - 1), first, end, 1, seed++});
    // Two groups to a vector: even and odd group counts (one group left over), widths whose
    // last pair ends before the tail pixels, a frame of one pair. The wide kernels take a
    // share in blocks of rows, one field at a time: shares of one or two rows, shares that
    // end a row before, at and after a block boundary, and one starting on the second field.
    for (const Shape& s : {Shape{12, 12, 0}, Shape{20, 21, 4}, Shape{23, 30, 1}, Shape{27, 40, 0}, Shape{60, 44, 3}})
        for (int F : {1, 2})
            cases.push_back({s.w, s.h, s.w + s.pitchExtra, Content::Full, F, uint8_t(2 - F), 0, s.h, 3, seed++});
    for (auto [first, end] : {std::pair{2, 3}, std::pair{4, 6}, std::pair{5, 7}, std::pair{2, 17}, std::pair{2, 18},
                              std::pair{2, 19}, std::pair{3, 36}, std::pair{5, 40}})
        for (int F : {1, 2})
            for (Content content : {Content::Video, Content::Edge})
                cases.push_back({44, 44, 47, content, F, uint8_t(F - 1), first, end, 1, seed++});
    // Any nonzero animation flag selects the animation constants.
    cases.push_back({48, 24, 56, Content::Video, 1, 2, 0, 24, 1, seed++});
    cases.push_back({48, 24, 56, Content::Edge, 2, 255, 0, 24, 2, seed++});
    // The largest frame: whole, as eight workers share it, and one share per field.
    cases.push_back({1920, 1088, 1920, Content::Video, 1, 1, 0, 1088, 8, seed++});
    cases.push_back({1920, 1088, 2048, Content::Full, 2, 0, 540, 680, 1, seed++});
    cases.push_back({1920, 1088, 1920, Content::Edge, 1, 0, 1080, 1088, 1, seed++});
    return cases;
}

const std::vector<ImageCase>& AllCases() {
    static const std::vector<ImageCase> cases = Cases();
    return cases;
}

std::vector<std::string> CaseNames() {
    std::vector<std::string> names;
    for (const ImageCase& c : AllCases()) names.push_back(CaseName(c));
    return names;
}

// The three input images of a case, pitch pixels a row, the same on every call.
struct Inputs {
    std::vector<int16_t> current, previous, next;
};

std::vector<int16_t> WordsOf(const GuardedImage& img) {
    const int16_t* p = Words(img.data());
    return std::vector<int16_t>(p, p + size_t(img.pitch()) * img.rows() * 3);
}

// Edge values only: runs of one value (so that neighbours resemble each other and
// saturated sums are taken), broken by other edge values; the neighbouring frames mostly
// repeat the current one.
void FillEdge(std::vector<int16_t>& current, std::vector<int16_t>& previous, std::vector<int16_t>& next,
              testsupport::Rng& rng) {
    const std::vector<int16_t>& edge = testsupport::EdgeWords();
    auto pick = [&] { return edge[size_t(rng.Int(0, int(edge.size()) - 1))]; };
    for (size_t i = 0; i < current.size(); ++i) current[i] = i >= 3 && rng.Int(0, 99) < 70 ? current[i - 3] : pick();
    for (std::vector<int16_t>* img : {&previous, &next})
        for (size_t i = 0; i < img->size(); ++i) (*img)[i] = rng.Int(0, 99) < 75 ? current[i] : pick();
}

std::shared_ptr<const Inputs> MakeInputs(const ImageCase& c) {
    auto in = std::make_shared<Inputs>();
    testsupport::Rng rng{c.seed};
    if (c.content == Content::Edge || c.content == Content::Extremes) {
        const size_t words = size_t(c.pitch) * c.h * 3;
        in->current.resize(words);
        in->previous.resize(words);
        in->next.resize(words);
        if (c.content == Content::Edge) {
            FillEdge(in->current, in->previous, in->next, rng);
        } else {
            for (std::vector<int16_t>* img : {&in->current, &in->previous, &in->next})
                for (int16_t& v : *img) v = rng.Int(0, 1) ? int16_t(32767) : int16_t(-32768);
        }
        return in;
    }
    const Range range = c.content == Content::Video ? Range::Video : Range::Full;
    GuardedImage current(c.pitch, c.h), previous(c.pitch, c.h), next(c.pitch, c.h);
    FillNatural(current, rng, range);
    FillNeighbour(previous, current, rng, range, rng.Int(-2, 2), rng.Int(-1, 1));
    FillNeighbour(next, current, rng, range, rng.Int(-2, 2), rng.Int(-1, 1));
    in->current = WordsOf(current);
    in->previous = WordsOf(previous);
    in->next = WordsOf(next);
    return in;
}

// The samples of `image` in the 5x5 window around pixel (x, y), rows F apart.
std::string Around(const std::vector<int16_t>& image, const ImageCase& c, int x, int y, int F) {
    std::ostringstream os;
    for (int dy = -2; dy <= 2; ++dy) {
        const int yy = y + dy * F;
        if (yy < 0 || yy >= c.h) continue;
        os << " | row " << yy << ":";
        for (int dx = -2; dx <= 2; ++dx) {
            const int xx = x + dx;
            if (xx < 0 || xx >= c.pitch) continue;
            const int16_t* p = &image[(size_t(yy) * c.pitch + xx) * 3];
            os << " " << p[0] << "/" << p[1] << "/" << p[2];
        }
    }
    return os.str();
}

// Runs the case's share in its bands with `call(first, end)` and checks that the output
// rows outside the share, and the pixels from the width on, keep the harness's pattern.
template <class Call>
void RunShare(const ImageCase& c, const int16_t* dest, const Call& call) {
    const int rows = c.end - c.first;
    for (int i = 0; i < c.bands; ++i) call(c.first + rows * i / c.bands, c.first + rows * (i + 1) / c.bands);
    int16_t pattern;
    const unsigned char bytes[2] = {testsupport::GuardedBuffer::kPattern, testsupport::GuardedBuffer::kPattern};
    std::memcpy(&pattern, bytes, 2);
    for (int y = 0; y < c.h; ++y) {
        const bool inShare = y >= c.first && y < c.end;
        for (int x = inShare ? c.w : 0; x < c.pitch; ++x)
            for (int k = 0; k < 3; ++k)
                if (dest[(size_t(y) * c.pitch + x) * 3 + k] != pattern) {
                    ADD_FAILURE() << "pixel " << x << ", " << y << " written outside the share: " << CaseName(c);
                    return;
                }
    }
}

struct alignas(16) MpegScratch {
    uint8_t bytes[400];
};

KernelCheck<PrefilterKernels> MpegCheck() {
    return {"MpegNoiseFilter", CaseNames(), [](const PrefilterKernels& table, size_t index, Outputs& out) {
                const ImageCase& c = AllCases()[index];
                const auto in = MakeInputs(c);
                int16_t* dest = out.Words("dest", size_t(c.pitch) * c.h * 3);
                out.DescribeInputs([in, c](const std::string&, size_t i) {
                    const int x = int(i / 3 % size_t(c.pitch)), y = int(i / 3 / size_t(c.pitch));
                    return "pixel " + std::to_string(x) + ", " + std::to_string(y) + "; source Y/Cb/Cr" +
                           Around(in->current, c, x, y, c.F);
                });
                auto scratch = std::make_unique<MpegScratch>();
                RunShare(c, dest, [&](int first, int end) {
                    table.MpegNoiseFilter(in->current.data(), dest, c.pitch, c.w, c.h, c.F, c.animation, first, end,
                                          scratch->bytes);
                });
            }};
}

KernelCheck<PrefilterKernels> MosquitoCheck() {
    return {"MosquitoNoiseFilter", CaseNames(), [](const PrefilterKernels& table, size_t index, Outputs& out) {
                const ImageCase& c = AllCases()[index];
                const auto in = MakeInputs(c);
                int16_t* dest = out.Words("dest", size_t(c.pitch) * c.h * 3);
                out.DescribeInputs([in, c](const std::string&, size_t i) {
                    const int x = int(i / 3 % size_t(c.pitch)), y = int(i / 3 / size_t(c.pitch));
                    return "pixel " + std::to_string(x) + ", " + std::to_string(y) + "; current Y/Cb/Cr" +
                           Around(in->current, c, x, y, 1) + "; previous" + Around(in->previous, c, x, y, 1) +
                           "; next" + Around(in->next, c, x, y, 1);
                });
                RunShare(c, dest, [&](int first, int end) {
                    table.MosquitoNoiseFilter(in->current.data(), in->previous.data(), in->next.data(), dest,
                                              c.pitch, c.w, c.h, c.F, c.animation, first, end);
                });
            }};
}

TEST(PrefilterKernelLevels, MpegNoiseFilterMatchesScalar) {
    testsupport::RunKernelChecks(&FillPrefilterKernels, {MpegCheck()});
}

// Pictures for the MPEG noise filter's sample ranges. A vector kernel may take a faster
// route while every sample a strip of groups reads lies in a narrower range (where
// differences and level sums cannot saturate) and the full route otherwise; these put
// samples just inside and just outside such ranges, and single far samples into pictures
// of large ones, where a difference of 32768 or more has to saturate.
enum class MpegPicture {
    TwoValues,  // every sample one of two values, in runs
    Spikes,     // samples near one value, and one far sample for each 24 words of a row
    Ramp,       // a ramp over the whole 16-bit range with noise of about the threshold
    Video,      // natural picture, for the shares
};

struct MpegRangeCase {
    MpegPicture picture;
    int w, h, F;
    uint8_t animation;
    int16_t a, b;    // TwoValues: the two values; Spikes: where the samples start, the far sample
    int spread;      // Spikes: the samples lie from a to spread from a towards zero
    int first, end;  // the rows of the share
    uint32_t seed;
    int stripGroups = 2;  // Spikes: the groups of a strip the far samples are placed for
};

std::string MpegRangeCaseName(const MpegRangeCase& c) {
    static const char* const kNames[] = {"two values", "spikes", "ramp", "video"};
    std::ostringstream os;
    os << kNames[int(c.picture)] << " " << c.a << "/" << c.b << "/" << c.spread << " " << c.w << "x" << c.h
       << " F" << c.F << " animation " << int(c.animation) << " rows " << c.first << ".." << c.end;
    if (c.picture == MpegPicture::Spikes) os << " strips of " << c.stripGroups;
    return os.str();
}

std::vector<MpegRangeCase> MpegRangeCases() {
    std::vector<MpegRangeCase> cases;
    uint32_t seed = 900;
    for (int F : {1, 2})
        for (uint8_t animation : {uint8_t(0), uint8_t(1)}) {
            // Differences of 32767 (inside), of 32768 (one value a step outside, either way).
            for (auto [a, b] : {std::pair{-16384, 16383}, std::pair{-16384, 16384}, std::pair{-16385, 16383}})
                cases.push_back(
                    {MpegPicture::TwoValues, 44, 24, F, animation, int16_t(a), int16_t(b), 0, 0, 24, seed++});
            // 34 strips of two groups; the far sample of each strip at another of the 34 words
            // it reads of a row, and in another row (the first and last window rows too):
            // far from large samples of either sign, far from ordinary ones, and a step
            // outside next to a flat 16383.
            // The same for strips of four groups (58 words of a row): 58 strips, the far
            // sample at each of the 58 words once.
            for (auto [a, b, spread] : {std::tuple{-15000, 32767, 1400}, std::tuple{15000, -32768, 1400},
                                        std::tuple{0, 32767, 2000}, std::tuple{16383, -16385, 0}}) {
                cases.push_back({MpegPicture::Spikes, 276, 20, F, animation, int16_t(a), int16_t(b), spread, 0, 20,
                                 seed++});
                cases.push_back({MpegPicture::Spikes, 932, 20, F, animation, int16_t(a), int16_t(b), spread, 0, 20,
                                 seed++, 4});
            }
            // Rows of 9, 11 and 12 groups: strips of four and a last one of one, three or four.
            for (int w : {40, 48, 52})
                cases.push_back(
                    {MpegPicture::TwoValues, w, 24, F, animation, int16_t(-16384), int16_t(16384), 0, 0, 24, seed++});
            cases.push_back({MpegPicture::Ramp, 144, 40, F, animation, 0, 0, 0, 0, 40, seed++});
            // The wide kernel takes a share in blocks of 64 rows of each field: shares that
            // end a row before, at and after a block, one starting on the second field, and
            // one of two blocks and a row.
            const int block = 64 * F, top = 2 * F, h = top + 2 * block + 8 * F;
            for (auto [first, end] : {std::pair{top, top + block - 1}, std::pair{top, top + block},
                                      std::pair{top, top + block + 1}, std::pair{top + 1, top + block + 2},
                                      std::pair{3, top + 2 * block + 1}})
                cases.push_back({MpegPicture::Video, 44, h, F, animation, 0, 0, 0, first, end, seed++});
        }
    return cases;
}

const std::vector<MpegRangeCase>& AllMpegRangeCases() {
    static const std::vector<MpegRangeCase> cases = MpegRangeCases();
    return cases;
}

std::vector<int16_t> MakeMpegRangePicture(const MpegRangeCase& c) {
    testsupport::Rng rng{c.seed};
    const size_t words = size_t(c.w) * c.h * 3;
    std::vector<int16_t> img(words);
    switch (c.picture) {
        case MpegPicture::TwoValues:
            for (size_t i = 0; i < words; ++i)
                img[i] = i >= 3 && rng.Int(0, 99) < 70 ? img[i - 3] : rng.Int(0, 1) ? c.a : c.b;
            break;
        case MpegPicture::Spikes: {
            // Samples from a to spread from it towards zero, then for strip s of g groups
            // (words 12gs .. 12gs + 12g + 9 of a row: the pixels of groups gs .. gs + g - 1
            // and two on either side) one far sample b at word 12gs + 13s mod (12g + 10) of
            // row 7s mod h.
            const int toward = c.a < 0 ? 1 : -1;
            const int stride = 12 * c.stripGroups, span = stride + 10;
            for (int16_t& v : img) v = int16_t(c.a + toward * rng.Int(0, c.spread));
            for (int s = 0; stride * s + span - 1 < 3 * c.w; ++s)
                img[size_t(7 * s % c.h) * c.w * 3 + size_t(stride * s + 13 * s % span)] = c.b;
            break;
        }
        case MpegPicture::Ramp:
            for (size_t i = 0; i < words; ++i) {
                const int base = -32768 + int(int64_t(65535) * int64_t(i / 3) / int64_t(words / 3));
                const int spread = (base < 0 ? -base : base) / 14 + 3;
                img[i] = int16_t(std::clamp(base + rng.Int(-spread, spread), -32768, 32767));
            }
            break;
        case MpegPicture::Video: {
            GuardedImage frame(c.w, c.h);
            FillNatural(frame, rng, Range::Video);
            img = WordsOf(frame);
            break;
        }
    }
    return img;
}

TEST(PrefilterKernelLevels, MpegNoiseFilterAtSampleRanges) {
    std::vector<std::string> names;
    for (const MpegRangeCase& c : AllMpegRangeCases()) names.push_back(MpegRangeCaseName(c));
    KernelCheck<PrefilterKernels> check{
        "MpegNoiseFilter", names, [](const PrefilterKernels& table, size_t index, Outputs& out) {
            const MpegRangeCase& c = AllMpegRangeCases()[index];
            auto picture = std::make_shared<const std::vector<int16_t>>(MakeMpegRangePicture(c));
            // As ImageCase for the share check and the description (one band, pitch = width).
            const ImageCase shape{c.w, c.h, c.w, Content::Full, c.F, c.animation, c.first, c.end, 1, c.seed};
            int16_t* dest = out.Words("dest", picture->size());
            out.DescribeInputs([picture, shape](const std::string&, size_t i) {
                const int x = int(i / 3 % size_t(shape.w)), y = int(i / 3 / size_t(shape.w));
                return "pixel " + std::to_string(x) + ", " + std::to_string(y) + "; source Y/Cb/Cr" +
                       Around(*picture, shape, x, y, shape.F);
            });
            auto scratch = std::make_unique<MpegScratch>();
            RunShare(shape, dest, [&](int first, int end) {
                table.MpegNoiseFilter(picture->data(), dest, c.w, c.w, c.h, c.F, c.animation, first, end,
                                      scratch->bytes);
            });
        }};
    testsupport::RunKernelChecks(&FillPrefilterKernels, {check});
}

TEST(PrefilterKernelLevels, MosquitoNoiseFilterMatchesScalar) {
    testsupport::RunKernelChecks(&FillPrefilterKernels, {MosquitoCheck()});
}

// The previous or the next image may be the current image itself (the ends of a clip).
TEST(PrefilterKernelLevels, MosquitoNoiseFilterWithNeighbourAsCurrent) {
    std::vector<std::string> names;
    for (const char* n : {"previous is current", "next is current", "both are current"}) names.push_back(n);
    KernelCheck<PrefilterKernels> check{
        "MosquitoNoiseFilter", names, [](const PrefilterKernels& table, size_t index, Outputs& out) {
            const ImageCase c{64, 24, 70, Content::Video, 2, 0, 0, 24, 2, uint32_t(500 + index)};
            const auto in = MakeInputs(c);
            const int16_t* previous = index == 1 ? in->previous.data() : in->current.data();
            const int16_t* next = index == 0 ? in->next.data() : in->current.data();
            int16_t* dest = out.Words("dest", size_t(c.pitch) * c.h * 3);
            RunShare(c, dest, [&](int first, int end) {
                table.MosquitoNoiseFilter(in->current.data(), previous, next, dest, c.pitch, c.w, c.h, c.F,
                                          c.animation, first, end);
            });
        }};
    testsupport::RunKernelChecks(&FillPrefilterKernels, {check});
}

// The MPEG filter's mean uses the SSE reciprocal estimate (rcpps). At the AVX-512 level it
// is taken 256 bits at a time (platform/reciprocal_avx512.h), since the only 512-bit
// estimate, rcp14, is another approximation: over random floats of the whole range (every
// bit pattern, NaNs included, and the counts 1 to 9 of the filter) the helper gives the
// bits of rcpps everywhere, and rcp14 differs on some of the same inputs, so a helper that
// took rcp14 would fail here.
TEST(PrefilterKernelLevels, ReciprocalEstimateAt512BitsIsTheSseOne) {
    if (!platform::AtLeast(platform::OfferedKernelLevel(), platform::KernelLevel::Avx512))
        GTEST_SKIP() << "this processor offers no AVX-512";
    testsupport::Rng rng(77);
    std::vector<float> in;
    for (int n = 1; n <= 9; ++n) in.push_back(float(n));
    while (in.size() < 65541) {  // not a multiple of 16: the last vector is a partial one
        const uint32_t bits = uint32_t(rng.Int(0, 0xFFFF)) << 16 | uint32_t(rng.Int(0, 0xFFFF));
        float v;
        std::memcpy(&v, &bits, 4);
        in.push_back(v);
    }
    std::vector<float> expected(in.size()), wide(in.size()), rcp14(in.size());
    for (size_t i = 0; i < in.size(); ++i) expected[i] = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(in[i])));
    platform::ReciprocalEstimateAvx512(in.data(), wide.data(), int(in.size()));
    platform::Reciprocal14Avx512(in.data(), rcp14.data(), int(in.size()));
    size_t rcp14Differs = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(std::memcmp(&wide[i], &expected[i], 4), 0)
            << "input " << testsupport::Show(in[i]) << ": rcpps " << testsupport::Show(expected[i])
            << ", the 512-bit helper " << testsupport::Show(wide[i]);
        rcp14Differs += std::memcmp(&rcp14[i], &expected[i], 4) != 0;
    }
    EXPECT_GT(rcp14Differs, in.size() / 2) << "the inputs do not tell rcp14 from rcpps";
}

// The table at each level holds the kernels of that level: a vector level that kept the
// scalar twins would pass every comparison above without testing anything.
TEST(PrefilterKernelLevels, FillPutsEachLevelsKernels) {
    PrefilterKernels scalar{}, sse3{}, avx2{}, avx512{};
    FillPrefilterKernels(platform::KernelLevel::Scalar, &scalar);
    FillPrefilterKernels(platform::KernelLevel::Sse3, &sse3);
    FillPrefilterKernels(platform::KernelLevel::Avx2, &avx2);
    FillPrefilterKernels(platform::KernelLevel::Avx512, &avx512);
    EXPECT_EQ(scalar.MpegNoiseFilter, &MpegNoiseFilterScalar);
    EXPECT_EQ(scalar.MosquitoNoiseFilter, &MosquitoNoiseFilterScalar);
    EXPECT_EQ(sse3.MpegNoiseFilter, &MpegNoiseFilterSse3);
    EXPECT_EQ(sse3.MosquitoNoiseFilter, &MosquitoNoiseFilterSse3);
    EXPECT_EQ(avx2.MpegNoiseFilter, &MpegNoiseFilterAvx2);
    EXPECT_EQ(avx2.MosquitoNoiseFilter, &MosquitoNoiseFilterAvx2);
    // AVX-512: its own kernel or the AVX2 one, never a lower level's.
    EXPECT_EQ(avx512.MpegNoiseFilter, &MpegNoiseFilterAvx512);
    EXPECT_NE(avx512.MosquitoNoiseFilter, sse3.MosquitoNoiseFilter);
    EXPECT_NE(avx512.MosquitoNoiseFilter, scalar.MosquitoNoiseFilter);
}

}  // namespace
