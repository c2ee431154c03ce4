// Command-line options of ondrel6.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace ondrel6cli {

// A usage error: the message names the option and what it takes. Exit code 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The filter's controls, with the plug-in's defaults. `field` is -1 until the user sets
// it: then it follows the stream's interlace tag.
struct Controls {
    int tempra = 10;    // trackbar 0, 0..20
    int spatL = 25;     // trackbar 1, 0..50
    int spatH = 0;      // trackbar 2, 0..50
    int rounding = 1;   // trackbar 3, 0..2
    int field = -1;     // checkbox 0
    int anime = 1;      // checkbox 1
    int mpegNr = 1;     // checkbox 2
    int mosquitoNr = 0; // checkbox 3
};

// A named set of the controls. Presets leave per-field processing to the stream's
// interlace tag (field = -1).
struct Preset {
    const char* name;
    const char* use;  // the source it is meant for, one short phrase
    Controls controls;
};
const std::vector<Preset>& Presets();
// "tempra=10 spat-l=25 spat-h=0 rounding=1 field=auto anime=on mpeg-nr=on mosquito-nr=off"
std::string ControlValues(const Controls& c);
// One line per preset: the name, its values, then what it is for.
std::string PresetList();

// The demo's preset when none is given.
constexpr const char* kDemoPreset = "strong";

constexpr int kMinThreads = 1;
constexpr int kMaxThreads = 64;
constexpr int kMinJobs = 1;
constexpr int kMaxJobs = 32;

struct Options {
    enum class Mode { Run, Demo, Compare, Help, Version, ListPresets } mode = Mode::Run;
    Controls controls;                 // the preset's, with the controls given explicitly on top
    std::string preset = "default";
    std::vector<std::string> overridden;  // controls given explicitly, by option name without --
    int threads = 8;
    int jobs = 0;                // --jobs N; 0: from the machine's cores and memory
    int first = -1, last = -1;   // --frames A:B, inclusive; -1 when not given
    bool convertOnly = false;
    bool quiet = false;
    std::string cpu;             // --cpu LEVEL; empty: the highest the processor offers
    bool verbose = false;
    std::string input, output;
    std::string demoDir = ".";
    // ondrel6 compare
    std::vector<std::string> comparePresets;  // --preset A,B,...: the presets chosen, in order; empty: every one
    int frame = -1;                           // --frame N; -1: the middle frame of the clip
    int cropX = -1, cropY = -1;               // --crop-at X,Y; -1: where the frame has most detail
};

Options ParseOptions(int argc, char** argv);  // throws UsageError
const Preset* FindPreset(const std::string& name);  // null for an unknown name
// `base` with the controls given explicitly as options (Options::overridden) set as given.
Controls WithGivenControls(Controls base, const Options& o);
std::string HelpText();
std::string VersionText();
// What the run used: the preset, the controls given explicitly and every control value,
// e.g. "preset anime (tempra given): tempra=15 spat-l=25 ... threads=8".
std::string SettingsText(const Options& o, const Controls& used);

}  // namespace ondrel6cli
