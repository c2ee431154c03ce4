/*
 * Turns the command line into a filled Options, or throws UsageError, and builds the texts that
 * show presets, settings, help and version. ParseOptions gathers the controls typed by the user in
 * a set of their own, then takes the preset's values and lays the typed ones on top, so the order
 * of --preset and the control options does not matter. The preset table serves parsing, messages,
 * help and listing alike. kControlNames ties an option name to its member of Controls, and the
 * merging and printing code both walk it.
 */
#include "options.h"

#include <algorithm>
#include <vector>

#include "cpu_level.h"

#ifndef ONDREL6_VERSION
#define ONDREL6_VERSION "unknown"
#endif

namespace ondrel6cli {

namespace {

// One option that takes an integer. Both lo and hi are accepted values, and the member pointer
// lets a single loop in ParseOptions store the result for every row.
struct RangedOption {
    const char* name;
    int lo, hi;
    int Controls::*field;
};

// The names keep their dashes because they are compared with the argument as typed. A new control
// needs a row here or in kSwitches and also one in kControlNames: without the latter its value
// would never reach Options::controls.
const RangedOption kRanged[] = {
    {"--tempra", 0, 20, &Controls::tempra},
    {"--spat-l", 0, 50, &Controls::spatL},
    {"--spat-h", 0, 50, &Controls::spatH},
    {"--rounding", 0, 2, &Controls::rounding},
};

// Two spellings that write 1 or 0 to the same member, so when both are given the later one wins.
struct SwitchOption {
    const char* on;
    const char* off;
    int Controls::*field;
};

// The automatic state of field (-1) cannot be asked for by an option: it only remains when neither
// spelling is given.
const SwitchOption kSwitches[] = {
    {"--field", "--no-field", &Controls::field},
    {"--anime", "--no-anime", &Controls::anime},
    {"--mpeg-nr", "--no-mpeg-nr", &Controls::mpegNr},
    {"--mosquito-nr", "--no-mosquito-nr", &Controls::mosquitoNr},
};

// A decimal integer with an optional sign; false for anything else.
bool ParseInt(const std::string& s, long long& v) {
    size_t i = 0;
    bool neg = false;
    // The sign is consumed here, so a lone "-" leaves i at the end of the text and is refused by
    // the next line.
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    // At most 12 characters may follow the sign, leading zeros included. The largest result is
    // 999999999999, so the multiplication below cannot overflow a long long.
    if (i == s.size() || s.size() - i > 12) return false;
    // From here on v is overwritten even when a bad character follows: "12x" returns false and
    // leaves 12 behind. Callers may use v only after true.
    v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    if (neg) v = -v;
    return true;
}

// Text that is no integer is quoted in the message, a number out of range is not: for --tempra, x
// gives (got "x") and 21 gives (got 21). A number of more than 12 digits fails in ParseInt and is
// reported the first way.
int RangedValue(const std::string& name, const std::string& value, int lo, int hi) {
    long long v = 0;
    std::string what = name + " takes an integer from " + std::to_string(lo) + " to " + std::to_string(hi);
    if (!ParseInt(value, v)) throw UsageError(what + " (got \"" + value + "\")");
    if (v < lo || v > hi) throw UsageError(what + " (got " + value + ")");
    return static_cast<int>(v);
}

// Splits at the first colon; a second one ends up in the right half, where ParseInt refuses it.
// "10:19" stores first = 10 and last = 19, which is ten frames.
void ParseFrames(const std::string& value, Options& o) {
    const std::string what =
        "--frames takes A:B, the first and the last frame to output (counted from 0, A <= B)";
    size_t colon = value.find(':');
    long long a = 0, b = 0;
    // The order of the tests matters: the characters at 0 and colon + 1 are read only after both
    // halves parsed, so neither half is empty. Signs need their own test because ParseInt accepts
    // "+5" and "-0".
    if (colon == std::string::npos || !ParseInt(value.substr(0, colon), a) || !ParseInt(value.substr(colon + 1), b) ||
        value[0] == '-' || value[0] == '+' || value[colon + 1] == '-' || value[colon + 1] == '+')
        throw UsageError(what + " (got \"" + value + "\")");
    // Limiting b is enough: a is not above b and, without a sign, not negative, so both fit an
    // int.
    if (a > b || b > 100000000) throw UsageError(what + " (got " + value + ")");
    o.first = static_cast<int>(a);
    o.last = static_cast<int>(b);
}

// The eight controls in the plug-in's order, by the name of their option.
struct ControlName {
    // Without dashes. The same text goes into Options::overridden, and WithGivenControls finds the
    // control again by it.
    const char* name;
    int Controls::*field;
    // Makes ControlValues print auto, on or off instead of the number.
    bool isSwitch;
};
// The order of the rows fixes the order in ControlValues and in Options::overridden, however the
// options were typed.
const ControlName kControlNames[] = {
    {"tempra", &Controls::tempra, false},  {"spat-l", &Controls::spatL, false},
    {"spat-h", &Controls::spatH, false},   {"rounding", &Controls::rounding, false},
    {"field", &Controls::field, true},     {"anime", &Controls::anime, true},
    {"mpeg-nr", &Controls::mpegNr, true},  {"mosquito-nr", &Controls::mosquitoNr, true},
};

// There is no parameter for field, which keeps the -1 that Controls starts with. The others are
// all plain ints, so swapped arguments would compile: follow the column heading in Presets.
Controls Make(int tempra, int spatL, int spatH, int rounding, int anime, int mpegNr, int mosquitoNr) {
    Controls c;
    c.tempra = tempra, c.spatL = spatL, c.spatH = spatH, c.rounding = rounding;
    c.anime = anime, c.mpegNr = mpegNr, c.mosquitoNr = mosquitoNr;
    return c;
}

// Built from the table at each call, so the error messages name a new preset without another
// change.
std::string PresetNames() {
    std::string s;
    for (const Preset& p : Presets()) s += std::string(s.empty() ? "" : ", ") + p.name;
    return s;
}

std::string UnknownPreset(const std::string& name) {
    return "unknown preset \"" + name + "\" (choose one of " + PresetNames() + ")";
}

// --preset A,B,... of ondrel6 compare: each name once, in the order given.
std::vector<std::string> ParsePresetList(const std::string& value) {
    std::vector<std::string> names;
    size_t start = 0;
    // Each round looks up the text before the next comma. An empty piece, as in "anime," or an
    // empty value, is refused because no preset has an empty name, so the list returned holds at
    // least one name. That matters because an empty comparePresets stands for every preset.
    for (;;) {
        const size_t comma = value.find(',', start);
        const std::string name = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!FindPreset(name)) throw UsageError(UnknownPreset(name));
        // A repeated name keeps the place of its first mention: "strong,anime,strong" gives
        // strong, anime.
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        if (comma == std::string::npos) return names;
        // After a trailing comma start equals the length of the text, which substr still accepts;
        // it returns an empty piece.
        start = comma + 1;
    }
}

// A negative coordinate parses and is then refused by the range check, so the -1 that means "not
// given" in Options cannot come from the user.
void ParseCropAt(const std::string& value, Options& o) {
    const std::string what = "--crop-at takes X,Y, the point of the frame the crops are centred on (pixels from "
                             "its top left corner)";
    const size_t comma = value.find(',');
    long long x = 0, y = 0;
    // As in ParseFrames, the single characters are read only once both halves are known to hold a
    // number.
    if (comma == std::string::npos || !ParseInt(value.substr(0, comma), x) || !ParseInt(value.substr(comma + 1), y) ||
        value[0] == '+' || value[comma + 1] == '+')
        throw UsageError(what + " (got \"" + value + "\")");
    // The upper limit only keeps the values within an int; whether the point lies inside the frame
    // is not tested here.
    if (x < 0 || y < 0 || x > 100000000 || y > 100000000) throw UsageError(what + " (got " + value + ")");
    o.cropX = static_cast<int>(x);
    o.cropY = static_cast<int>(y);
}

}  // namespace

