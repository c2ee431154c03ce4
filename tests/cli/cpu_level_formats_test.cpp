// The command at every kernel level the processor offers gives the same bytes in every
// format it takes, at 1920x1080 and 3840x2160: 4:2:0 progressive and interlaced (whose
// chroma rows belong to the fields), 4:2:2 and 4:4:4, each at 8, 10 and 12 bits, so that
// every row kernel of the conversions (paired and full chroma going in; one row, two rows
// and full chroma coming out) runs at every depth, around filter runs with and without the
// pre-filters, per-field processing and the rounding modes. A failure names the format,
// the size, the level and the first differing byte: its frame, plane and sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>

#include "cli_support.h"
#include "platform/kernel_level.h"

namespace {

using namespace clitest;

// The pre-filters and rounding mode 2 with detail at the finest level, and the other side of
// each switch with the strongest temporal and coarsest spatial settings.
const std::string kPrefilters = "--mosquito-nr --mpeg-nr --rounding 2 --spat-h 8";
const std::string kPlain = "--no-mpeg-nr --no-anime --rounding 0 --tempra 20 --spat-l 50";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

enum class Content { Noisy, AllCodes };

struct LevelsCase {
    int width, height;
    std::string colour;     // the C tag without C
    int depth;
    std::string interlace;  // the I tag without I
    std::string controls;
    Content content = Content::Noisy;

    // The scalar level at 3840x2160 takes most of the processor time of the test, and under
    // the sanitizers (whose command is several times slower) it would take minutes: there it
    // runs at 1920x1080 only, and 3840x2160 compares the vector levels.
    bool ScalarRuns() const { return !(kSanitized && width > 1920); }

