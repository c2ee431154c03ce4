// Unbuffered-by-the-C-library byte streams over file descriptors: the Y4M reader and
// writer, output to a temporary file that is renamed into place only on success.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "y4m.h"

namespace ondrel6cli {

// A failure to write the output. `closed` is set when the reader of a pipe went away.
struct OutputError : std::runtime_error {
    OutputError(const std::string& what, bool closed = false) : std::runtime_error(what), closed(closed) {}
    bool closed;
};

// Reads a Y4M stream from a file or from standard input ("-").
class Y4mReader {
public:
    // Opens the input; throws InputError when it cannot be opened. `stop` (optional) is
    // polled while waiting on a pipe so that a blocked read can be abandoned.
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
};

// Writes the output stream to a file or to standard output ("-"). A regular file is
// written under a temporary name in the same folder and renamed by Commit(); anything
// that does not commit leaves no file under the requested name.
class OutputStream {
public:
    OutputStream(const std::string& path);  // throws OutputError
    ~OutputStream();                         // removes the temporary file unless committed
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    void Write(const void* data, size_t n);  // throws OutputError
    void Flush();
    void Commit();                           // flush, close, rename into place
    void Abandon();                          // remove the temporary file
    const std::string& Name() const { return name_; }

private:
    int fd_ = -1;
    bool ownFd_ = false;
    std::string name_;
    std::string finalPath_;
    std::string tempPath_;
    std::vector<uint8_t> buf_;
    size_t bufLen_ = 0;
};

// Removes the temporary output file of a run interrupted by a signal.
void InstallInterruptCleanup();

}  // namespace ondrel6cli