// The match is exact, upper and lower case included. The result points into the table of Presets,
// so the caller must not free it.
const Preset* FindPreset(const std::string& name) {
    for (const Preset& p : Presets())
        if (name == p.name) return &p;
    return nullptr;
}

// The values behind each preset are measured in docs/quality.md (scripts/quality.sh).
const std::vector<Preset>& Presets() {
    //                                         tempra spatL spatH round anime mpeg mosquito
    static const std::vector<Preset> presets = {
        {"default", "the plug-in's own defaults", Make(10, 25, 0, 1, 1, 1, 0)},
        {"live-action", "light noise or grain on live action (camera, film)", Make(10, 0, 50, 0, 1, 1, 1)},
        {"anime", "anime and other drawn video from TV, DVD or the web: coding noise, light grain",
         Make(10, 0, 0, 0, 1, 1, 1)},
        {"strong", "heavy noise or grain: the strongest cleaning, at the cost of fine detail",
         Make(20, 50, 50, 0, 1, 1, 1)},
        {"filter-only", "the noise reduction alone: no pre-filters, no rounding correction",
         Make(10, 25, 0, 0, 1, 0, 0)},
    };
    // The table is built at the first call and lives until the program ends, so references to it
    // and the pointers from FindPreset stay valid.
    return presets;
}

