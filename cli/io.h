// Unbuffered-by-the-C-library byte streams over file descriptors: the Y4M reader and
// writer, output to a temporary file that is renamed into place only on success, or
// straight to a descriptor or device.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "y4m.h"

namespace ondrel6cli {

// A failure to write the output. `closed` is set when the reader of a pipe went away,
// `refused` when the output is one that the command will not write (a terminal): a usage
// error.
struct OutputError : std::runtime_error {
    OutputError(const std::string& what, bool closed = false, bool refused = false)
        : std::runtime_error(what), closed(closed), refused(refused) {}
    bool closed;
    bool refused;
};

// Identifies a file however it is named: device and inode (volume and file index on
// Windows). Two open files or names with equal identities are the same file.
struct FileIdentity {
    bool known = false;
    uint64_t device = 0, file = 0;
    bool streamLike = false;  // a character device or a socket: what is read is not what was written
    bool Same(const FileIdentity& o) const { return known && o.known && device == o.device && file == o.file; }
};
FileIdentity IdentityOf(int fd);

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
};

// Where an output name leads, found before anything is opened or created:
// - Descriptor: "-", or a name for one of the command's own open descriptors
//   (/dev/stdout, /dev/fd/N, /proc/self/fd/N): that descriptor is written directly,
//   whatever it is open on, at its own position;
// - Replace: a new name, or an existing regular file (after following symbolic links):
//   written under a temporary name in the folder of `path` and renamed to `path` on
//   success, so a symbolic link stays and the file it leads to is replaced;
// - Direct: anything else that exists (a device, a named pipe, a socket): opened and
//   written directly, never replaced.
struct OutputTarget {
    enum class Kind { Descriptor, Replace, Direct };
    Kind kind = Kind::Replace;
    std::string name;         // as given ("standard output" for "-"), for messages
    std::string path;         // Replace, Direct: the file to write
    int fd = -1;              // Descriptor
    bool exists = false;      // something is there already
    FileIdentity identity;    // when it exists
    unsigned mode = 0;        // Replace of an existing file: its permission bits
    long long owner = -1, group = -1;  // and its owner
};
// Throws OutputError for a name that cannot be written (a folder, a dangling path).
OutputTarget ResolveOutput(const std::string& name);
// Whether other processes can write the target's bytes at their places, in any order: a
// file written under a temporary name, or the null device.
bool TakesPlacedWrites(const OutputTarget& target);

// Writes the output stream as ResolveOutput() describes. Anything that does not commit
// leaves no file under a name that is replaced.
class OutputStream {
public:
    explicit OutputStream(const std::string& path);      // throws OutputError
    explicit OutputStream(const OutputTarget& target);   // throws OutputError
    ~OutputStream();                         // removes the temporary file unless committed
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    void Write(const void* data, size_t n);  // throws OutputError
    void Flush();
    void Commit();                           // flush, close, rename into place
    void Abandon();                          // remove the temporary file
    const std::string& Name() const { return name_; }
    const std::string& TemporaryPath() const { return tempPath_; }  // empty when written directly
    // A descriptor that other processes may write at offsets (pwrite) after what this has
    // written and flushed: the temporary file of a replaced name, or the null device;
    // -1 for anything where only the order of writes places the bytes.
    int PlacedDescriptor() const;

private:
    void Open(const OutputTarget& target);
    void WriteAll(const uint8_t* data, size_t n);  // straight to the file, no buffer

    int fd_ = -1;
    bool ownFd_ = false;
    std::string name_;
    std::string finalPath_;
    std::string tempPath_;
    bool replacing_ = false;  // an existing file is replaced: it keeps its permissions and owner
    unsigned keepMode_ = 0;
    long long keepOwner_ = -1, keepGroup_ = -1;
    std::vector<uint8_t> buf_;
    size_t bufLen_ = 0;
};

// The temporary name for `base` in a folder whose names may have up to `nameMax` bytes:
// ".BASE.partial-XXXXXX", with BASE shortened where the whole would be too long (cut at a
// UTF-8 character boundary). The Xs are for mkostemp.
std::string TemporaryName(const std::string& base, size_t nameMax);

// Signals: keeps those that were ignored at the start ignored, removes the temporary
// output file of a run interrupted by one of the others, and ignores SIGPIPE and SIGXFSZ
// so that a closed pipe or a file size limit shows as a write error.
void InstallSignalHandling();

}  // namespace ondrel6cli
