// What -v/--verbose adds to the summary: the stream format, the processor and the time
// each stage of the work took.
#pragma once

#include <string>
#include <vector>

#include "y4m.h"

namespace ondrel6cli {

// Time spent in one part of the work, added up over the threads that did it. Reading and
// writing run on threads of their own, and the instances beside each other, so the times
// overlap.
struct StageTime {
    std::string name;
    long long calls = 0;
    double seconds = 0;
};
// Adds to the stage of that name, or appends it.
void AddStageTime(std::vector<StageTime>& stages, const std::string& name, long long calls, double seconds);

// "1280x720, 4:2:0 (C420jpeg), 8 bits, progressive (Ip), 30:1 frames/s, aspect 1:1"
std::string FormatDescription(const StreamFormat& f);
// The vector level the filter found (what it needs is level 2, SSE3), and the processor's
// name, family and model: the filter's results depend on the processor family, which
// computes the reciprocal estimates it uses.
std::string ProcessorDescription();
// One line a stage: its name, seconds in all and milliseconds per output frame.
std::string StageTable(const std::vector<StageTime>& stages, int frames);

}  // namespace ondrel6cli
