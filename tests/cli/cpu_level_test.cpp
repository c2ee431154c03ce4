// The command at every kernel level: the same bytes with the pre-filters and rounding mode
// 2 on, --cpu and ONDREL6_CPU both taken, the level named in --version, and bad levels
// refused with the choices.
#include <gtest/gtest.h>

#include <string>

#include "cli_support.h"
#include "platform/kernel_level.h"

namespace {

using namespace clitest;

// The run without a chosen level sets the reference bytes; each level, picked once by option and
// once by variable, is compared with it, so all the levels agree with one another too.
TEST(CommandCpuLevel, EveryOfferedLevelGivesTheSameBytes) {
    ClipFormat f;
    f.width = 176, f.height = 96, f.interlace = "t";
    const std::string input = NoisyClip(f, 6).Bytes();
    const std::string controls = "--mosquito-nr --mpeg-nr --rounding 2 --spat-h 8 -q";
    const RunResult base = Ondrel6(controls + " - -o -", input);
    ASSERT_EQ(base.exitCode, 0) << base.err;
    // Equal outputs prove little if they are all empty or cut short, so the reference must first
    // hold more than half as many bytes as the input.
    ASSERT_GT(base.out.size(), input.size() / 2);
    const int top = static_cast<int>(platform::OfferedKernelLevel());
    // Walks the enum by its integer values up to and including the offered level, which relies on
    // the levels being numbered from 0 without gaps, in rising order.
    for (int l = 0; l <= top; ++l) {
        const std::string name = platform::KernelLevelName(static_cast<platform::KernelLevel>(l));
        SCOPED_TRACE(name);
        const RunResult byOption = Ondrel6("--cpu " + name + " " + controls + " - -o -", input);
        ASSERT_EQ(byOption.exitCode, 0) << byOption.err;
        // Compared inside EXPECT_TRUE so that a mismatch prints this short message and not two
        // binary clips.
        EXPECT_TRUE(byOption.out == base.out) << "--cpu " << name << " changed the output";
        // The assignment before the command sets the variable for that one process, so nothing
        // carries over to the next level.
        const RunResult byVariable = Shell("ONDREL6_CPU=" + name + " \"$B\" " + controls + " - -o -", input);
        ASSERT_EQ(byVariable.exitCode, 0) << byVariable.err;
        EXPECT_TRUE(byVariable.out == base.out) << "ONDREL6_CPU=" << name << " changed the output";
        const RunResult version = Ondrel6("--cpu " + name + " --version");
        // The space after the name makes the match cover the whole name, not just the start of a
        // longer one.
        EXPECT_NE(version.out.find("kernels: " + name + " "), std::string::npos) << version.out;
    }
}

TEST(CommandCpuLevel, UnknownOrUnofferedLevelsAreRefused) {
    const RunResult unknown = Ondrel6("--cpu sse9 - -o -");
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("\"sse9\" names no kernel level (scalar, sse3, avx2, avx512)"), std::string::npos)
        << unknown.err;
    const RunResult variable = Shell("ONDREL6_CPU=fast \"$B\" - -o -");
    EXPECT_EQ(variable.exitCode, 2);
    EXPECT_NE(variable.err.find("ONDREL6_CPU \"fast\""), std::string::npos) << variable.err;
    const RunResult missing = Ondrel6("--cpu");
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("--cpu needs a value"), std::string::npos) << missing.err;
    // The levels above the offered one are refused, naming the highest offered.
    const platform::KernelLevel offered = platform::OfferedKernelLevel();
    for (platform::KernelLevel level : {platform::KernelLevel::Avx2, platform::KernelLevel::Avx512}) {
        // With avx2 offered, only avx512 is tried; with avx512 offered, both are skipped and the
        // loop checks nothing.
        if (platform::AtLeast(offered, level)) continue;
        const std::string name = platform::KernelLevelName(level);
        SCOPED_TRACE(name);
        const RunResult unoffered = Ondrel6("--cpu " + name + " - -o -");
        // A known name that this processor cannot run exits with 1, while the malformed options
        // above exit with 2.
        EXPECT_EQ(unoffered.exitCode, 1);
        EXPECT_NE(unoffered.err.find("--cpu " + name + ": this processor offers kernel levels up to " +
                                     platform::KernelLevelName(offered)),
                  std::string::npos)
            << unoffered.err;
    }
}

}  // namespace
