// Y4M streams: the stream header, FRAME headers and the planar frame payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace ondrel6cli {

enum class Sampling { S420, S422, S444 };
enum class Interlace { Unknown, Progressive, TopFirst, BottomFirst };

// A problem with the input. `frame` is the frame it was found in, -1 for the stream header.
struct InputError : std::runtime_error {
    InputError(const std::string& what, int frame = -1) : std::runtime_error(what), frame(frame) {}
    int frame;
};

struct StreamFormat {
    int width = 0;
    int height = 0;
    Sampling sampling = Sampling::S420;
    int depth = 8;                       // 8, 10 or 12 bits per sample
    Interlace interlace = Interlace::Unknown;
    bool fieldChroma = false;            // 4:2:0 chroma rows belong to fields (interlaced)
    std::string colourTag;               // the C tag as given, without the C ("420mpeg2"), empty if absent
    std::string header;                  // the header line as read, with its newline

    int ChromaWidth() const { return sampling == Sampling::S444 ? width : width / 2; }
    int ChromaHeight() const { return sampling == Sampling::S420 ? height / 2 : height; }
    int BytesPerSample() const { return depth > 8 ? 2 : 1; }
    size_t FrameBytes() const {
        return (static_cast<size_t>(width) * height + 2 * static_cast<size_t>(ChromaWidth()) * ChromaHeight()) *
               BytesPerSample();
    }
};

// The largest frame the command processes: the filter takes frames up to 4096x4096 from
// the command (the plug-in in a host that does not ask for more: up to 1920x1088).
constexpr int kMaxWidth = 4096;
constexpr int kMaxHeight = 4096;

// Parses a stream header line (with or without its newline) and checks that the command
// can process it: a known colour space and depth, dimensions that the subsampling allows,
// at most kMaxWidth x kMaxHeight. Throws InputError naming the problem.
StreamFormat ParseStreamHeader(const std::string& line);

// Checks one FRAME header line (without its newline). Extension parameters (X...) are
// accepted and ignored. Throws InputError for anything else.
void CheckFrameHeader(const std::string& line, int frame);

// `s` with backslashes, control characters and bytes outside printable ASCII written as
// escapes (\\, \r, \n, \t, \xNN): a value from the input, shown whole on one line.
std::string Escaped(const std::string& s);

constexpr size_t kMaxHeaderBytes = 4096;
constexpr size_t kMaxFrameHeaderBytes = 1024;

}  // namespace ondrel6cli
