// The command's threads (reader, filter instances, writer) in the ways a run can end: the
// input ends, the input breaks off, the output goes away. Run under ThreadSanitizer too,
// where a data race makes the binary fail.
#include <gtest/gtest.h>

#include "cli_support.h"

using namespace clitest;

TEST(Threads, EveryWayARunEnds) {
    ClipFormat f;
    f.width = 160;
    f.height = 96;
    Clip clip = NoisyClip(f, 12);
    const std::string bytes = clip.Bytes();
    // For the output that goes away: more than a pipe holds (the command widens its pipes
    // to a megabyte), so that the command is still writing when the reader leaves.
    ClipFormat large;
    large.width = 320;
    large.height = 240;
    const std::string largeBytes = NoisyClip(large, 48).Bytes();
    struct Case {
        const char* name;
        std::string command;
        std::string input;
        int exitCode;
    } cases[] = {
        {"pipe to pipe", "\"$B\" -q --mosquito-nr - -o - | cat >/dev/null", bytes, 0},
        {"convert only", "\"$B\" -q --convert-only - -o - | cat >/dev/null", bytes, 0},
        {"segment", "\"$B\" -q --frames 3:5 - -o - | cat >/dev/null", bytes, 0},
        {"input breaks off", "\"$B\" -q - -o /dev/null", bytes.substr(0, bytes.size() - 100), 1},
        {"output closed early", "\"$B\" -q - -o - | head -c 30000 >/dev/null; exit ${PIPESTATUS[0]}", largeBytes, 1},
        {"output closed early, convert only",
         "\"$B\" -q --convert-only - -o - | head -c 30000 >/dev/null; exit ${PIPESTATUS[0]}", largeBytes, 1},
        // Several instances, each on its segments.
        {"instances, pipe to pipe", "\"$B\" -q --jobs 3 --mosquito-nr - -o - | cat >/dev/null", largeBytes, 0},
        {"instances, segment", "\"$B\" -q --jobs 2 --frames 3:40 - -o - | cat >/dev/null", largeBytes, 0},
        {"instances, input breaks off", "\"$B\" -q --jobs 3 - -o /dev/null",
         largeBytes.substr(0, largeBytes.size() - 100), 1},
        {"instances, output closed early",
         "\"$B\" -q --jobs 3 - -o - | head -c 300000 >/dev/null; exit ${PIPESTATUS[0]}", largeBytes, 1},
    };
    for (const Case& k : cases) {
        RunResult r = Shell(k.command, k.input);
        EXPECT_EQ(r.exitCode, k.exitCode) << k.name << "\n" << r.err;
        EXPECT_EQ(r.err.find("ThreadSanitizer"), std::string::npos) << k.name << "\n" << r.err;
    }
}