std::string ControlValues(const Controls& c) {
    std::string s;
    for (const ControlName& n : kControlNames) {
        const int v = c.*n.field;
        s += std::string(s.empty() ? "" : " ") + n.name + "=";
        // For a switch -1 prints as auto, 0 as off and 1 as on.
        s += n.isSwitch ? (v < 0 ? "auto" : v ? "on" : "off") : std::to_string(v);
    }
    return s;
}

std::string PresetList() {
    std::string s;
    size_t width = 0;
    // A first pass finds the longest name, so that the values of every preset start in the same
    // column.
    for (const Preset& p : Presets()) width = std::max(width, std::string(p.name).size());
    for (const Preset& p : Presets()) {
        std::string name = p.name;
        // The values start two columns after the longest name. With filter-only (11 characters)
        // that is 13, so anime is followed by 8 spaces. width is never below name.size(), so the
        // unsigned subtraction cannot wrap.
        s += name + std::string(width + 2 - name.size(), ' ') + ControlValues(p.controls) + "  # " + p.use + "\n";
    }
    return s;
}

// Goes by the recorded names, not by comparing values, so a control typed with its default value
// counts too: on top of strong, --tempra 10 lowers tempra from 20 to 10. base is a copy, so the
// caller's preset stays as it was.
Controls WithGivenControls(Controls base, const Options& o) {
    for (const ControlName& n : kControlNames)
        if (std::find(o.overridden.begin(), o.overridden.end(), n.name) != o.overridden.end())
            base.*n.field = o.controls.*n.field;
    return base;
}

// The control values come from used alone; o supplies the preset's name, the names given and the
// thread count. With tempra and anime typed, the part in brackets reads "(tempra, anime given)".
std::string SettingsText(const Options& o, const Controls& used) {
    std::string s = "preset " + o.preset;
    if (!o.overridden.empty()) {
        s += " (";
        for (size_t i = 0; i < o.overridden.size(); ++i) s += (i ? ", " : "") + o.overridden[i];
        s += " given)";
    }
    return s + ": " + ControlValues(used) + " threads=" + std::to_string(o.threads);
}

