// The two things the command does: denoise a Y4M stream, and the built-in demo.
#pragma once

#include "options.h"
#include "output_target.h"
#include "y4m_reader.h"

namespace ondrel6cli {

int RunCommand(const Options& options);  // returns the exit code
int RunDemo(const Options& options);

// Refuses an output that is the input itself (by any name; character devices and sockets
// excepted) or a terminal: prints the error and returns 2; 0 when the output may be written.
int RefuseOutput(const Y4mReader& reader, const OutputTarget& target);

// Error and summary lines on standard error.
void PrintError(const std::string& message);
// "ondrel6: 60 frames in 2.00 s (30.0 fps); preset default: tempra=10 ..."
void PrintSummary(int frames, double seconds, const std::string& settings);
// The error of a --frames range that the input ends before: "--frames 2:4: in.y4m has only
// 4 complete frames (0 to 3)".
std::string FramesShortfall(int first, int last, const std::string& input, int frames);

}  // namespace ondrel6cli
