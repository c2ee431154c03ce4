// ondrel6_scenarios: plays the end-to-end scenarios and writes one line per step.
//
//   ondrel6_scenarios --out FILE [--only NAME[,NAME...]] [--plugin PATH]   (PATH: Windows only)
//   ondrel6_scenarios --list
//   ondrel6_scenarios --ui-checks [--plugin PATH]                          (Windows only)
//   ondrel6_scenarios --write-y4m FILE WIDTH HEIGHT FRAMES [interlaced]
//   ondrel6_scenarios --offered-level                                      (Linux only)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scenarios.h"

#ifdef _WIN32
#include "foreign_calls.h"
#include "plugin_file.h"
#include "ui_checks.h"
#else
#include "platform/kernel_level.h"
#endif

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: ondrel6_scenarios --out FILE [--only NAME,...] [--plugin PATH]\n"
                 "       ondrel6_scenarios --list | --ui-checks [--plugin PATH]\n"
                 "       ondrel6_scenarios --write-y4m FILE WIDTH HEIGHT FRAMES [interlaced]\n");
    return 2;
}

bool Selected(const std::string& only, const char* name) {
    if (only.empty()) return true;
    std::string list(",");
    list.append(only).append(",");
    std::string item(",");
    item.append(name).append(",");
    return list.find(item) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out, only, plugin;
    bool list = false, uiChecks = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (a == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (a == "--plugin" && i + 1 < argc) {
            plugin = argv[++i];
        } else if (a == "--list") {
            list = true;
#ifndef _WIN32
        } else if (a == "--offered-level") {
            // The highest kernel level this processor offers (the Windows tests run on the same one).
            std::printf("%s\n", platform::KernelLevelName(platform::OfferedKernelLevel()));
            return 0;
#endif
        } else if (a == "--ui-checks") {
            uiChecks = true;
        } else if (a == "--write-y4m" && i + 4 < argc) {
            const bool interlaced = i + 5 < argc && std::strcmp(argv[i + 5], "interlaced") == 0;
            const bool ok = scenarios::WriteY4m(argv[i + 1], std::atoi(argv[i + 2]), std::atoi(argv[i + 3]),
                                                std::atoi(argv[i + 4]), interlaced);
            if (!ok) std::fprintf(stderr, "cannot write %s\n", argv[i + 1]);
            return ok ? 0 : 1;
        } else {
            return Usage();
        }
    }
    if (list) {
        for (const scenarios::Scenario& s : scenarios::All()) std::printf("%s\n", s.name);
        return 0;
    }
#ifdef _WIN32
    if (!plugin.empty()) hostkit::win::SetPluginPath(plugin);
    if (uiChecks) return RunUiChecks() == 0 ? 0 : 1;
#else
    if (!plugin.empty() || uiChecks) {
        std::fprintf(stderr, "--plugin and --ui-checks are for the Windows test host\n");
        return 2;
    }
#endif
    if (out.empty()) return Usage();

    std::vector<std::string> lines;
    int ran = 0;
    for (const scenarios::Scenario& s : scenarios::All()) {
        if (!Selected(only, s.name)) continue;
        s.run(lines);
        ++ran;
    }
    if (ran == 0) {
        std::fprintf(stderr, "no scenario named %s (see --list)\n", only.c_str());
        return 2;
    }
    int status = 0;
#ifdef _WIN32
    // Every scenario keeps the frame within the host's maximum image size: no message box.
    for (const hostkit::win::UiCall& c : hostkit::win::UiCalls())
        if (c.function.rfind("MessageBox", 0) == 0) {
            std::fprintf(stderr, "unexpected %s: %s\n", c.function.c_str(), c.texts.empty() ? "" : c.texts[0].c_str());
            status = 1;
        }
    // Every entry point and worker was called on a stack aligned to 4 bytes only, and each
    // left the stack pointer where it was (__cdecl).
    const int moved = hostkit::win::StackPointerMismatches();
    if (moved != 0 || hostkit::win::ForeignCalls() == 0) {
        std::fprintf(stderr, "%d of %ld calls into the plug-in moved the stack pointer (not __cdecl)\n", moved,
                     hostkit::win::ForeignCalls());
        status = 1;
    }
#endif
    // Binary mode: the same bytes on every system.
    FILE* f = std::fopen(out.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", out.c_str());
        return 1;
    }
    for (const std::string& l : lines) std::fprintf(f, "%s\n", l.c_str());
    if (std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", out.c_str());
        return 1;
    }
    return status;
}