// Works in three steps: the mode word, a loop that judges each argument by itself, and then the
// checks that need the whole line. The mode word must be known first because the loop accepts
// different options in each mode.
Options ParseOptions(int argc, char** argv) {
    Options o;
    // The program's own name is skipped, so argc must be at least 1.
    std::vector<std::string> args(argv + 1, argv + argc);
    size_t i = 0;
    // The two words select a mode only as the first argument. In "ondrel6 -q demo" the word demo
    // is taken as the input's name.
    if (!args.empty() && args[0] == "demo") {
        o.mode = Options::Mode::Demo;
        i = 1;
    } else if (!args.empty() && args[0] == "compare") {
        o.mode = Options::Mode::Compare;
        i = 1;
    }
    const bool demo = o.mode == Options::Mode::Demo;
    const bool compare = o.mode == Options::Mode::Compare;
    std::vector<std::string> positional;
    bool endOfOptions = false;
    Controls given;  // the controls given explicitly; the others stay unset (-2)
    // Without this the defaults of Controls would pass for typed values. The mark has to be -2,
    // since -1 already means automatic for field; no option can produce it, as the ranges start at
    // 0.
    for (const ControlName& n : kControlNames) given.*n.field = -2;
    bool listPresets = false, presetGiven = false;
    for (; i < args.size(); ++i) {
        std::string arg = args[i];
        // A lone "-" is a name, the one for the standard streams. The test for an empty argument
        // must come before arg[0] is looked at.
        if (endOfOptions || arg == "-" || arg.empty() || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        // Lets a file name begin with a dash. Only the first "--" has this effect: a second one is
        // caught above as a name.
        if (arg == "--") {
            endOfOptions = true;
            continue;
        }
        std::string name = arg, value;
        // Kept apart from value so that "--output=" counts as an empty value given, not as a
        // missing one that would swallow the next argument.
        bool hasValue = false;
        size_t eq = arg.find('=');
        // The first equals sign ends the name: --output=a=b gives the value a=b. Short options are
        // not split here, so -oa=b reaches the next test whole and names the file a=b.
        if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        if (name.size() > 2 && name[0] == '-' && name[1] == 'o' && name != "-o") {  // -oFILE
            value = name.substr(2);
            name = "-o";
            hasValue = true;
        }
        // Returns the attached value or else steps i on to the next argument, whatever that looks
        // like: in "-o -" the dash is the value. Because it moves i, it must run only once for an
        // option.
        auto needValue = [&](const std::string& what) -> std::string {
            if (hasValue) return value;
            if (i + 1 >= args.size()) throw UsageError(name + " needs a value (" + what + ")");
            return args[++i];
        };
        auto noValue = [&]() {
            if (hasValue) throw UsageError(name + " takes no value (got \"" + name + "=" + value + "\")");
        };
        // The mode checks, this one and the two below, are called before a value is read. A
        // misplaced option is then reported as such and not as lacking a value.
        auto notInDemo = [&]() {
            if (demo)
                throw UsageError(name + " does not apply to the demo (it takes --out, --preset, the filter controls, "
                                        "--threads, --quiet and --verbose)");
        };
        auto notInCompare = [&]() {
            if (compare)
                throw UsageError(name + " does not apply to ondrel6 compare (it takes -o, --frame, --preset, the filter "
                                        "controls, --crop-at, --threads, --cpu, --quiet and --verbose)");
        };
        auto onlyInCompare = [&]() {
            if (!compare) throw UsageError(name + " belongs to ondrel6 compare (see ondrel6 --help)");
        };

        // Returns from inside the loop, so no input or output is demanded and later arguments are
        // not looked at. A mistake before it still throws.
        if (name == "-h" || name == "--help") {
            noValue();
            o.mode = Options::Mode::Help;
            return o;
        }
        if (name == "--version") {
            noValue();
            o.mode = Options::Mode::Version;
            return o;
        }
        if (name == "-q" || name == "--quiet") {
            noValue();
            o.quiet = true;
            continue;
        }
        if (name == "-v" || name == "--verbose") {
            noValue();
            o.verbose = true;
            continue;
        }
        if (name == "--list-presets") {
            notInCompare();
            noValue();
            // Only noted for now: the mode is set after the loop, so a mistake later on the line
            // is still reported.
            listPresets = true;
            continue;
        }
        if (name == "--preset") {
            // With compare the option takes a list and o.preset stays "default", so o.controls is
            // then built on the plug-in's defaults. A second --preset replaces the first list.
            if (compare) {
                o.comparePresets = ParsePresetList(needValue("presets, A,B,... of " + PresetNames()));
                continue;
            }
            o.preset = needValue("one of " + PresetNames());
            presetGiven = true;
            if (!FindPreset(o.preset)) throw UsageError(UnknownPreset(o.preset));
            continue;
        }
        if (name == "--frame") {
            onlyInCompare();
            long long v = 0;
            // This value hides the outer one; needValue captured the outer one and still returns
            // it for --frame=N.
            const std::string value = needValue("a frame number, counted from 0");
            if (!ParseInt(value, v) || value[0] == '+' || v < 0 || v > 100000000)
                throw UsageError("--frame takes a frame number, counted from 0 (got \"" + value + "\")");
            o.frame = static_cast<int>(v);
            continue;
        }
        if (name == "--crop-at") {
            onlyInCompare();
            ParseCropAt(needValue("X,Y, the point the crops are centred on"), o);
            continue;
        }
        if (name == "--threads") {
            // The range in the text is written out by hand, while the check uses the constants:
            // change both together, and HelpText too. The same goes for --jobs.
            o.threads = RangedValue(name, needValue("an integer from 1 to 64"), kMinThreads, kMaxThreads);
            continue;
        }
        if (name == "--jobs") {
            notInDemo();
            notInCompare();
            o.jobs = RangedValue(name, needValue("an integer from 1 to 32"), kMinJobs, kMaxJobs);
            continue;
        }
        if (name == "--cpu") {
            // The name of the level is stored as typed, without a check here.
            o.cpu = needValue("a kernel level: " + KernelLevelNames());
            continue;
        }
        if (name == "--out") {
            if (!demo) throw UsageError("--out belongs to the demo (ondrel6 demo --out DIR); use -o OUTPUT");
            o.demoDir = needValue("a folder");
            if (o.demoDir.empty()) throw UsageError("--out needs a folder name");
            continue;
        }
        if (name == "-o" || name == "--output") {
            notInDemo();
            o.output = needValue("an output file, or - for standard output");
            // An empty name can come from "--output=" or an empty argument. It is refused here
            // because the check at the end takes an empty output for one not given.
            if (o.output.empty()) throw UsageError(name + " needs an output file, or - for standard output");
            continue;
        }
        if (name == "--frames") {
            notInDemo();
            notInCompare();
            ParseFrames(needValue("A:B, the first and the last frame to output"), o);
            continue;
        }
        if (name == "--convert-only") {
            notInDemo();
            notInCompare();
            noValue();
            o.convertOnly = true;
            continue;
        }
        bool matched = false;
        // No break is needed: the names in the table differ, so needValue runs at most once for an
        // argument.
        for (const RangedOption& r : kRanged) {
            if (name != r.name) continue;
            // Stored in given and not in o.controls, so a --preset further along the line cannot
            // undo it.
            given.*r.field =
                RangedValue(name, needValue("an integer from " + std::to_string(r.lo) + " to " + std::to_string(r.hi)),
                            r.lo, r.hi);
            matched = true;
        }
        for (const SwitchOption& s : kSwitches) {
            if (name != s.on && name != s.off) continue;
            noValue();
            given.*s.field = name == s.on ? 1 : 0;
            matched = true;
        }
        if (!matched) throw UsageError("unknown option \"" + name + "\" (see ondrel6 --help)");
    }
    // Tested after the loop, so the order of the two does not matter.
    if (o.quiet && o.verbose) throw UsageError("--quiet and --verbose contradict each other: give one of them");
    // The plug-in's defaults are made for light noise and change the demo's clip little: the
    // demo shows the strongest cleaning unless told otherwise.
    if (demo && !presetGiven) o.preset = kDemoPreset;
    // Never null: the name is "default", kDemoPreset or one that was looked up when it was read,
    // and the first two are in the table.
    o.controls = FindPreset(o.preset)->controls;
    for (const ControlName& n : kControlNames) {
        // A typed value is recorded even when it equals the preset's: --preset strong --tempra 20
        // still lists tempra as given.
        if (given.*n.field == -2) continue;
        o.controls.*n.field = given.*n.field;
        o.overridden.push_back(n.name);
    }
    // Has to come before the demand for an input below, which a listing does not need.
    if (listPresets) {
        if (demo || !positional.empty()) throw UsageError("--list-presets takes no input, output or demo");
        o.mode = Options::Mode::ListPresets;
        return o;
    }
    // The demo makes its own clip, so it leaves before input and output are required.
    if (demo) {
        if (!positional.empty()) throw UsageError("the demo takes no file names (got \"" + positional[0] + "\")");
        return o;
    }
    const std::string usage = compare ? "ondrel6 compare INPUT -o SHEET.png [options]" : "ondrel6 [options] INPUT -o OUTPUT";
    if (positional.empty()) throw UsageError("no input given: " + usage + " (see ondrel6 --help)");
    if (positional.size() > 1)
        throw UsageError("more than one input given (\"" + positional[0] + "\", \"" + positional[1] +
                         "\"); name the output with -o");
    o.input = positional[0];
    if (o.output.empty())
        throw UsageError(compare ? "no output given: add -o SHEET.png, or -o - for standard output"
                                 : "no output given: add -o OUTPUT, or -o - for standard output");
    return o;
}

// The raw string is interrupted once to insert the presets from the table. Ranges, defaults and
// limits in the rest are fixed text and must be kept in step with the tables and constants by
// hand.
std::string HelpText() {
    std::string presets;
    for (const Preset& p : Presets()) presets += std::string("                          ") + p.name + ": " + p.use + "\n";
    return R"(Usage: ondrel6 [options] INPUT -o OUTPUT
       ondrel6 demo [--out DIR] [--preset NAME] [filter controls] [--threads N] [-q|-v]
       ondrel6 compare INPUT -o SHEET.png [--frame N] [--preset A,B,...] [filter controls]
                       [--crop-at X,Y] [--threads N] [-q|-v]
       ondrel6 --list-presets

Denoises a Y4M video (file, or - for standard input/output) with the Ondrel6a filter.
The output has the input's format, size, frame rate, aspect and interlace tags.
Formats: 4:2:0 (C420jpeg, C420paldv, C420mpeg2, C420), C422, C444; 8 bits, or
10 and 12 bits (C420p10, C422p12, ...). Frames up to 4096x4096.

Presets (ondrel6 --list-presets shows their values):
  --preset NAME         start from a named set of the controls below (default: default);
                        controls given as options override it, in any order
)" + presets + R"(
Filter controls (the plug-in's, with its ranges and defaults):
  --tempra N            temporal strength, 0 to 20 (default 10)
  --spat-l N            spatial strength at the coarsest level, 0 to 50 (default 25)
  --spat-h N            spatial strength at the finest level, 0 to 50 (default 0)
  --rounding N          rounding correction: 0 off, 1 or 2 (default 1)
  --field, --no-field   per-field (interlaced) processing (default: on for streams
                        tagged It or Ib, off for Ip, on when the tag is absent or I?)
  --anime, --no-anime   animation mode (default on; off scales every threshold by 43/64)
  --mpeg-nr, --no-mpeg-nr
                        MPEG noise pre-filter (default on)
  --mosquito-nr, --no-mosquito-nr
                        mosquito noise pre-filter (default off)

Processing:
  -o, --output FILE     output file, or - for standard output (required)
  --frames A:B          output frames A to B only (counted from 0, inclusive); the
                        frames around the range are read as the filter needs them, so
                        segments processed separately concatenate to one whole run
  --threads N           worker threads the filter is given, 1 to 64 (default 8; the
                        filter uses at most 8). The output depends on N and on the
                        processor family only.
  --jobs N              filter instances run at once on consecutive segments of the
                        clip, 1 to 32 (default: from the machine's cores and memory);
                        the output is the same as with one
  --cpu LEVEL           run the filter's kernels at LEVEL (scalar, sse3, avx2) instead of the
                        highest the processor offers; the output is the same (for
                        tests and bug reports; also the environment variable ONDREL6_CPU)
  --convert-only        convert to the filter's pixel format and back, without filtering
                        (returns every input bit for bit)
  -q, --quiet           no progress and no summary on standard error
  -v, --verbose         also the stream format, the processor and the time per stage
  -h, --help            this text
  --version             the version
  --list-presets        the presets, one a line: name, values, what it is for

Demo:
  demo                  generates a noisy 1280x720 clip of 60 frames (grain, and a part
                        coded at low quality), denoises it with the preset and controls
                        given (the demo's preset is strong unless --preset names
                        another), prints PSNR per part and writes DIR/clean.y4m,
                        DIR/noisy.y4m, DIR/demo.y4m (denoised) and DIR/demo-before-after.png
  --out DIR             where the demo writes (default: the current folder)

Compare (settings on a frame of your own clip):
  compare               writes one PNG: a row for the source and one for each setting,
                        each a crop at 1:1, its centre enlarged 4 times and the setting's
                        change to the luma (8 times, around mid grey); above each row the
                        setting, its mean absolute change to Y, Cb and Cr, and the
                        milliseconds the frame took
  --frame N             the frame, counted from 0 (default: the middle frame of a file;
                        needed for standard input)
  --preset A,B,...      the presets shown (default: every preset); controls given apply
                        on top of each, or without --preset make one more row on top of
                        the plug-in's defaults
  --crop-at X,Y         centre the crops on this point of the frame (default: where the
                        frame has the most detail)

Exit codes: 0 success, 1 runtime failure (bad input, unwritable output), 2 usage error.
)";
}

std::string VersionText() {
    // The literal is split after \xB1 because a hex escape takes in every hex digit that follows,
    // so the 1 would become part of it. The two bytes are the Greek letter alpha in UTF-8.
    return std::string("ondrel6 ") + ONDREL6_VERSION + " (filter Ondrel6a version 0.04\xCE\xB1" "1)\n" +
           "kernels: " + KernelLevelInUse() + " (levels: " + KernelLevelNames() + ")\n";
}

}  // namespace ondrel6cli
