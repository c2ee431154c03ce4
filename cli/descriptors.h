// What an open descriptor or a name is: its identity (the same file however it is named),
// whether it is a pipe that can be widened, whether it is the null device.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace ondrel6cli {

// Identifies a file however it is named: device and inode (volume and file index on
// Windows). Two open files or names with equal identities are the same file.
struct FileIdentity {
    bool known = false;
    uint64_t device = 0, file = 0;
    bool streamLike = false;  // a character device or a socket: what is read is not what was written
    bool Same(const FileIdentity& o) const { return known && o.known && device == o.device && file == o.file; }
};
FileIdentity IdentityOf(int fd);
// The identity of `path`, which stat() described as `st`.
FileIdentity IdentityOfName(const std::string& path, const struct stat& st);

// Descriptors 0, 1 and 2 that are closed when the command starts are opened on the null
// device at once, so that no file the command opens (the input, the output, a temporary
// file) can take one of them; StandardDescriptorClosed tells which were. Called first in
// main.
void GuardStandardDescriptors();
bool StandardDescriptorClosed(int fd);

// Frames are megabytes: a pipe that holds a megabyte instead of 64 KiB means fewer
// switches between this process and the one at the pipe's other end (a hint: the pipe
// works the same if it cannot be had).
void WidenPipe(int fd);

}  // namespace ondrel6cli
