// Presets, the summary line and --verbose: what the user is told matches what was run.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "cli_support.h"

using namespace clitest;

namespace {

// The values are kept as a list and not as a map because the order of the controls is itself
// tested, position by position.
struct ListedPreset {
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;  // in the order listed
};

// The tests below use positions in this list directly: index 4 is "field", which the presets leave
// at "auto" and the README table does not show.
const char* const kControlOrder[] = {"tempra", "spat-l", "spat-h", "rounding", "field", "anime", "mpeg-nr",
                                     "mosquito-nr"};

// Each line is read as a name, then key=value words, then "  # " and a purpose. The checks are
// EXPECT, not ASSERT, because ASSERT can only be used in a function returning void; a badly formed
// line therefore fails the test but is still added to the list.
std::vector<ListedPreset> ListPresets() {
    RunResult r = Ondrel6("--list-presets");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<ListedPreset> list;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        // The words are taken from the part before '#', so the purpose is not split into values.
        // Without a '#' the whole line is used, and the check below reports it.
        std::istringstream words(line.substr(0, line.find('#')));
        ListedPreset p;
        words >> p.name;
        std::string w;
        while (words >> w) {
            size_t eq = w.find('=');
            EXPECT_NE(eq, std::string::npos) << line;
            p.values.emplace_back(w.substr(0, eq), w.substr(eq + 1));
        }
        EXPECT_NE(line.find("  # "), std::string::npos) << "what the preset is for: " << line;
        list.push_back(p);
    }
    return list;
}

// The options that set a preset's listed values one by one ("--tempra 20 --no-anime ...").
std::string AsOptions(const ListedPreset& p) {
    // For example, tempra=10 gives " --tempra 10", anime=on gives " --anime" and mosquito-nr=off
    // gives " --no-mosquito-nr". "auto" gives no option, which leaves that control as it was. The
    // text starts with a space, so it can be appended to other arguments.
    std::string s;
    for (auto& [key, value] : p.values) {
        if (value == "auto") continue;
        if (value == "on") s += " --" + key;
        else if (value == "off") s += " --no-" + key;
        else s += " --" + key + " " + value;
    }
    return s;
}

}  // namespace

TEST(Presets, ListedOneALineWithEveryControlAndAsTheReadmeDocumentsThem) {
    std::vector<ListedPreset> list = ListPresets();
    std::vector<std::string> names;
    for (const ListedPreset& p : list) {
        names.push_back(p.name);
        // This has to stop the test when it fails, because the loop and the checks after it index
        // all eight values.
        ASSERT_EQ(p.values.size(), 8u) << p.name;
        for (size_t i = 0; i < 8; ++i) EXPECT_EQ(p.values[i].first, kControlOrder[i]) << p.name;
        EXPECT_EQ(p.values[4].second, "auto") << p.name << ": presets leave per-field processing to the stream";
    }
    EXPECT_EQ(names, (std::vector<std::string>{"default", "live-action", "anime", "strong", "filter-only"}));
    // The checks below take the default preset from position 0 and filter-only from position 4, so
    // the size must be certain first.
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(AsOptions(list[0]), " --tempra 10 --spat-l 25 --spat-h 0 --rounding 1 --anime --mpeg-nr --no-mosquito-nr")
        << "the default preset is the plug-in's defaults";
    // The order is settled by now, so a map allows access by name. A missing key would give an
    // empty string and make the joined text differ from "0", "off" and "off".
    std::map<std::string, std::string> filterOnly(list[4].values.begin(), list[4].values.end());
    EXPECT_EQ(filterOnly["rounding"] + filterOnly["mpeg-nr"] + filterOnly["mosquito-nr"], "0offoff")
        << "filter-only: no pre-filters and no rounding correction";

    // README, "Choosing settings": | `name` | tempra | spat-l | spat-h | rounding | anime | mpeg-nr | mosquito-nr | ...
    const std::string readme = ReadFile(ONDREL6_SOURCE_DIR "/README.md");
    // The row is built from what the command lists, leaving out "field". For the default preset it
    // is "| `default` | 10 | 25 | 0 | 1 | on | on | off |". It is searched for as a part of the
    // text, so the table may have further columns after it.
    for (const ListedPreset& p : list) {
        std::string row = "| `" + p.name + "` |";
        for (size_t i = 0; i < 8; ++i)
            if (i != 4) row += " " + p.values[i].second + " |";
        EXPECT_NE(readme.find(row), std::string::npos) << "README lacks the row " << row;
    }
}

// Settings are compared through the video they produce: two ways of asking for the same controls
// must give identical output bytes.
TEST(Presets, EachIsTheControlsItListsAndGivenControlsOverrideItInAnyOrder) {
    TempDir dir;
    ClipFormat f;
    f.width = 64;
    f.height = 48;
    WriteFile(dir / "in.y4m", NoisyClip(f, 6, 5).Bytes());
    auto run = [&](const std::string& args) {
        RunResult r = Ondrel6("-q " + args + " '" + dir / "in.y4m" + "' -o -");
        EXPECT_EQ(r.exitCode, 0) << args << ": " << r.err;
        return r.out;
    };
    const std::string byDefault = run("");
    for (const ListedPreset& p : ListPresets()) {
        SCOPED_TRACE(p.name);
        const std::string byName = run("--preset " + p.name);
        // The right side starts from the default preset and sets the listed values one by one, so
        // a preset that ran with something other than what it lists would show here if the picture
        // changed.
        EXPECT_TRUE(byName == run("--preset default" + AsOptions(p)));
        if (p.name == "default") EXPECT_TRUE(byName == byDefault);
        else EXPECT_FALSE(byName == byDefault) << "a preset that changes nothing";
    }
    // The same settings are asked for in three ways: preset first, preset last, and no preset at
    // all with the values written out. The last check makes sure that the overrides change the
    // picture, since otherwise the equalities would hold even if they were ignored.
    const std::string overridden = run("--preset strong --tempra 3 --no-mosquito-nr");
    EXPECT_TRUE(overridden == run("--tempra 3 --no-mosquito-nr --preset strong"));
    EXPECT_TRUE(overridden == run("--tempra 3 --spat-l 50 --spat-h 50 --rounding 0 --no-mosquito-nr"));
    EXPECT_FALSE(overridden == run("--preset strong"));
}

