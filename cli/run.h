// The two things the command does: denoise a Y4M stream, and the built-in demo.
#pragma once

#include "options.h"

namespace ondrel6cli {

int RunCommand(const Options& options);  // returns the exit code
int RunDemo(const Options& options);

// Error and summary lines on standard error.
void PrintError(const std::string& message);
void PrintSummary(int frames, double seconds);

}  // namespace ondrel6cli
