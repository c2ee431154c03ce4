// Bad input and unwritable output: a clear error, the right exit code, nothing lost and
// no half-written file under the requested name.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "cli_support.h"

using namespace clitest;

namespace {

// Supplies the magic word and the end of line, so a case lists only its tags. Cases about the
// magic word or the line end itself spell out their bytes instead.
std::string Header(const std::string& tags) { return "YUV4MPEG2 " + tags + "\n"; }

// Each frame is the bare FRAME line followed by the given number of identical bytes, so Frames(1,
// k64x48) is 6 + 4608 bytes long. The payload size comes from the caller and is not checked
// against any header.
std::string Frames(int count, size_t bytes, char value = 'x') {
    std::string s;
    for (int i = 0; i < count; ++i) s += "FRAME\n" + std::string(bytes, value);
    return s;
}

// Bytes of one 8-bit 4:2:0 frame of 64x48: 3072 of luma and two chroma planes of 768 make 4608.
constexpr size_t k64x48 = 64 * 48 * 3 / 2;

}  // namespace

// Every input runs three times: from a file with the default processing, from a file with
// --convert-only, and through standard input. Each run must end with exit code 1 and the expected
// text; the two file runs must also print a single line and leave nothing behind.
TEST(BadInput, ClearErrorAndNoOutputFile) {
    // The input is a std::string because some cases hold NUL bytes, which need the constructor
    // with an explicit length: "W6", NUL and "4 H48" are 8 bytes. Those literals are split after
    // \0 because "\04" would be read as one octal escape.
    struct Case {
        const char* name;
        std::string input;
        std::string message;  // part of the error
    } cases[] = {
        {"empty input", "", "ends before the Y4M stream header"},
        {"not Y4M", "RIFF....WAVEfmt ", "not a Y4M stream"},
        {"header without end of line", "YUV4MPEG2 W64 H48", "ends inside the Y4M stream header"},
        {"header never ends", "YUV4MPEG2 W64 H48 " + std::string(5000, 'X'), "no end of line within 4096 bytes"},
        {"no width", Header("H48 F25:1") + Frames(1, k64x48), "no width (W tag)"},
        {"no height", Header("W64 F25:1") + Frames(1, k64x48), "no height (H tag)"},
        {"malformed width", Header("W6x4 H48 F25:1"), "bad width \"W6x4\""},
        {"malformed rate", Header("W64 H48 F25"), "bad frame rate \"F25\""},
        {"malformed interlace", Header("W64 H48 Iz"), "bad interlace tag \"Iz\""},
        {"unknown tag", Header("W64 H48 Z9"), "unknown tag \"Z9\""},
        {"tag twice", Header("W64 H48 W32"), "tag W is given twice"},
        {"mixed interlacing", Header("W64 H48 Im"), "\"Im\""},
        {"unknown colour space", Header("W64 H48 C411"), "unsupported colour space \"C411\""},
        {"monochrome", Header("W64 H48 Cmono"), "unsupported colour space \"Cmono\""},
        {"alpha", Header("W64 H48 C444alpha"), "unsupported colour space \"C444alpha\""},
        {"16 bits", Header("W64 H48 C420p16"), "unsupported bit depth 16 in colour space \"C420p16\""},
        {"9 bits", Header("W64 H48 C444p9"), "unsupported bit depth 9"},
        {"zero width", Header("W0 H48"), "bad frame size 0x48"},
        {"zero height", Header("W64 H0 C444"), "bad frame size 64x0"},
        {"odd width 4:2:0", Header("W63 H48 C420jpeg"), "odd width 63: 4:2:0 needs an even width"},
        {"odd width 4:2:2", Header("W63 H48 C422"), "odd width 63: 4:2:2 needs an even width"},
        {"odd height 4:2:0", Header("W64 H47 C420mpeg2"), "odd height 47: 4:2:0 needs an even height"},
        {"interlaced 4:2:0 height", Header("W64 H46 It C420jpeg"), "multiple of 4"},
        {"too wide", Header("W4098 H1080 C420jpeg"), "frame size 4098x1080 exceeds the limit of 4096x4096"},
        {"too high", Header("W1920 H4097 C444"), "frame size 1920x4097 exceeds the limit of 4096x4096"},
        {"no frames header", Header("W64 H48") + "FRAMX\n" + std::string(k64x48, 'x'), "frame 0: expected a FRAME header"},
        {"unknown frame parameter", Header("W64 H48") + "FRAME Ip\n" + std::string(k64x48, 'x'),
         "frame 0: unknown FRAME parameter \"Ip\""},
        // A tag without a value names the tag.
        {"empty colour tag", Header("W64 H48 C"), "tag C has no value"},
        {"empty colour tag between others", Header("W64 H48 C F25:1"), "tag C has no value"},
        {"empty width", Header("W H48"), "tag W has no value"},
        // Bytes that are not printable ASCII show as escapes, and the value is shown whole.
        {"header line ending in CR", Header("W64 H48 F25:1 C420jpeg\r"), "unsupported colour space \"C420jpeg\\r\""},
        {"NUL inside a tag", Header(std::string("W6\0" "4 H48", 8)), "bad width \"W6\\x004\""},
        {"NUL inside the last tag", Header(std::string("W64 H48 C42\0" "0jpeg", 17)),
         "unsupported colour space \"C42\\x000jpeg\" (supported: "},
        {"byte outside ASCII", Header("W64 H48 C42\xe9"), "unsupported colour space \"C42\\xe9\""},
        {"tab and backslash", Header("W64 H48 I\tp\\"), "bad interlace tag \"I\\tp\\\\\""},
        {"control bytes at the start", std::string("\0\x01YUV4MPEG2 W64\r\n", 18), "(it starts with \"\\x00\\x01YUV4MPEG2 W64\\r\")"},
        {"FRAME header ending in CR", Header("W64 H48") + "FRAME\r\n" + std::string(k64x48, 'x'),
         "frame 0: expected a FRAME header, found \"FRAME\\r\""},
    };
    // One folder serves all the cases, so each run has to leave it holding just in.y4m or the
    // entry count of the next run is off.
    TempDir dir;
    for (const Case& k : cases) {
        WriteFile(dir / "in.y4m", k.input);
        for (const char* extra : {"", "--convert-only"}) {
            // The / operator binds tighter than +, so dir / "in.y4m" is a complete path before it
            // is joined to the rest. The single quotes keep that path one argument.
            RunResult r = Ondrel6(std::string(extra) + " '" + dir / "in.y4m" + "' -o '" + dir / "out.y4m" + "'");
            EXPECT_EQ(r.exitCode, 1) << k.name;
            EXPECT_NE(r.err.find(k.message), std::string::npos) << k.name << ": " << r.err;
            // Calling rfind with position 0 can match at the very start only, which makes it a
            // test for a prefix. The same idiom serves the other prefix checks here.
            EXPECT_EQ(r.err.rfind("ondrel6: error: ", 0), 0u) << k.name << ": " << r.err;
            EXPECT_TRUE(OneLine(r.err)) << k.name << ": " << r.err;
            // Errors about frame 0 come after the stream header was accepted, so the claim that
            // the header is checked before any output does not cover them. Messages such as "frame
            // size 4098x1080" start differently and are still checked.
            if (k.message.rfind("frame 0", 0) != 0) {
                EXPECT_FALSE(Exists(dir / "out.y4m")) << k.name << ": the header is checked before any output";
            }
            // Clears whatever a frame 0 case may have left under the output name, so the count
            // below sees in.y4m plus any stray temporary. A failing remove is the normal case and
            // is ignored.
            std::remove((dir / "out.y4m").c_str());
            EXPECT_EQ(dir.Entries().size(), 1u) << k.name << ": a temporary file was left behind";
        }
        // Through a pipe too.
        RunResult p = Ondrel6("- -o /dev/null", k.input);
        // Standard input cannot be reopened or sized in advance like a file, yet the same message
        // is required.
        EXPECT_EQ(p.exitCode, 1) << k.name;
        EXPECT_NE(p.err.find(k.message), std::string::npos) << k.name << " (pipe): " << p.err;
    }
}

