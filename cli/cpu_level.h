// The kernel level the command runs the filter at: the highest the processor offers, or
// the one --cpu or the environment variable ONDREL6_CPU names (for tests and bug reports;
// the output bits are the same at every level).
#pragma once

#include <string>

namespace ondrel6cli {

// Checks the requested level (--cpu's value, else ONDREL6_CPU, else none) and hands it to
// the filter. Throws UsageError for a name that is no level and std::runtime_error for a
// level this processor does not offer. Returns the name of the level in use.
std::string ChooseKernelLevel(const std::string& requested);

// The names of the levels, lowest first, and the name of the level the filter will use.
std::string KernelLevelNames();
std::string KernelLevelInUse();

}  // namespace ondrel6cli
