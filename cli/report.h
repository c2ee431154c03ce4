// What -v/--verbose adds to the summary: the stream format, the processor and the time
// each stage of the work took.
#pragma once

#include <string>
#include <vector>

#include "pipeline.h"
#include "y4m.h"

namespace ondrel6cli {

// "1280x720, 4:2:0 (C420jpeg), 8 bits, progressive (Ip), 30:1 frames/s, aspect 1:1"
std::string FormatDescription(const StreamFormat& f);
// The vector level the filter found (what it needs is level 2, SSE3), and the processor's
// name, family and model: the filter's results depend on the processor family, which
// computes the reciprocal estimates it uses.
std::string ProcessorDescription();
// One line a stage: its name, seconds in all and milliseconds per output frame.
std::string StageTable(const std::vector<StageTime>& stages, int frames);

}  // namespace ondrel6cli