TEST(BadInput, ExtensionParametersOfFramesAreAccepted) {
    TempDir dir;
    ClipFormat f;
    Clip in = NoisyClip(f, 2);
    // Put together by hand so that the first FRAME line can carry a parameter while the second
    // stays bare.
    std::string bytes = in.header + "FRAME Xfoo=1\n" + in.frames[0] + "FRAME\n" + in.frames[1];
    RunResult r = Ondrel6("-q --convert-only - -o -", bytes);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The expected bytes are the clip's own, not the ones that were fed, so the frame parameter is
    // not expected in the output. Comparing inside EXPECT_TRUE keeps a failure from printing whole
    // binary frames.
    EXPECT_TRUE(r.out == in.Bytes());
}

// An X tag of the stream header holds anything, nothing included, and goes to the output
// header as it stands.
TEST(BadInput, ExtensionTagsOfTheStreamHeaderAreAcceptedWhateverTheyHold) {
    // Each value brings its own leading space as the separator between tags. The empty X stands
    // last, before another tag and after one, so a parser that swallows the next tag or demands a
    // value fails here, unlike the C and W tags, which do need one.
    for (const char* tags : {" X", " X XYZ=1", " X=", " XYZ=1 X"}) {
        ClipFormat f;
        f.extra = tags;
        Clip in = NoisyClip(f, 2);
        RunResult r = Ondrel6("-q --convert-only - -o -", in.Bytes());
        EXPECT_EQ(r.exitCode, 0) << tags << ": " << r.err;
        EXPECT_TRUE(r.out == in.Bytes()) << tags;
    }
}