TEST(Messages, SummaryNamesThePresetAndEveryValueUsed) {
    TempDir dir;
    ClipFormat f;
    // The stream is marked as interlaced, so the first case expects field=on although the presets
    // list it as "auto". The second case gives --no-field, and its summary must show both
    // field=off and the note that field was given.
    f.interlace = "t";
    WriteFile(dir / "in.y4m", NoisyClip(f, 3).Bytes());
    struct Case {
        std::string args, settings;
    } cases[] = {
        {"", "preset default: tempra=10 spat-l=25 spat-h=0 rounding=1 field=on anime=on mpeg-nr=on mosquito-nr=off "
             "threads=8"},
        {"--no-field --preset live-action --threads 2",
         "preset live-action (field given): tempra=10 spat-l=0 spat-h=50 rounding=0 field=off anime=on mpeg-nr=on "
         "mosquito-nr=on threads=2"},
        {"--convert-only", "converted only, no filtering"},
    };
    for (const Case& k : cases) {
        RunResult r = Ondrel6(k.args + " '" + dir / "in.y4m" + "' -o '" + dir / "out.y4m" + "'");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // "ondrel6: 3 frames in S s (F fps); SETTINGS\n", the only line.
        const std::string start = "ondrel6: 3 frames in ", end = " fps); " + k.settings + "\n";
        // The time and the frame rate differ from run to run, so just the fixed beginning and the
        // fixed end of the line are compared.
        EXPECT_EQ(r.err.rfind(start, 0), 0u) << k.args << "\n" << r.err;
        // The size is checked first because the subtraction would wrap around for a shorter
        // message and compare would then throw.
        EXPECT_TRUE(r.err.size() > end.size() && r.err.compare(r.err.size() - end.size(), end.size(), end) == 0)
            << k.args << "\n" << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST(Messages, VerboseAddsTheFormatTheProcessorAndTheStagesThatRan) {
    TempDir dir;
    ClipFormat f;
    f.colour = "422p10";
    f.depth = 10;
    WriteFile(dir / "in.y4m", NoisyClip(f, 4).Bytes());
    struct Case {
        std::string args;
        std::vector<std::string> shown, absent;
    } cases[] = {
        {"", {"MPEG noise pre-filter", "rounding correction, mode 1"}, {"mosquito", "mode 2"}},
        {"--preset filter-only --mosquito-nr", {"mosquito noise pre-filter"}, {"MPEG", "rounding correction"}},
        {"--rounding 2", {"rounding correction, mode 2"}, {"mode 1"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.args);
        RunResult r = Ondrel6("-v " + k.args + " '" + dir / "in.y4m" + "' -o '" + dir / "out.y4m" + "'");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find(": 64x48, 4:2:2 (C422p10), 10 bits, progressive (Ip), 25:1 frames/s, aspect 1:1\n"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("ondrel6: processor: vector level 2 (SSE3), kernels "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("ondrel6: 4 frames in"), std::string::npos) << r.err;
        // These eight stages are expected in all the cases. The newline and two spaces in front
        // and the space behind tie the match to a whole name at the start of a stage line, so the
        // same word elsewhere in the messages does not count.
        for (const std::string& s : std::vector<std::string>{"reading", "conversion in", "analysis, columns",
                                                             "temporal reconstruction, Cr", "synthesis, columns",
                                                             "output rows", "conversion out", "writing"})
            EXPECT_NE(r.err.find("\n  " + s + " "), std::string::npos) << s << "\n" << r.err;
        for (const std::string& s : k.shown) EXPECT_NE(r.err.find("\n  " + s), std::string::npos) << s << "\n" << r.err;
        for (const std::string& s : k.absent) EXPECT_EQ(r.err.find("\n  " + s), std::string::npos) << s << "\n" << r.err;
        // Every stage line: a name, seconds and milliseconds per frame.
        std::istringstream lines(r.err.substr(r.err.find("time per stage:\n") + 16));
        std::string line;
        int stages = 0;
        // Everything after the heading is read as stage lines, so the list of stages has to be the
        // last thing printed.
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::vector<std::string> w;
            for (std::string word; fields >> word;) w.push_back(word);
            // The words are counted from the end because stage names differ in length. In "output
            // rows 0.01 s 2.5 ms/frame" n is 6, so w[5] and w[3] are the units and w[4] and w[2]
            // the numbers. The test n >= 5, a name of one word and these four, comes before the
            // indexing, and stod throws if a word is not a number.
            const size_t n = w.size();
            EXPECT_TRUE(line.rfind("  ", 0) == 0 && n >= 5 && w[n - 1] == "ms/frame" && w[n - 3] == "s" &&
                        std::stod(w[n - 2]) >= 0 && std::stod(w[n - 4]) >= 0)
                << line;
            ++stages;
        }
        // Nine is the least possible here: the eight stages looked for above and at least one more
        // from the case's own list.
        EXPECT_GE(stages, 9);
    }
}
