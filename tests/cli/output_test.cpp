// Each kind of output written as the README says: new names and regular files through a
// temporary file (a symbolic link stays, the file it leads to is replaced, permissions
// kept), everything else written directly and never replaced; terminals refused.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstdlib>
#include <thread>
#include <utility>

#include "cli_support.h"
#include "output_target.h"

using namespace clitest;

namespace {

// What a name is, for comparisons: "file 640", "link to t.y4m", "fifo", "socket", "device".
std::string Describe(const std::string& path) {
    // The name itself is examined with lstat, so a link is described as a link and not as the file
    // it leads to. A name that lstat cannot read, such as one that does not exist, gives
    // "nothing".
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return "nothing";
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        // readlink adds no terminating zero, so the string is built from the returned length. If
        // it fails, the target is left empty.
        ssize_t n = readlink(path.c_str(), target, sizeof target);
        return "link to " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    }
    if (S_ISREG(st.st_mode)) {
        // The mask drops the file type and keeps the permission and set-id bits: a regular file of
        // st_mode 0100640 gives "file 640". Four octal digits, as in 4755, still fit the buffer.
        char mode[8];
        std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 07777));
        return std::string("file ") + mode;
    }
    if (S_ISFIFO(st.st_mode)) return "fifo";
    if (S_ISSOCK(st.st_mode)) return "socket";
    if (S_ISCHR(st.st_mode)) return "device";
    // Folders end up here, which is why the subfolder case below expects "other" for "sub".
    return "other";
}

// Accepts one connection on a socket at `path` and keeps what arrives.
class SocketReader {
public:
    // The socket is bound and listening before the thread starts and before the constructor
    // returns, so a command started afterwards can connect at once, even if the thread has not
    // reached accept yet.
    explicit SocketReader(const std::string& path) {
        listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
        addr_.sun_family = AF_UNIX;
        std::snprintf(addr_.sun_path, sizeof addr_.sun_path, "%s", path.c_str());
        // The queue of 2 leaves room for the command's connection and for the one that Received()
        // makes.
        if (bind(listener_, reinterpret_cast<sockaddr*>(&addr_), sizeof addr_) != 0 || listen(listener_, 2) != 0)
            throw std::runtime_error("cannot listen on " + path);
        // One connection is accepted and read until its other end closes or a read fails. The
        // thread uses members of this object, so it has to be joined before they go, and got_ may
        // be read elsewhere only after the join.
        thread_ = std::thread([this] {
            int c = accept(listener_, nullptr, nullptr);
            char buf[65536];
            ssize_t n;
            while (c >= 0 && (n = read(c, buf, sizeof buf)) > 0) got_.append(buf, static_cast<size_t>(n));
            if (c >= 0) close(c);
        });
    }
    // The thread is still joinable if Received() was not called, for example when an exception
    // ended the case early. Destroying a joinable std::thread would terminate the whole test
    // program, so the destructor finishes it first.
    ~SocketReader() {
        if (thread_.joinable()) Received();
        close(listener_);
    }
    // What arrived, once the command has ended. A connection of our own, closed at once,
    // lets the reader finish when the command never connected (it would get the one the
    // command made first).
    std::string Received() {
        // To be called once: it joins the thread, and a second join would throw. If the command
        // did connect, its connection is the one accepted and this one just stays in the queue
        // until the listener closes.
        int c = socket(AF_UNIX, SOCK_STREAM, 0);
        if (c >= 0) {
            connect(c, reinterpret_cast<sockaddr*>(&addr_), sizeof addr_);
            close(c);
        }
        // The join comes before got_ is read, since the thread appends to it without a lock.
        thread_.join();
        return got_;
    }

private:
    sockaddr_un addr_ = {};
    int listener_ = -1;
    std::thread thread_;
    std::string got_;
};

}  // namespace