TEST(BadInput, BrokenFrameKeepsEveryCompleteFrameBeforeIt) {
    // Where the input breaks off, the clip ends: the frames before are processed as for a
    // clip of that length, written and the file is kept; the error names the frame.
    ClipFormat f;
    // At most five of the six frames go into the complete part, which leaves frames[5] free as the
    // payload of the broken tail.
    Clip in = NoisyClip(f, 6);
    TempDir dir;
    // Five and one take the error message through both its plural and its singular wording.
    for (int complete : {5, 1}) {
        Clip head = in;
        head.frames.resize(complete);
        const std::string n = std::to_string(complete);
        // Frames are counted from 0, so the number of complete frames is also the index of the
        // broken one: with 5 complete, frames 0 to 4 are good and the error names frame 5. The
        // 4608 in the first message is the frame size of the default clip format.
        struct Case {
            const char* name;
            std::string tail;
            std::string message;
        } cases[] = {
            {"truncated payload", "FRAME\n" + in.frames[5].substr(0, 1000),
             "frame " + n + " is truncated: the input ends after 1000 of its 4608 bytes"},
            {"truncated FRAME header", "FRA", "frame " + n + " is truncated"},
            {"garbage header", "GARBAGE\n", "frame " + n + ": expected a FRAME header"},
            {"unknown parameter", "FRAME Ib\n" + in.frames[5], "frame " + n + ": unknown FRAME parameter \"Ib\""},
        };
        const std::string written =
            complete == 1 ? "the 1 complete frame before it was written" : "the " + n + " complete frames before it were written";
        for (const char* extra : {"", "--mosquito-nr"}) {
            WriteFile(dir / "head.y4m", head.Bytes());
            // The reference is a run over the intact shorter clip with the same options. Without
            // it the comparisons below mean nothing, hence ASSERT.
            ASSERT_EQ(Ondrel6(std::string("-q ") + extra + " '" + dir / "head.y4m" + "' -o '" + dir / "ref.y4m" + "'").exitCode, 0);
            const std::string reference = ReadFile(dir / "ref.y4m");
            for (const Case& k : cases) {
                SCOPED_TRACE(std::string(k.name) + " " + extra + ", " + n + " complete");
                WriteFile(dir / "in.y4m", head.Bytes() + k.tail);
                RunResult r = Ondrel6(std::string(extra) + " '" + dir / "in.y4m" + "' -o '" + dir / "out.y4m" + "'");
                EXPECT_EQ(r.exitCode, 1);
                EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
                EXPECT_NE(r.err.find(written), std::string::npos) << r.err;
                // Although the exit code is 1, the output is kept and must match the reference
                // byte for byte. A bad stream header, in contrast, must leave no output at all.
                EXPECT_TRUE(ReadFile(dir / "out.y4m") == reference);

                RunResult p = Ondrel6(std::string(extra) + " - -o -", head.Bytes() + k.tail);
                EXPECT_EQ(p.exitCode, 1);
                EXPECT_TRUE(p.out == reference) << "through pipes";
            }
        }
    }
}

