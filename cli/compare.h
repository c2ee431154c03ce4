// ondrel6 compare: a labelled contact sheet of one frame of the user's own clip. One row
// for the source and one for each setting (a preset, a preset with controls given on top,
// or the controls alone); in each row a crop at 1:1, its centre enlarged, and the setting's
// change to the luma, eight times, around mid grey; above each row what the setting is, how
// much it changed each plane (mean absolute difference) and how long the frame took.
#pragma once

#include <string>
#include <vector>

#include "options.h"

namespace ondrel6cli {

int RunCompare(const Options& options);  // returns the exit code

// One row of the sheet after the source's: its name ("anime", "anime (spat-h given)") and
// the controls it runs (per-field processing still -1 where the stream's tag decides).
struct CompareSetting {
    std::string name;
    Controls controls;
};
// The settings the options ask for: the presets chosen (every one when none is), each
// with the controls given on top; when no preset is chosen and controls are given, those
// on top of the plug-in's defaults as one more.
std::vector<CompareSetting> CompareSettings(const Options& options);

}  // namespace ondrel6cli
