/*
 * Builds the texts of the verbose output and adds up the stage times behind them. The stream
 * description combines the parsed format with tags taken from the raw header line, and the
 * processor description combines the detected vector level with what CPUID reports. Stage times go
 * into a plain vector through AddStageTime, and StageTable later formats that vector in the same
 * order. Nothing here locks, so a vector shared between threads needs the caller's lock.
 */
#include "report.h"

#include <cpuid.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "cpu_level.h"
#include "platform/cpu.h"

namespace ondrel6cli {

namespace {

// The value of tag `key` in a stream header ("F30:1" gives "30:1"); empty when absent.
std::string Tag(const std::string& header, char key) {
    std::istringstream words(header);
    std::string w;
    words >> w;  // YUV4MPEG2
    // Extraction never yields an empty word, so w[0] exists. The first match wins: with both F30:1
    // and F25:1 the result is 30:1.
    while (words >> w)
        if (w[0] == key) return w.substr(1);
    return "";
}

}  // namespace

std::string FormatDescription(const StreamFormat& f) {
    const char* sampling = f.sampling == Sampling::S420 ? "4:2:0" : f.sampling == Sampling::S422 ? "4:2:2" : "4:4:4";
    const char* interlace = f.interlace == Interlace::Progressive  ? "progressive"
                            : f.interlace == Interlace::TopFirst    ? "interlaced, top field first"
                            : f.interlace == Interlace::BottomFirst ? "interlaced, bottom field first"
                                                                    : "interlacing unknown";
    std::string s = std::to_string(f.width) + "x" + std::to_string(f.height) + ", " + sampling;
    s += f.colourTag.empty() ? " (no C tag)" : " (C" + f.colourTag + ")";
    s += ", " + std::to_string(f.depth) + " bits, " + interlace;
    const std::string i = Tag(f.header, 'I'), rate = Tag(f.header, 'F'), aspect = Tag(f.header, 'A');
    s += i.empty() ? " (no I tag)" : " (I" + i + ")";
    if (!rate.empty()) s += ", " + rate + " frames/s";
    if (!aspect.empty()) s += ", aspect " + aspect;
    return s;
}

std::string ProcessorDescription() {
    const int level = platform::DetectCpuLevel();
    std::string s = "vector level " + std::to_string(level) +
                    (level >= 2 ? " (SSE3)" : level == 1 ? " (SSE2 only: the filter needs SSE3)" : " (no SSE2)") +
                    ", kernels " + KernelLevelInUse();
    unsigned a = 0, b = 0, c = 0, d = 0;
    // The first call returns the highest extended leaf in a. The name takes three leaves, up to
    // 0x80000004, so all of them must exist.
    if (__get_cpuid(0x80000000u, &a, &b, &c, &d) && a >= 0x80000004u) {
        // Three leaves of 16 bytes make 48; the last byte stays zero and ends the string even when
        // the name fills the rest.
        char brand[49] = {};
        for (unsigned k = 0; k < 3; ++k) {
            unsigned r[4];
            __get_cpuid(0x80000002u + k, &r[0], &r[1], &r[2], &r[3]);
            std::memcpy(brand + 16 * k, r, 16);
        }
        std::string name = brand;
        // For a name of spaces only, the search gives npos and erase clears the whole string, so
        // no empty entry is added.
        name.erase(0, name.find_first_not_of(' '));
        if (!name.empty()) s += ", " + name;
    }
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        // Family and model as the processor's manuals number them (extended fields added).
        unsigned family = (a >> 8) & 0xF, model = (a >> 4) & 0xF;
        if (family == 0xF) family += (a >> 20) & 0xFF;
        // The extended model bits count only for these families. For example, a = 0x00A20F10 gives
        // family 15 + 10 = 25 and model 1 + (2 << 4) = 33.
        if (family == 0x6 || family >= 0xF) model += ((a >> 16) & 0xF) << 4;
        char buf[64];
        std::snprintf(buf, sizeof buf, ", family %u model %u", family, model);
        s += buf;
    }
    return s;
}

void AddStageTime(std::vector<StageTime>& stages, const std::string& name, long long calls, double seconds) {
    for (StageTime& s : stages) {
        if (s.name != name) continue;
        s.calls += calls;
        s.seconds += seconds;
        return;
    }
    // A new name goes to the end, so the table lists stages in the order they were first added.
    stages.push_back({name, calls, seconds});
}

std::string StageTable(const std::vector<StageTime>& stages, int frames) {
    size_t width = 0;
    for (const StageTime& t : stages) width = std::max(width, t.name.size());
    std::string s;
    char line[256];
    for (const StageTime& t : stages) {
        // The name column is as wide as the longest name. With 2 s over 100 frames the last column
        // shows 20.00; zero frames show 0.00 instead of dividing by zero.
        std::snprintf(line, sizeof line, "  %-*s %8.3f s %9.2f ms/frame\n", static_cast<int>(width), t.name.c_str(),
                      t.seconds, frames > 0 ? 1000 * t.seconds / frames : 0.0);
        s += line;
    }
    return s;
}

}  // namespace ondrel6cli
