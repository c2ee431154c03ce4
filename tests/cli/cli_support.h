// Helpers for the tests of the ondrel6 command: generated Y4M clips, running the built
// binary through the shell, temporary folders.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace clitest {

inline const std::string kBin = ONDREL6_BIN;

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

inline bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A temporary folder, removed with everything in it.
struct TempDir {
    std::string path;
    TempDir() {
        char t[] = "/tmp/ondrel6-cli-test-XXXXXX";
        if (!mkdtemp(t)) throw std::runtime_error("mkdtemp failed");
        path = t;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename().string());
        return names;
    }
};

struct RunResult {
    int exitCode = -1;
    std::string out, err;
};

// Runs a bash command with `input` on its stdin through a pipe (so that it cannot seek);
// collects stdout and stderr. In the command, $B is the ondrel6 binary. `shell` runs the
// script (bash, or bash in a namespace of its own).
inline RunResult Shell(const std::string& command, const std::string& input = "", const std::string& shell = "bash") {
    TempDir io;
    WriteFile(io / "stdin", input);
    WriteFile(io / "cmd", "set -o pipefail\nB='" + kBin + "'\n" + command + "\n");
    std::string line = "cat " + io / "stdin" + " | " + shell + " " + io / "cmd" + " >" + io / "stdout" + " 2>" + io / "stderr";
    int status = std::system(line.c_str());
    RunResult r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadFile(io / "stdout");
    r.err = ReadFile(io / "stderr");
    return r;
}

// Runs ondrel6 with `args` (shell words), stdin from `input`.
inline RunResult Ondrel6(const std::string& args, const std::string& input = "") {
    return Shell("\"$B\" " + args, input);
}

// An error report as promised: one line, ending in a line end, with no other control
// character in it.
inline bool OneLine(const std::string& s) {
    if (s.empty() || s.back() != '\n') return false;
    for (size_t i = 0; i + 1 < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) < 32 || s[i] == 127) return false;
    return true;
}

// Commands that name things under /dev (/dev/stdout, /dev/null) run, for root, in a mount
// namespace of their own whose /dev is a fresh one holding only those names: a command that
// replaced such a name (which root may do) would then harm nothing outside the test. For
// other users the system's /dev is safe. PrivateDevUnavailable() says why the namespace
// cannot be had, or "" when it can or is not needed.
inline const char* kPrivateDevSetup =
    "mount -t tmpfs tmpfs /dev || exit 97\n"
    "ln -s /proc/self/fd /dev/fd && ln -s /proc/self/fd/0 /dev/stdin && ln -s /proc/self/fd/1 /dev/stdout &&\n"
    "  ln -s /proc/self/fd/2 /dev/stderr && mknod -m 666 /dev/null c 1 3 && mknod -m 666 /dev/full c 1 7 || exit 97\n";

inline std::string PrivateDevUnavailable() {
    if (geteuid() != 0) return "";
    static const std::string reason = [] {
        RunResult r = Shell(kPrivateDevSetup, "", "unshare -m bash");
        return r.exitCode == 0 ? std::string() : "running as root, and no private mount namespace for /dev (unshare -m: " + r.err + ")";
    }();
    return reason;
}

inline RunResult ShellWithPrivateDev(const std::string& command, const std::string& input = "") {
    if (geteuid() != 0) return Shell(command, input);
    return Shell(kPrivateDevSetup + command, input, "unshare -m bash");
}