TEST(BadOutput, UnwritablePathsAreErrors) {
    TempDir dir;
    ClipFormat f;
    WriteFile(dir / "in.y4m", NoisyClip(f, 2).Bytes());
    WriteFile(dir / "plain", "x");
    mkdir((dir / "links").c_str(), 0755);
    // The two links lead to each other, so resolving either one ends in the system's error for too
    // many links.
    symlink("b", (dir / "links/a").c_str());
    symlink("a", (dir / "links/b").c_str());
    // The target is relative to the folder of the link, so it means dir/missing/out.y4m, whose
    // folder is not created.
    symlink("../missing/out.y4m", (dir / "links/into-missing").c_str());
    // 252 letters and the 4 of the extension make 256 bytes, one more than the 255 that Linux file
    // systems commonly allow for a name.
    const std::string tooLong = dir / (std::string(252, 'n') + ".y4m");  // 256 bytes
    // The two shell fragments go around the run: before sets a limit in the same shell, after
    // closes or redirects descriptors. For the size limit, bash counts ulimit -f in units of 1024
    // bytes, so 8 allows 8192 bytes, while two frames of 4608 bytes already need 9216.
    struct Case {
        std::string output, message;
        std::string before = "";  // shell commands before the run
        std::string after = "";   // redirections of the run
    } cases[] = {
        {dir / "missing/out.y4m", "cannot write " + dir / "missing/out.y4m" + ": No such file or directory"},
        {dir / "plain/out.y4m", "cannot write " + dir / "plain/out.y4m" + ": Not a directory"},
        {dir.path, "cannot write " + dir.path + ": it is a directory"},
        {"/dev/full", "cannot write /dev/full: No space left on device"},
        {tooLong, "cannot write " + tooLong + ": File name too long"},
        {dir / "links/a", "cannot write " + dir / "links/a" + ": Too many levels of symbolic links"},
        {dir / "links/into-missing", "cannot write " + dir / "links/into-missing" + ": No such file or directory"},
        {"/dev/fd/9", "cannot write /dev/fd/9: Bad file descriptor"},
        {"/dev/stdin", "cannot write /dev/stdin: it is open for reading only"},
        // A file size limit is a write error, not a silent death by SIGXFSZ.
        {dir / "out.y4m", "cannot write " + dir / "out.y4m" + ": File too large", "ulimit -f 8; "},
        // A standard descriptor closed at the start is never taken by a file of the run:
        // standard output stays closed, and the input cannot be mistaken for it.
        {"-", "standard output is closed", "", " >&-"},
        {"/dev/stdout", "cannot write /dev/stdout: descriptor 1 was closed when the command started", "", " >&-"},
    };
    for (const Case& k : cases) {
        // These runs go through Shell with the program as $B, because the limits and the closed
        // descriptors have to be in place when the program starts.
        RunResult r = Shell(k.before + "\"$B\" '" + dir / "in.y4m" + "' -o '" + k.output + "'" + k.after);
        EXPECT_EQ(r.exitCode, 1) << k.output;
        EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
        EXPECT_TRUE(OneLine(r.err)) << r.err;
    }
    // The three entries are in.y4m, plain and the folder links, so this one count after the loop
    // covers all the failed runs together.
    EXPECT_EQ(dir.Entries().size(), 3u) << "a file or a temporary left behind";
    // The shell closes descriptor 0 before the start, so reading "-" has to be reported as a
    // closed input and not taken for an empty one.
    RunResult noInput = Shell("\"$B\" - -o '" + dir / "out.y4m" + "' <&-");
    EXPECT_EQ(noInput.exitCode, 1);
    EXPECT_NE(noInput.err.find("standard input is closed"), std::string::npos) << noInput.err;
    EXPECT_EQ(dir.Entries().size(), 3u) << "a file or a temporary left behind";
    // With the three closed, a run from a file into a file writes what it always does.
    RunResult ok = Shell("\"$B\" -q --convert-only '" + dir / "in.y4m" + "' -o '" + dir / "out.y4m" + "' <&- >&- 2>&-");
    EXPECT_EQ(ok.exitCode, 0);
    // The system hands out the lowest free descriptor, so with 0 to 2 closed an opened file could
    // land on one of them and receive text meant for the terminal. With --convert-only the output
    // has to equal the input, which would reveal any stray byte.
    EXPECT_EQ(ReadFile(dir / "out.y4m"), ReadFile(dir / "in.y4m"));
    std::remove((dir / "out.y4m").c_str());
    RunResult missing = Ondrel6("'" + dir / "nothing.y4m" + "' -o '" + dir / "out.y4m" + "'");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("cannot open " + dir / "nothing.y4m" + ": No such file or directory"),
              std::string::npos)
        << missing.err;
}

