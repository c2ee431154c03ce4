// Helpers for the tests of the ondrel6 command: generated Y4M clips, running the built
// binary through the shell, temporary folders.
#pragma once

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
// collects stdout and stderr. In the command, $B is the ondrel6 binary.
inline RunResult Shell(const std::string& command, const std::string& input = "") {
    TempDir io;
    WriteFile(io / "stdin", input);
    WriteFile(io / "cmd", "set -o pipefail\nB='" + kBin + "'\n" + command + "\n");
    std::string line = "cat " + io / "stdin" + " | bash " + io / "cmd" + " >" + io / "stdout" + " 2>" + io / "stderr";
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