// An ordinary run to a regular file gives the reference bytes. The cases then write the same clip
// to different kinds of output inside the folder w and have to deliver exactly those bytes.
TEST(OutputKinds, FilesLinksPipesAndSockets) {
    TempDir dir;
    ClipFormat f;
    WriteFile(dir / "in.y4m", NoisyClip(f, 3).Bytes());
    ASSERT_EQ(Ondrel6("-q '" + dir / "in.y4m" + "' -o '" + dir / "ref.y4m" + "'").exitCode, 0);
    const std::string reference = ReadFile(dir / "ref.y4m");
    mkdir((dir / "w").c_str(), 0755);

    struct Case {
        const char* name;
        std::string setup;   // shell commands in the folder w, before the run
        std::string output;  // as given, from w
        std::string result;  // the file that holds the output afterwards
        // This has to list everything left in w, folders included, because the number of entries
        // found is compared with its size as well.
        std::vector<std::pair<std::string, std::string>> after;  // name, Describe()
        bool socket = false; // a listening socket "sock" is made first, "result" is what it receives
    } cases[] = {
        {"new name", "", "new.y4m", "new.y4m", {{"new.y4m", "file 644"}}},
        {"existing file 600", "echo old >f.y4m && chmod 600 f.y4m", "f.y4m", "f.y4m", {{"f.y4m", "file 600"}}},
        {"existing file 640", "echo old >f.y4m && chmod 640 f.y4m", "./f.y4m", "f.y4m", {{"f.y4m", "file 640"}}},
        {"existing file 755", "echo old >f.y4m && chmod 755 f.y4m", "f.y4m", "f.y4m", {{"f.y4m", "file 755"}}},
        {"link to a file", "echo old >t.y4m && chmod 600 t.y4m && ln -s t.y4m l.y4m", "l.y4m", "t.y4m",
         {{"l.y4m", "link to t.y4m"}, {"t.y4m", "file 600"}}},
        {"link from a subfolder", "mkdir sub && echo old >t.y4m && ln -s ../t.y4m sub/l.y4m", "sub/l.y4m", "t.y4m",
         {{"sub/l.y4m", "link to ../t.y4m"}, {"t.y4m", "file 644"}, {"sub", "other"}}},
        {"chain of links", "echo old >t.y4m && ln -s t.y4m a && ln -s a b", "b", "t.y4m",
         {{"b", "link to a"}, {"a", "link to t.y4m"}, {"t.y4m", "file 644"}}},
        {"link to a new name", "ln -s made.y4m l.y4m", "l.y4m", "made.y4m",
         {{"l.y4m", "link to made.y4m"}, {"made.y4m", "file 644"}}},
        {"named pipe", "mkfifo p && { cat p >got & }", "p", "got", {{"p", "fifo"}, {"got", "file 644"}}},
        {"socket", "", "sock", "", {{"sock", "socket"}}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<SocketReader> listener;
        // The socket must be listening before the shell starts the command, so it is made here and
        // not by the setup commands.
        if (k.socket) listener = std::make_unique<SocketReader>(dir / "w/sock");
        // With umask 022 files newly made by the shell have mode 644, which the expected
        // permissions rely on. A failing cd or setup skips the command and its status ends up in
        // s. The wait lets the background cat of the named pipe case finish, so that "got" is
        // complete before it is compared, and exit $s still reports the status from before the
        // wait.
        RunResult r = Shell("cd '" + dir / "w" + "' && umask 022 && " + (k.setup.empty() ? "" : k.setup + " && ") +
                            "\"$B\" -q ../in.y4m -o '" + k.output + "'; s=$?; wait; exit $s");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        if (listener) EXPECT_TRUE(listener->Received() == reference) << "what the socket received differs";
        else EXPECT_TRUE(ReadFile(dir / ("w/" + k.result)) == reference) << k.result << " does not hold the output";
        for (const auto& [name, kind] : k.after) EXPECT_EQ(Describe(dir / ("w/" + name)), kind) << name;
        // Links are counted but not followed. The subfolder case, for example, must leave exactly
        // three entries: sub, sub/l.y4m and t.y4m. A forgotten temporary file would make a fourth.
        std::vector<std::string> left;
        for (auto& e : std::filesystem::recursive_directory_iterator(dir / "w")) left.push_back(e.path().string());
        EXPECT_EQ(left.size(), k.after.size()) << "a temporary or another file left behind";
        // The folder is made afresh, so the names f.y4m, t.y4m and l.y4m, used by several cases,
        // start out free and the count above stays right.
        std::filesystem::remove_all(dir / "w");
        mkdir((dir / "w").c_str(), 0755);
    }
}

// Owner, group and permissions are set to values that a file newly made by root would not normally
// get, so finding them afterwards shows that they were carried over.
TEST(OutputKinds, AReplacedFileKeepsItsOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can make a file of another owner";
    TempDir dir;
    ClipFormat f;
    WriteFile(dir / "in.y4m", NoisyClip(f, 1).Bytes());
    WriteFile(dir / "out.y4m", "old");
    ASSERT_EQ(chown((dir / "out.y4m").c_str(), 1234, 2345), 0);
    ASSERT_EQ(chmod((dir / "out.y4m").c_str(), 0640), 0);
    ASSERT_EQ(Ondrel6("-q '" + dir / "in.y4m" + "' -o '" + dir / "out.y4m" + "'").exitCode, 0);
    struct stat st;
    ASSERT_EQ(stat((dir / "out.y4m").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 2345u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The old content "old" has 3 bytes, so a larger size shows that the output did arrive.
    EXPECT_GT(st.st_size, 3);
}

TEST(OutputKinds, DescriptorsAndDevicesAreWrittenWhereTheyLead) {
    // /dev/stdout, /dev/fd/N, /proc/self/fd/N: the command's own descriptor is written,
    // at its position and in its mode; the names under /dev stay as they are.
    const std::string unavailable = PrivateDevUnavailable();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    TempDir dir;
    ClipFormat f;
    WriteFile(dir / "in.y4m", NoisyClip(f, 3).Bytes());
    ASSERT_EQ(Ondrel6("-q '" + dir / "in.y4m" + "' -o '" + dir / "ref.y4m" + "'").exitCode, 0);
    const std::string reference = ReadFile(dir / "ref.y4m");
    // This is old content for a case that redirects with ">". The shell empties the file before
    // the command starts, so no tail of it may remain after the output.
    const std::string longer = "a file longer than the output" + std::string(60000, '.');
    // The redirection decides what is expected in front of the output: ">" empties "got" first, so
    // nothing, while ">>" keeps "earlier\n" and the video must follow it. Writing from the start
    // of the file, or replacing it, would lose that line.
    struct Case {
        std::string output, redirect;
        std::string before;    // what "got" holds before the run
        std::string expected;  // and afterwards, in front of the output
    } cases[] = {
        {"-", ">got", "", ""},
        {"/dev/stdout", ">got", "", ""},
        {"/dev/stdout", ">>got", "earlier\n", "earlier\n"},
        {"/dev/stdout", ">got", longer, ""},
        {"/proc/self/fd/1", ">got", "", ""},
        {"/proc/self/fd/1", ">>got", "earlier\n", "earlier\n"},
        {"/dev/fd/3", "3>got", "", ""},
        {"/dev/stderr", "2>got", "", ""},
        {"to-stdout", ">got", "", ""},  // a link of the user's to /dev/stdout
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.output + " " + k.redirect);
        WriteFile(dir / "got", k.before);
        // The redirection belongs to the command alone. The steps are chained with &&, so a
        // failure in one of them, the command or a later check of a link, leads to the braces and
        // exit status 9. The link to-stdout is made again for each case with ln -sfn, which
        // replaces it without following it.
        RunResult r = ShellWithPrivateDev("cd '" + dir.path + "' && ln -sfn /dev/stdout to-stdout && \"$B\" -q in.y4m -o " +
                                          k.output + " " + k.redirect +
                                          " && test -L /dev/stdout && test \"$(readlink /dev/stdout)\" = /proc/self/fd/1" +
                                          " && test -L to-stdout || { echo 'failed, or a name was replaced' >&2; exit 9; }");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The comparison is exact, so in the /dev/stderr case a message from the command would
        // show up as extra bytes; -q is there to keep it quiet.
        EXPECT_TRUE(ReadFile(dir / "got") == k.expected + reference)
            << "got holds " << ReadFile(dir / "got").size() << " bytes";
        EXPECT_EQ(Describe(dir / "to-stdout"), "link to /dev/stdout");
        // The four entries are in.y4m, ref.y4m, got and to-stdout.
        EXPECT_EQ(dir.Entries().size(), 4u) << "a temporary or another file left behind";
    }
    // A device is written, not replaced.
    RunResult r = ShellWithPrivateDev("\"$B\" -q '" + dir / "in.y4m" + "' -o /dev/null && test -c /dev/null");
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST(OutputKinds, TerminalsAreRefused) {
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // program.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminal here";
    const std::string terminal = ptsname(master);
    const int slave = open(terminal.c_str(), O_RDWR | O_NOCTTY);  // inherited by the commands as descriptor `slave`
    ASSERT_GE(slave, 0);
    // With descriptor 5, for example, this gives ">&5", which puts the command's standard output
    // on the terminal. Standard error is not redirected, so the message can still be captured.
    const std::string onTerminal = ">&" + std::to_string(slave);
    TempDir dir;
    ClipFormat f;
    WriteFile(dir / "in.y4m", NoisyClip(f, 1).Bytes());
    // The first three cases reach the terminal through standard output under different names; the
    // last one names the terminal device itself.
    struct Case {
        std::string args;
        bool privateDev;
    } cases[] = {
        {"-o - " + onTerminal, false},
        {"-o /dev/stdout " + onTerminal, true},
        {"-o /proc/self/fd/1 " + onTerminal, false},
        {"-o " + terminal, false},
    };
    const std::string unavailable = PrivateDevUnavailable();
    for (const Case& k : cases) {
        // One case alone needs the private /dev, so it is skipped with a note and the others still
        // run.
        if (k.privateDev && !unavailable.empty()) {
            std::printf("skipped: %s: %s\n", k.args.c_str(), unavailable.c_str());
            continue;
        }
        const std::string command = "\"$B\" '" + dir / "in.y4m" + "' " + k.args;
        RunResult r = k.privateDev ? ShellWithPrivateDev(command) : Shell(command);
        EXPECT_EQ(r.exitCode, 2) << k.args;
        EXPECT_NE(r.err.find("refusing to write video to a terminal"), std::string::npos) << k.args << ": " << r.err;
        EXPECT_TRUE(OneLine(r.err)) << r.err;
    }
    close(slave);
    close(master);
}

// The temporary name adds 16 bytes: a dot in front and the 15 of ".partial-XXXXXX" behind. A name
// of nameMax - 16 therefore just fits uncut, nameMax - 15 is the first to be cut, and the last two
// lengths reach the limit itself.
TEST(OutputKinds, LongNamesGetAShorterTemporaryName) {
    // Names up to the limit of the file system are written; the temporary name is cut to
    // fit, in the same folder.
    TempDir dir, logs;
    ClipFormat f;
    Clip in = NoisyClip(f, 3);
    const long nameMax = pathconf(dir.path.c_str(), _PC_NAME_MAX);
    ASSERT_GT(nameMax, 16);
    for (long length : {nameMax - 16, nameMax - 15, nameMax - 1, nameMax}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(static_cast<size_t>(length) - 4, 'n') + ".y4m";
        // The error log goes to a second folder, so that the listing of dir shows nothing but the
        // output and its temporary file.
        FedRun run({kBin, "-", "-o", dir / name}, logs / "err");
        const std::string first = in.header + "FRAME\n" + in.frames[0];
        ASSERT_TRUE(run.Feed(first));
        // The temporary file has to be looked for now, while the command still waits for input.
        // Once the rest is fed and the input ended, the command finishes and the final name takes
        // its place.
        const std::string temporary = AwaitTemporary(dir, run);
        EXPECT_LE(temporary.size(), static_cast<size_t>(nameMax)) << temporary;
        EXPECT_EQ(temporary.rfind(".nnnnnnnn", 0), 0u) << temporary;
        EXPECT_NE(temporary.find(".partial-"), std::string::npos) << temporary;
        // The rest starts where the first part stopped, which relies on Bytes() beginning with
        // exactly the header, "FRAME\n" and the first frame.
        ASSERT_TRUE(run.Feed(in.Bytes().substr(first.size())));
        run.EndInput();
        const int status = run.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(logs / "err");
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{name});
        EXPECT_EQ(ParseClip(ReadFile(dir / name), f.FrameBytes()).frames.size(), 3u);
        // The next length needs an empty folder, since the listing must then hold its own name
        // alone.
        std::remove((dir / name).c_str());
    }
}

TEST(OutputKinds, ATemporaryNameIsCutBetweenCharacters) {
    using ondrel6cli::TemporaryName;
    EXPECT_EQ(TemporaryName("out.y4m", 255), ".out.y4m.partial-XXXXXX");
    // Exactly at the limit: 1 + 239 + 15 = 255 bytes, so nothing is cut.
    EXPECT_EQ(TemporaryName(std::string(239, 'a'), 255), "." + std::string(239, 'a') + ".partial-XXXXXX");
    // One byte more would give 256, so one "a" is dropped and the result is the same as above.
    EXPECT_EQ(TemporaryName(std::string(240, 'a'), 255), "." + std::string(239, 'a') + ".partial-XXXXXX");
    // A two-byte character across the cut goes whole.
    EXPECT_EQ(TemporaryName(std::string(238, 'a') + "\xc3\xa9" + "b.y4m", 255),
              "." + std::string(238, 'a') + ".partial-XXXXXX");
    // Here the character ends exactly at byte 239 and stays, while "b.y4m" is cut off. In the
    // check before, it would take bytes 239 and 240, so both go and the result has 254 bytes.
    // "b.y4m" is a separate literal because a "b" straight after \xa9 would be read as another
    // hexadecimal digit.
    EXPECT_EQ(TemporaryName(std::string(237, 'a') + "\xc3\xa9" + "b.y4m", 255),
              "." + std::string(237, 'a') + "\xc3\xa9" + ".partial-XXXXXX");
}
