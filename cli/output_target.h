// Where the output goes: what an output name leads to (found before anything is opened or
// created), and the stream that writes it: through a temporary file that is renamed into
// place only on success, or straight to a descriptor or device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "descriptors.h"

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

// Where an output name leads:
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

// The message for video refused on a terminal: the target's name, or standard output.
std::string TerminalRefusal(const std::string& name);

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

}  // namespace ondrel6cli
