// The two things the command does: denoise a Y4M stream, and the built-in demo.
#pragma once

#include "options.h"

namespace ondrel6cli {

int RunCommand(const Options& options);  // returns the exit code
int RunDemo(const Options& options);

// Error and summary lines on standard error.
void PrintError(const std::string& message);
// "ondrel6: 60 frames in 2.00 s (30.0 fps); preset default: tempra=10 ..."
void PrintSummary(int frames, double seconds, const std::string& settings);

}  // namespace ondrel6cli