TEST(BadOutput, OutputPipeClosedEarly) {
    TempDir dir;
    ClipFormat f;
    f.width = 320;
    f.height = 240;
    // Thirty frames of 320x240 hold more than 2.3 million bytes of luma alone, far beyond what a
    // pipe buffers by default, so the program is still writing when head leaves after 1000 bytes.
    WriteFile(dir / "in.y4m", NoisyClip(f, 30).Bytes());
    for (const char* extra : {"", "--convert-only"}) {
        // A pipeline reports the status of its last command, here head, so the program's own exit
        // code has to come from PIPESTATUS. It is echoed to standard output, which stays free for
        // it because head writes to /dev/null.
        RunResult r = Shell(std::string("\"$B\" ") + extra + " '" + dir / "in.y4m" +
                            "' -o - | head -c 1000 >/dev/null; echo \"status ${PIPESTATUS[0]}\"");
        EXPECT_NE(r.out.find("status 1"), std::string::npos) << r.out << r.err;
        EXPECT_NE(r.err.find("the output was closed early, after"), std::string::npos) << r.err;
    }
    // Closed before the stream header is written: the message still counts the frames.
    for (const char* output : {"-", "/proc/self/fd/1"}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // With the read end gone before the program starts, its first write fails for certain; the
        // pipeline above depends on when head exits.
        close(fds[0]);
        FedRun run({kBin, dir / "in.y4m", "-o", output}, dir / "err", fds[1]);
        // The parent's copy of the write end is of no use once the child has its own.
        close(fds[1]);
        run.EndInput();
        const int status = run.Wait();
        // WIFEXITED tells an ordinary exit with code 1 from a death by SIGPIPE, which is what an
        // early closed pipe causes by default.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << output;
        const std::string err = ReadFile(dir / "err");
        EXPECT_EQ(err, "ondrel6: error: the output was closed early, after 0 frames\n") << output;
    }
}