// The command started with its input on a pipe that the test writes, for watching a run
// that waits for more input. Standard output goes to `out` (or /dev/null), standard error
// to the file `errPath`.
class FedRun {
public:
    FedRun(const std::vector<std::string>& argv, const std::string& errPath, int out = -1) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
        else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> args = argv;
        std::vector<char*> cargs;
        for (auto& a : args) cargs.push_back(a.data());
        cargs.push_back(nullptr);
        const int r = posix_spawn(&pid_, cargs[0], &actions, nullptr, cargs.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[0]);
        input_ = fds[1];
        if (r != 0) {
            close(input_);
            throw std::runtime_error("cannot start " + argv[0]);
        }
    }
    ~FedRun() {
        EndInput();
        if (pid_ > 0) Wait();
    }
    bool Feed(const std::string& bytes) {
        return write(input_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    void EndInput() {
        if (input_ >= 0) close(input_);
        input_ = -1;
    }
    bool Running() {
        if (pid_ <= 0) return false;
        int status;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
        status_ = status;
        pid_ = -1;
        return false;
    }
    int Pid() const { return pid_; }
    // The wait status (see waitpid).
    int Wait() {
        if (pid_ > 0) {
            waitpid(pid_, &status_, 0);
            pid_ = -1;
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int status_ = -1;
};

// The name of the temporary file that a running command made in `dir` (the entry that
// starts with a dot), or "" when the command ended first.
inline std::string AwaitTemporary(const TempDir& dir, FedRun& run) {
    for (;;) {
        for (const std::string& e : dir.Entries())
            if (e[0] == '.') return e;
        if (!run.Running()) return "";
        usleep(2000);
    }
}

// ----------------------------------------------------------------------------------------
// Clips

struct ClipFormat {
    int width = 64, height = 48;
    std::string colour = "420jpeg";  // the C tag without C; "" for none
    int depth = 8;
    std::string interlace = "p";     // the I tag without I; "" for none
    std::string extra;               // more header tags, e.g. " XYSCSS=420JPEG"

    int ChromaWidth() const { return colour.rfind("444", 0) == 0 ? width : width / 2; }
    int ChromaHeight() const { return colour.rfind("420", 0) == 0 || colour.empty() ? height / 2 : height; }
    size_t FrameBytes() const {
        return (static_cast<size_t>(width) * height + 2 * static_cast<size_t>(ChromaWidth()) * ChromaHeight()) *
               (depth > 8 ? 2 : 1);
    }
    std::string Header() const {
        std::string h = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " F25:1";
        if (!interlace.empty()) h += " I" + interlace;
        h += " A1:1";
        if (!colour.empty()) h += " C" + colour;
        return h + extra + "\n";
    }
};

struct Clip {
    std::string header;
    std::vector<std::string> frames;  // payloads
    std::string Bytes() const {
        std::string s = header;
        for (const std::string& f : frames) s += "FRAME\n" + f;
        return s;
    }
};

// Splits a stream written with plain FRAME headers.
inline Clip ParseClip(const std::string& bytes, size_t frameBytes) {
    Clip c;
    size_t nl = bytes.find('\n');
    if (nl == std::string::npos) return c;
    c.header = bytes.substr(0, nl + 1);
    size_t pos = nl + 1;
    while (pos + 6 + frameBytes <= bytes.size() && bytes.compare(pos, 6, "FRAME\n") == 0) {
        c.frames.push_back(bytes.substr(pos + 6, frameBytes));
        pos += 6 + frameBytes;
    }
    if (pos != bytes.size()) c.frames.push_back("<trailing bytes>");
    return c;
}

struct Lcg {
    uint64_t s;
    uint32_t Next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(s >> 33);
    }
};

// Picture-like content: a moving gradient with a bright square, and noise.
inline Clip NoisyClip(const ClipFormat& f, int frames, uint64_t seed = 1) {
    Clip c;
    c.header = f.Header();
    Lcg rng{seed};
    const int top = (1 << f.depth) - 1, s = 1 << (f.depth - 8);
    for (int t = 0; t < frames; ++t) {
        std::string p;
        auto put = [&](int v) {
            v = std::min(std::max(v, 0), top);
            if (f.depth == 8) p.push_back(static_cast<char>(v));
            else p.push_back(static_cast<char>(v & 0xFF)), p.push_back(static_cast<char>(v >> 8));
        };
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                int v = 40 + (x * 2 + y + 3 * t) % 150;
                if (x > f.width / 3 + t && x < f.width / 3 + t + 12 && y > 8 && y < 24) v = 220;
                put(v * s + static_cast<int>(rng.Next() % (13 * s)) - 6 * s);
            }
        for (int k = 0; k < 2; ++k)
            for (int y = 0; y < f.ChromaHeight(); ++y)
                for (int x = 0; x < f.ChromaWidth(); ++x)
                    put((100 + 40 * k + (x + y + t) % 30) * s + static_cast<int>(rng.Next() % (9 * s)) - 4 * s);
        c.frames.push_back(p);
    }
    return c;
}

// Every code of the depth in every plane (a ramp through all codes, shifted per frame),
// with random samples where a plane has room for more.
inline Clip AllCodesClip(const ClipFormat& f, int frames, uint64_t seed = 7) {
    Clip c;
    c.header = f.Header();
    Lcg rng{seed};
    const int codes = 1 << f.depth;
    for (int t = 0; t < frames; ++t) {
        std::string p;
        auto plane = [&](size_t n) {
            for (size_t i = 0; i < n; ++i) {
                int v = (i < static_cast<size_t>(codes)) ? static_cast<int>((i + t * 37) % codes)
                                                          : static_cast<int>(rng.Next() % codes);
                if (f.depth == 8) p.push_back(static_cast<char>(v));
                else p.push_back(static_cast<char>(v & 0xFF)), p.push_back(static_cast<char>(v >> 8));
            }
        };
        plane(static_cast<size_t>(f.width) * f.height);
        plane(static_cast<size_t>(f.ChromaWidth()) * f.ChromaHeight());
        plane(static_cast<size_t>(f.ChromaWidth()) * f.ChromaHeight());
        c.frames.push_back(p);
    }
    return c;
}

}  // namespace clitest
