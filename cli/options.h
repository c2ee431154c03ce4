// Command-line options of ondrel6.
#pragma once

#include <stdexcept>
#include <string>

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

constexpr int kMinThreads = 1;
constexpr int kMaxThreads = 64;

struct Options {
    enum class Mode { Run, Demo, Help, Version } mode = Mode::Run;
    Controls controls;
    int threads = 8;
    int first = -1, last = -1;   // --frames A:B, inclusive; -1 when not given
    bool convertOnly = false;
    bool quiet = false;
    std::string cpu;             // --cpu LEVEL; empty: the highest the processor offers
    std::string input, output;
    std::string demoDir = ".";
};

Options ParseOptions(int argc, char** argv);  // throws UsageError
std::string HelpText();
std::string VersionText();

}  // namespace ondrel6cli