    ClipFormat Format() const {
        ClipFormat f;
        f.width = width, f.height = height, f.colour = colour, f.depth = depth, f.interlace = interlace;
        return f;
    }
    std::string Name() const {
        std::string n = std::to_string(width) + "x" + std::to_string(height) + " C" + colour + " I" + interlace;
        if (depth == 8) n += " (8 bits)";
        if (!controls.empty()) n += " " + controls;
        if (content == Content::AllCodes) n += ", every code and random samples";
        return n;
    }
};

constexpr int kFrames = 3;

const LevelsCase kCases[] = {
    // 1920x1080: every sampling at every depth, 4:2:0 also interlaced (top and bottom field
    // first) and with the other sitings, whose tags the conversions keep and otherwise ignore.
    {1920, 1080, "420jpeg", 8, "p", ""},
    {1920, 1080, "420paldv", 8, "t", kPrefilters},
    {1920, 1080, "420mpeg2", 8, "p", kPlain, Content::AllCodes},
    {1920, 1080, "420p10", 10, "b", kPlain},
    {1920, 1080, "420p10", 10, "p", kPrefilters},
    {1920, 1080, "420p12", 12, "p", ""},
    {1920, 1080, "420p12", 12, "t", "", Content::AllCodes},
    {1920, 1080, "422", 8, "p", kPrefilters},
    {1920, 1080, "422p10", 10, "t", ""},
    {1920, 1080, "422p12", 12, "p", kPlain + " --field"},
    {1920, 1080, "444", 8, "p", kPlain},
    {1920, 1080, "444p10", 10, "p", ""},
    {1920, 1080, "444p12", 12, "b", kPrefilters, Content::AllCodes},
    // 3840x2160: every sampling at every depth again.
    {3840, 2160, "420jpeg", 8, "t", kPrefilters},
    {3840, 2160, "420p10", 10, "p", ""},
    {3840, 2160, "420p12", 12, "p", kPlain, Content::AllCodes},
    {3840, 2160, "422", 8, "p", ""},
    {3840, 2160, "422p10", 10, "p", kPrefilters},
    {3840, 2160, "422p12", 12, "t", ""},
    {3840, 2160, "444", 8, "p", kPrefilters, Content::AllCodes},
    {3840, 2160, "444p10", 10, "t", kPlain},
    {3840, 2160, "444p12", 12, "p", ""},
};

// Where two outputs of format `f` first differ: the byte of the stream, and within it the
// header, a FRAME line, or the frame, plane and sample.
std::string FirstDifference(const std::string& a, const std::string& b, const ClipFormat& f) {
    size_t i = 0;
    const size_t common = std::min(a.size(), b.size());
    while (i < common && a[i] == b[i]) ++i;
    std::string where = "byte " + std::to_string(i) + " of the output";
    if (i == common) {
        return where + ": one output ends there (" + std::to_string(a.size()) + " bytes against " +
               std::to_string(b.size()) + ")";
    }
    auto hex = [](char c) {
        static const char* digits = "0123456789abcdef";
        const auto u = static_cast<unsigned char>(c);
        return std::string("0x") + digits[u >> 4] + digits[u & 15];
    };
    const std::string values = ", " + hex(a[i]) + " against " + hex(b[i]);
    const size_t header = a.find('\n') + 1;
    if (header == 0 || i < header) return where + ", in the stream header" + values;
    const size_t frameStride = 6 + f.FrameBytes();
    const size_t frame = (i - header) / frameStride, inFrame = (i - header) % frameStride;
    if (inFrame < 6) return where + ", in the FRAME line of frame " + std::to_string(frame) + values;
    const size_t bps = f.depth > 8 ? 2 : 1;
    const size_t lumaBytes = static_cast<size_t>(f.width) * f.height * bps;
    const size_t chromaBytes = static_cast<size_t>(f.ChromaWidth()) * f.ChromaHeight() * bps;
    size_t offset = inFrame - 6;
    const char* plane = "Y";
    int planeWidth = f.width;
    if (offset >= lumaBytes) {
        offset -= lumaBytes;
        plane = offset < chromaBytes ? "Cb" : "Cr";
        if (offset >= chromaBytes) offset -= chromaBytes;
        planeWidth = f.ChromaWidth();
    }
    const size_t sample = offset / bps;
    return where + ": frame " + std::to_string(frame) + ", plane " + plane + ", byte " + std::to_string(offset) +
           " of the plane (sample x " + std::to_string(sample % planeWidth) + ", y " +
           std::to_string(sample / planeWidth) + (bps == 2 ? (offset % 2 ? ", high byte" : ", low byte") : "") +
           ")" + values;
}

void PrintTo(const LevelsCase& c, std::ostream* os) { *os << c.Name(); }

class CpuLevelFormats : public ::testing::TestWithParam<LevelsCase> {};

TEST_P(CpuLevelFormats, EveryOfferedLevelGivesTheSameBytes) {
    const LevelsCase& c = GetParam();
    const ClipFormat f = c.Format();
    const uint64_t seed = static_cast<uint64_t>(c.width) * 131 + c.depth * 7 + c.colour.size() + c.interlace[0];
    const Clip in = c.content == Content::Noisy ? NoisyClip(f, kFrames, seed) : AllCodesClip(f, kFrames, seed);
    TempDir dir;
    WriteFile(dir / "in.y4m", in.Bytes());

    const int top = static_cast<int>(platform::OfferedKernelLevel());
    std::string base, baseLevel;
    for (int l = c.ScalarRuns() ? 0 : 1; l <= top; ++l) {
        const std::string level = platform::KernelLevelName(static_cast<platform::KernelLevel>(l));
        const RunResult r = Ondrel6("-q --cpu " + level + " " + c.controls + " '" + dir / "in.y4m" + "' -o '" +
                                    dir / "out.y4m" + "'");
        ASSERT_EQ(r.exitCode, 0) << c.Name() << ", --cpu " << level << ": " << r.err;
        std::string out = ReadFile(dir / "out.y4m");
        if (baseLevel.empty()) {
            // The first level's output: the stream as it came in, its frames filtered.
            const Clip parsed = ParseClip(out, f.FrameBytes());
            ASSERT_EQ(parsed.header, in.header) << c.Name();
            ASSERT_EQ(parsed.frames.size(), static_cast<size_t>(kFrames)) << c.Name();
            for (int i = 0; i < kFrames; ++i)
                EXPECT_NE(parsed.frames[i], in.frames[i]) << c.Name() << ": frame " << i << " not filtered";
            base = std::move(out);
            baseLevel = level;
            continue;
        }
        EXPECT_TRUE(out == base) << c.Name() << ": --cpu " << level << " differs from --cpu " << baseLevel << " at "
                                 << FirstDifference(out, base, f);
    }
    EXPECT_FALSE(baseLevel.empty());
}

std::string CaseName(const ::testing::TestParamInfo<LevelsCase>& info) {
    const LevelsCase& c = info.param;
    return std::to_string(c.width) + "x" + std::to_string(c.height) + "_C" + c.colour + "_I" + c.interlace + "_" +
           std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Formats, CpuLevelFormats, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