TEST(BadOutput, NothingUnderTheRequestedNameUntilTheRunSucceeds) {
    // The input comes through a pipe that the test feeds slowly: the run is seen while it
    // waits, then it is finished or sent a signal. Signals that were ignored when the
    // command started stay ignored (nohup, a background job of a script).
    TempDir dir, logs;
    ClipFormat f;
    Clip in = NoisyClip(f, 3);
    const std::string out = dir / "out.y4m";
    // Ignored signals stay ignored across exec, so the trap set by bash carries over to the
    // program. With bash -c the first argument after the script becomes $0, here the program, and
    // the rest are "$@". Since exec keeps the process id, a signal sent to the started process
    // reaches the program itself.
    const std::string ignoring = "trap '' INT HUP TERM PIPE; exec \"$0\" \"$@\"";
    struct Case {
        const char* name;
        int signal;     // sent while the run waits for input; 0 for none
        bool ignored;   // INT, HUP, TERM and PIPE ignored when the command starts
    } cases[] = {
        {"finished", 0, false},      {"SIGINT", SIGINT, false},         {"SIGTERM", SIGTERM, false},
        {"SIGHUP", SIGHUP, false},   {"ignored SIGINT", SIGINT, true},  {"ignored SIGTERM", SIGTERM, true},
        {"ignored SIGHUP", SIGHUP, true}, {"ignored SIGPIPE", SIGPIPE, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<std::string> argv = {kBin, "-", "-o", out};
        // The insertion puts bash, -c and the script in front, giving bash -c script program - -o
        // out.
        if (k.ignored) argv.insert(argv.begin(), {"/bin/bash", "-c", ignoring});
        // The error output goes to the second folder, because the checks below expect the first
        // one to hold nothing but what the program itself creates.
        FedRun run(argv, logs / "err");
        // One whole frame gets the run going, and as the input stays open the program then has to
        // wait for more.
        const std::string first = in.header + "FRAME\n" + in.frames[0];
        ASSERT_TRUE(run.Feed(first));
        // The temporary file appears next to the output; nothing under the name yet.
        const std::string temporary = AwaitTemporary(dir, run);
        EXPECT_EQ(temporary.rfind(".out.y4m.partial-", 0), 0u) << temporary;
        EXPECT_FALSE(Exists(out));
        if (k.signal) kill(run.Pid(), k.signal);
        int status = 0;
        if (k.signal && !k.ignored) {
            run.EndInput();
            status = run.Wait();
            // The process has to die of the very signal it was sent, not exit with a code of its
            // own, so that a calling shell sees the interruption.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == k.signal);
            // Entries()[0] is evaluated only when the check fails, as gtest builds the message
            // just then, so the empty list is not indexed.
            EXPECT_TRUE(dir.Entries().empty()) << "left behind: " << dir.Entries()[0];
        } else {
            // Sends the rest of the clip, which relies on Bytes() starting with exactly the bytes
            // in first. For an ignored signal, getting through this and ending with status 0 shows
            // that the run was not disturbed.
            ASSERT_TRUE(run.Feed(in.Bytes().substr(first.size())));
            run.EndInput();
            status = run.Wait();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            // The list must hold the final name alone, so the temporary has to be gone as well.
            EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.y4m"});
            EXPECT_EQ(ParseClip(ReadFile(out), f.FrameBytes()).frames.size(), 3u);
            // The next case again expects nothing under the output name while the program waits.
            std::remove(out.c_str());
        }
    }
}

// Mistakes in the command line exit with 2, where bad input and unwritable output exit with 1.
TEST(Usage, BadOptionsExitWithTwoAndNameTheOption) {
    TempDir dir;
    ClipFormat f;
    WriteFile(dir / "in.y4m", NoisyClip(f, 1).Bytes());
    // The leading space lets an option be put directly in front. It also makes "--preset" + io
    // take the input path as the preset name, which gives "unknown preset", while a trailing
    // --tempra really has no value.
    const std::string io = " '" + dir / "in.y4m" + "' -o '" + dir / "out.y4m" + "'";
    // Values that parse as integers appear bare in the message, as in (got 21), and others in
    // quotes, as in (got "x"). The file names a, b and c are not created, so that case also
    // expects the argument check to come before any file is opened.
    struct Case {
        std::string args, message;
    } cases[] = {
        {"--tempra 21" + io, "--tempra takes an integer from 0 to 20 (got 21)"},
        {"--tempra=-1" + io, "--tempra takes an integer from 0 to 20 (got -1)"},
        {"--spat-l 51" + io, "--spat-l takes an integer from 0 to 50 (got 51)"},
        {"--spat-h x" + io, "--spat-h takes an integer from 0 to 50 (got \"x\")"},
        {"--rounding 3" + io, "--rounding takes an integer from 0 to 2 (got 3)"},
        {"--rounding 1.5" + io, "--rounding takes an integer from 0 to 2 (got \"1.5\")"},
        {"--threads 0" + io, "--threads takes an integer from 1 to 64 (got 0)"},
        {"--threads 65" + io, "--threads takes an integer from 1 to 64 (got 65)"},
        {io + " --tempra", "--tempra needs a value"},
        {"--frames 5:2" + io, "--frames takes A:B, the first and the last frame to output (counted from 0, A <= B) (got 5:2)"},
        {"--frames 5" + io, "--frames takes A:B"},
        {"--frames -1:3" + io, "--frames takes A:B"},
        {"--bogus" + io, "unknown option \"--bogus\""},
        {"--anime=1" + io, "--anime takes no value"},
        {"'" + dir / "in.y4m" + "'", "no output given"},
        {"-o '" + dir / "out.y4m" + "'", "no input given"},
        {"a b -o c", "more than one input given"},
        {"demo --frames 1:2", "--frames does not apply to the demo"},
        {"demo --preset grainy", "unknown preset \"grainy\" (choose one of default, live-action, anime, strong, filter-only)"},
        {"--preset" + io, "unknown preset"},
        {"--preset", "--preset needs a value (one of default, live-action, anime, strong, filter-only)"},
        {"-q -v" + io, "--quiet and --verbose contradict each other"},
        {"--list-presets x", "--list-presets takes no input"},
        {"demo extra", "the demo takes no file names"},
        {"--out x" + io, "--out belongs to the demo"},
    };
    for (const Case& k : cases) {
        RunResult r = Ondrel6(k.args);
        EXPECT_EQ(r.exitCode, 2) << k.args;
        EXPECT_NE(r.err.find(k.message), std::string::npos) << k.args << ": " << r.err;
    }
    // Nothing in the loop removes the file, so a single check at the end covers every case.
    EXPECT_FALSE(Exists(dir / "out.y4m"));
}

TEST(Usage, FramesBeyondTheInput) {
    TempDir dir;
    ClipFormat f;
    WriteFile(dir / "in.y4m", NoisyClip(f, 4).Bytes());
    // Both ends of the range count from 0 and are included: 2:4 asks for frames 2, 3 and 4, and a
    // clip of four frames ends at 3. Having part of the range is not enough.
    RunResult r = Ondrel6("--frames 2:4 '" + dir / "in.y4m" + "' -o '" + dir / "out.y4m" + "'");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "ondrel6: error: --frames 2:4: " + dir / "in.y4m" + " has only 4 complete frames (0 to 3)\n");
    EXPECT_FALSE(Exists(dir / "out.y4m")) << "checked before any work";

    // A pipe cannot be checked first: the run fails when it ends, and nothing is renamed
    // into place, neither under a new name nor over an existing file (or the file that a
    // link leads to).
    struct Case {
        const char* name;
        // The counts 4, 1 and 0 cover the plural, the singular and the wording without an index
        // range, since an empty clip has no first or last frame to name.
        int frames;         // in the pipe
        std::string range;
        std::string message;
    } cases[] = {
        {"range past the end", 4, "2:4", "--frames 2:4: standard input has only 4 complete frames (0 to 3)"},
        {"range after the end", 4, "5:6", "--frames 5:6: standard input has only 4 complete frames (0 to 3)"},
        {"one frame", 1, "0:2", "--frames 0:2: standard input has only 1 complete frame (0 to 0)"},
        {"no frame", 0, "0:0", "--frames 0:0: standard input has only 0 complete frames"},
    };
    for (const Case& k : cases) {
        for (const char* output : {"new.y4m", "old.y4m", "link.y4m"}) {
            SCOPED_TRACE(std::string(k.name) + " to " + output);
            // Set up anew in each round, so that damage done by one failing run does not carry
            // over into the next.
            WriteFile(dir / "old.y4m", "old");
            symlink("old.y4m", (dir / "link.y4m").c_str());
            RunResult p = Ondrel6("--frames " + k.range + " - -o '" + dir / output + "'", NoisyClip(f, k.frames).Bytes());
            EXPECT_EQ(p.exitCode, 1);
            EXPECT_EQ(p.err, "ondrel6: error: " + k.message + "\n");
            EXPECT_FALSE(Exists(dir / "new.y4m"));
            // This matters for all three outputs: link.y4m leads to old.y4m, so writing through
            // the link would change the same file.
            EXPECT_EQ(ReadFile(dir / "old.y4m"), "old");
            // The three are in.y4m from the start of the test, old.y4m and link.y4m.
            EXPECT_EQ(dir.Entries().size(), 3u) << "a temporary left behind";
            // The link has to go before the next round, because symlink does not replace an
            // existing name.
            std::remove((dir / "link.y4m").c_str());
        }
    }
    // A device gets no rename at the end, but the range error has to be the same.
    RunResult p = Ondrel6("--frames 2:4 - -o /dev/null", NoisyClip(f, 4).Bytes());
    EXPECT_EQ(p.exitCode, 1);
    EXPECT_EQ(p.err, "ondrel6: error: --frames 2:4: standard input has only 4 complete frames (0 to 3)\n");
}

