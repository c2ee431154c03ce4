// ondrel6: denoises Y4M video with the Ondrel6a filter, driven through the host kit.
#include <cstdio>
#include <exception>

#include "compare.h"
#include "cpu_level.h"
#include "console.h"
#include "descriptors.h"
#include "options.h"
#include "run.h"
#include "signals.h"

// Turns the command line into one action and the outcome into an exit code. Options are parsed
// first, then the kernel level is chosen from o.cpu, and only then does o.mode select what runs. A
// UsageError from either of the first two steps gives 2; another std::exception from the level
// choice, or one from the action, gives 1.
int main(int argc, char** argv) {
    using namespace ondrel6cli;
    GuardStandardDescriptors();
    InstallSignalHandling();
    Options o;
    try {
        o = ParseOptions(argc, argv);
    } catch (const UsageError& e) {
        PrintError(e.what());
        return 2;
    }
    try {
        ChooseKernelLevel(o.cpu);
    } catch (const UsageError& e) {
        PrintError(e.what());
        return 2;
    } catch (const std::exception& e) {
        PrintError(e.what());
        return 1;
    }
    try {
        switch (o.mode) {
            case Options::Mode::Help: PrintText(stdout, HelpText()); return 0;
            case Options::Mode::Version: PrintText(stdout, VersionText()); return 0;
            case Options::Mode::ListPresets: PrintText(stdout, PresetList()); return 0;
            case Options::Mode::Demo: return RunDemo(o);
            case Options::Mode::Compare: return RunCompare(o);
            case Options::Mode::Run: return RunCommand(o);
        }
    } catch (const std::exception& e) {
        PrintError(e.what());
        return 1;
    }
    // Reached only when o.mode matches none of the cases.
    return 1;
}
