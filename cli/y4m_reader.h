// Reads a Y4M stream from a file or a pipe, once, front to back: the stream header, then
// frame after frame (payloads), passing over frames where asked.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "descriptors.h"
#include "y4m.h"

namespace ondrel6cli {

class Y4mReader {
public:
    // Opens the input ("-": standard input); throws InputError when it cannot be opened.
    // `stop` (optional) is polled while waiting on a pipe so that a blocked read can be
    // abandoned.
    Y4mReader(const std::string& path, const std::atomic<bool>* stop = nullptr);
    ~Y4mReader();
    Y4mReader(const Y4mReader&) = delete;
    Y4mReader& operator=(const Y4mReader&) = delete;

    // Reads and checks the stream header.
    const StreamFormat& ReadHeader();
    const StreamFormat& Format() const { return format_; }
    bool Seekable() const { return seekable_; }

    // Reads the next frame's payload (FrameBytes() bytes). Returns false at a clean end of
    // the stream; throws InputError for a malformed or truncated frame. Frames are counted
    // from 0.
    bool ReadFrame(uint8_t* payload);
    // Passes over `count` frames without decoding them (seeking where the input allows).
    // Returns the number passed over, fewer at the end of the stream.
    int SkipFrames(int count);
    int NextFrameIndex() const { return next_; }
    // Number of complete frames from the current position to the end (seekable input
    // only; the position is kept). Stops counting at `limit`.
    int CountRemainingFrames(int limit);

    const std::string& Name() const { return name_; }
    FileIdentity Identity() const { return IdentityOf(fd_); }

private:
    size_t ReadSome(uint8_t* dst, size_t n);      // fills up to n bytes; fewer only at the end
    bool ReadLine(std::string& line, size_t maxBytes, bool& sawAnything);
    bool SkipBytes(uint64_t n);                   // false when the stream ends first
    bool ReadFrameHeader();                       // false at a clean end

    int fd_ = -1;
    bool ownFd_ = false;
    bool seekable_ = false;
    const std::atomic<bool>* stop_;
    std::string name_;
    StreamFormat format_;
    int next_ = 0;
    std::vector<uint8_t> buf_;
    size_t bufPos_ = 0, bufLen_ = 0;
    bool eof_ = false;
    std::string line_;  // the FRAME line being read, kept so that reading allocates nothing per frame
};

}  // namespace ondrel6cli