TEST(Usage, OutputThatIsTheInputIsRefused) {
    // However the input is named, writing over it is refused before any work: exit 2, one
    // line naming both, the input untouched.
    TempDir dir;
    ClipFormat f;
    const std::string clip = NoisyClip(f, 8).Bytes();
    // Without its last 100 bytes the final frame is incomplete, so a run over this file would
    // normally report a truncated frame. The refusal has to come first.
    const std::string cut = clip.substr(0, clip.size() - 100);
    WriteFile(dir / "in.y4m", clip);
    WriteFile(dir / "cut.y4m", cut);
    mkdir((dir / "sub").c_str(), 0755);
    // A hard link shares no path with the original, and the links below differ in their text too,
    // so comparing names is not enough to recognise the file.
    link((dir / "in.y4m").c_str(), (dir / "hard.y4m").c_str());
    symlink("in.y4m", (dir / "soft.y4m").c_str());
    symlink("../in.y4m", (dir / "sub/up.y4m").c_str());
    struct Case {
        // The redirections are part of the arguments and are carried out by the shell. Appending
        // with >> is essential, because a plain > would empty the input before the program starts.
        std::string args;  // run in the folder
        std::string names;
    } cases[] = {
        {"in.y4m -o in.y4m", "output in.y4m and input in.y4m are the same file"},
        {"in.y4m -o ./in.y4m", "output ./in.y4m and input in.y4m"},
        {"--frames 0:1 ./in.y4m -o in.y4m", "output in.y4m and input ./in.y4m"},
        {"--convert-only in.y4m -o \"$PWD/in.y4m\"", "output " + dir / "in.y4m" + " and input in.y4m"},
        {"in.y4m -o sub/../in.y4m", "output sub/../in.y4m and input in.y4m"},
        {"in.y4m -o hard.y4m", "output hard.y4m and input in.y4m"},
        {"in.y4m -o soft.y4m", "output soft.y4m and input in.y4m"},
        {"soft.y4m -o sub/up.y4m", "output sub/up.y4m and input soft.y4m"},
        {"- -o in.y4m <in.y4m", "output in.y4m and input standard input"},
        {"in.y4m -o - >>in.y4m", "output standard output and input in.y4m"},
        {"in.y4m -o /proc/self/fd/1 >>in.y4m", "output /proc/self/fd/1 and input in.y4m"},
        {"cut.y4m -o cut.y4m", "output cut.y4m and input cut.y4m"},
    };
    for (const Case& k : cases) {
        RunResult r = Shell("cd '" + dir.path + "' && \"$B\" " + k.args);
        EXPECT_EQ(r.exitCode, 2) << k.args;
        // Only the start of the message is compared, with both names expected as they were typed
        // and not in resolved form.
        EXPECT_EQ(r.err.rfind("ondrel6: error: " + k.names, 0), 0u) << k.args << ": " << r.err;
        EXPECT_NE(r.err.find("the input would be overwritten"), std::string::npos) << r.err;
        EXPECT_TRUE(OneLine(r.err)) << r.err;
        EXPECT_TRUE(ReadFile(dir / "in.y4m") == clip) << k.args;
        EXPECT_TRUE(ReadFile(dir / "cut.y4m") == cut) << k.args;
        // The five entries are in.y4m, cut.y4m, sub, hard.y4m and soft.y4m.
        EXPECT_EQ(dir.Entries().size(), 5u) << k.args << ": something was created";
    }
}
