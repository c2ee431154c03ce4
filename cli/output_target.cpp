/*
 * Finds out what an output name leads to and writes the video there, replacing a regular file only
 * once the new one is complete. ResolveOutput sorts the name into a descriptor already open,
 * something to write in place, or a file to replace, and Open acts on that. For a file to replace,
 * the data passes through a buffer into a temporary file in the same folder, which Commit finishes
 * and renames. Callers must end with Commit: without it the destructor drops what is still
 * buffered and removes the temporary file.
 */
#include "output_target.h"

#include "descriptors.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#endif

#include <algorithm>
#include <cstring>

#include "platform_compat.h"
#include "signals.h"

namespace ondrel6cli {

namespace {

constexpr size_t kWriteBuffer = 1 << 20;
#ifdef _WIN32
constexpr const char* kPathSeparators = "/\\";
#else
constexpr const char* kPathSeparators = "/";
#endif

std::string Errno() { return std::strerror(errno); }

// "a/b.y4m" gives "a", "b.y4m" gives "." and "/b.y4m" gives "/", where cutting at the slash would
// leave nothing.
std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of(kPathSeparators);
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A path that ends in a separator gives an empty name, which Open refuses.
std::string BaseOf(const std::string& path) {
    size_t slash = path.find_last_of(kPathSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

#ifndef _WIN32
// The descriptor of this process that `path` names (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N and the like), or -1.
int OwnDescriptor(const std::string& path) {
    const char* streams[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
    for (int fd = 0; fd < 3; ++fd)
        if (path == streams[fd]) return fd;
    const std::string folders[] = {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/",
                                   "/proc/" + std::to_string(getpid()) + "/fd/"};
    for (const std::string& folder : folders) {
        if (path.compare(0, folder.size(), folder) != 0) continue;
        const std::string n = path.substr(folder.size());
        // Nine digits at most keep std::stoi within an int. An empty or longer rest, such as
        // "1/x", names no descriptor.
        if (n.empty() || n.size() > 9 || n.find_first_not_of("0123456789") != std::string::npos) return -1;
        return std::stoi(n);
    }
    return -1;
}

std::string ReadLink(const std::string& path, const std::string& name) {
    std::vector<char> buf(256);
    for (;;) {
        ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0) throw OutputError("cannot write " + name + ": " + Errno());
        // readlink cuts a long target without an error and adds no terminator. Only a result
        // shorter than the buffer is known to be whole; otherwise the buffer is doubled and the
        // link read again.
        if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

// Opens the listening socket at `path` as a stream client.
int ConnectSocket(const std::string& path) {
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // An equal length is refused too, because the copy below includes the terminating zero.
    if (path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // close may change errno, and the caller builds its message from the error of connect.
        const int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    shutdown(fd, SHUT_RD);
    return fd;
}
#endif

}  // namespace

// Compares with the exact text that ResolveOutput puts in place of "-", so the two must stay the
// same.
std::string TerminalRefusal(const std::string& name) {
    return name == "standard output"
               ? "refusing to write video to a terminal: redirect standard output or use -o FILE"
               : "refusing to write video to a terminal (" + name + "): use -o FILE or a pipe";
}

std::string TemporaryName(const std::string& base, size_t nameMax) {
    const std::string suffix = ".partial-XXXXXX";
    // The leading dot and the 15 characters of the suffix count as well: with a nameMax of 255,
    // room is 239. The test keeps a very small nameMax from wrapping around to a huge size.
    const size_t room = nameMax > suffix.size() + 1 ? nameMax - suffix.size() - 1 : 0;
    std::string b = base;
    if (b.size() > room) {
        // b[n] is the first byte to be cut off. While it is a UTF-8 continuation byte the cut
        // moves back, so the whole character goes.
        size_t n = room;
        while (n > 0 && (static_cast<unsigned char>(b[n]) & 0xC0) == 0x80) --n;  // not inside a character
        b.resize(n);
    }
    return "." + b + suffix;
}

// Creates and opens nothing itself. t.name keeps the name for messages, while path changes as
// links are followed.
OutputTarget ResolveOutput(const std::string& name) {
    OutputTarget t;
    t.name = name;
    if (name == "-") {
        if (StandardDescriptorClosed(1)) throw OutputError("standard output is closed: there is nowhere to write the video (-o -)");
        t.kind = OutputTarget::Kind::Descriptor;
        t.name = "standard output";
        t.fd = 1;
        t.exists = true;
        t.identity = IdentityOf(1);
        return t;
    }
    std::string path = name;
#ifndef _WIN32
    // Follow symbolic links to what they lead to: a link is never replaced itself.
    for (int hops = 0;; ++hops) {
        // Asked again after each link, so a link that leads to /dev/stdout is written through the
        // descriptor as well.
        const int fd = OwnDescriptor(path);
        if (fd >= 0) {
            if (fcntl(fd, F_GETFL) < 0) throw OutputError("cannot write " + name + ": " + Errno());
            if (StandardDescriptorClosed(fd))
                throw OutputError("cannot write " + name + ": descriptor " + std::to_string(fd) + " was closed when the command started");
            t.kind = OutputTarget::Kind::Descriptor;
            t.fd = fd;
            t.exists = true;
            t.identity = IdentityOf(fd);
            return t;
        }
        struct stat ls;
        if (lstat(path.c_str(), &ls) != 0) {
            if (errno == ENOENT) break;  // a new name; a missing folder shows when the file is created
            throw OutputError("cannot write " + name + ": " + Errno());
        }
        if (!S_ISLNK(ls.st_mode)) break;
        // The descriptors of other processes: opened through the link, never replaced.
        if (path.compare(0, 6, "/proc/") == 0) break;
        // Forty links are followed; the next one ends the search with ELOOP, so links that form a
        // circle cannot keep the loop running.
        if (hops == 40) {
            errno = ELOOP;
            throw OutputError("cannot write " + name + ": " + Errno());
        }
        const std::string target = ReadLink(path, name);
        // A relative target counts from the folder of its link: /out/last pointing to a.y4m
        // becomes /out/a.y4m.
        path = target[0] == '/' ? target : FolderOf(path) + "/" + target;
    }
#endif
    t.path = path;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) throw OutputError("cannot write " + name + ": " + Errno());
        // After a link whose target is missing, path is that target, so the file is created there
        // and the link stays.
        t.kind = OutputTarget::Kind::Replace;  // a new name
        return t;
    }
    if (S_ISDIR(st.st_mode)) throw OutputError("cannot write " + name + ": it is a directory");
    t.exists = true;
    t.identity = IdentityOfName(path, st);
    // Under /proc/ even a regular file is not replaced, since no temporary file could be made and
    // renamed there. It becomes Direct, and Open empties it first.
    if (S_ISREG(st.st_mode) && path.compare(0, 6, "/proc/") != 0) {
        t.kind = OutputTarget::Kind::Replace;
        // Keeps the read, write and execute bits only, not setuid, setgid or sticky.
        t.mode = static_cast<unsigned>(st.st_mode) & 0777;
#ifndef _WIN32
        t.owner = st.st_uid;
        t.group = st.st_gid;
#endif
        return t;
    }
    t.kind = OutputTarget::Kind::Direct;  // a device, a named pipe, a socket
    return t;
}

OutputStream::OutputStream(const std::string& path) { Open(ResolveOutput(path)); }

OutputStream::OutputStream(const OutputTarget& target) { Open(target); }

void OutputStream::Open(const OutputTarget& t) {
    buf_.resize(kWriteBuffer);
    name_ = t.name;
    if (t.kind == OutputTarget::Kind::Descriptor || t.kind == OutputTarget::Kind::Direct) {
        if (t.kind == OutputTarget::Kind::Descriptor) {
            fd_ = t.fd;  // written where it stands, in its own mode (appending, say)
#ifndef _WIN32
            const int flags = fcntl(fd_, F_GETFL);
            if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY)
                throw OutputError("cannot write " + name_ + ": it is open for reading only");
#endif
        } else {
            fd_ = open(t.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
#ifndef _WIN32
            struct stat st;
            // Opening a socket by name fails with ENXIO on Linux, so a connection is tried
            // instead. If that fails too, its errno goes into the message below.
            if (fd_ < 0 && errno == ENXIO && stat(t.path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
                fd_ = ConnectSocket(t.path);
#endif
            if (fd_ < 0) throw OutputError("cannot write " + name_ + ": " + Errno());
            // Commit and Abandon close only what was opened here. A descriptor the process already
            // had stays open.
            ownFd_ = true;
        }
        if (IsTerminal(fd_)) throw OutputError(TerminalRefusal(name_), false, true);
        WidenPipe(fd_);
        struct stat st;
        // The open above does not truncate, so old content is cut off here; otherwise a shorter
        // video would keep the tail of the old file.
        if (t.kind == OutputTarget::Kind::Direct && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            ftruncate(fd_, 0) != 0)
            throw OutputError("cannot write " + name_ + ": " + Errno());
        return;
    }

    finalPath_ = t.path;
    replacing_ = t.exists;
    keepMode_ = t.mode;
    keepOwner_ = t.owner;
    keepGroup_ = t.group;
    const std::string dir = FolderOf(t.path);
    const std::string base = BaseOf(t.path);
    if (base.empty()) throw OutputError("cannot write " + name_ + ": the path names a folder");
    const long nameMax = NameMax(dir.c_str());
    // The final name is tested now because TemporaryName shortens its own: the whole video would
    // be written before the rename failed.
    if (base.size() > static_cast<size_t>(nameMax)) {
        errno = ENAMETOOLONG;
        throw OutputError("cannot write " + name_ + ": " + Errno());
    }
    // The temporary file lies in the folder of the final one, so the rename stays within one file
    // system and needs no copy.
    const std::string templ = (dir == "/" ? "" : dir) + "/" + TemporaryName(base, static_cast<size_t>(nameMax));
    // mkostemp writes the name it chose over the six X, so it needs a writable buffer that ends in
    // a zero.
    std::vector<char> tn(templ.begin(), templ.end());
    tn.push_back(0);
    // Lives until the end of the function, so it spans both the creation of the file and the call
    // that records its name.
    HoldSignals hold;
    fd_ = mkostemp(tn.data(), O_CLOEXEC);
    if (fd_ < 0) throw OutputError("cannot write " + name_ + ": " + Errno());
    ownFd_ = true;
    tempPath_ = tn.data();
    RememberTemporary(tempPath_);
}

// After a successful Commit of a file this does nothing, as no owned descriptor and no temporary
// name are left.
OutputStream::~OutputStream() {
    Abandon();
}

void OutputStream::Write(const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (n >= buf_.size()) {
        // A frame's payload goes out as it is, after what is buffered before it.
        Flush();
        WriteAll(p, n);
        return;
    }
    while (n > 0) {
        // A full buffer is emptied only when more data follows, so k is at least 1 and each round
        // moves forward.
        if (bufLen_ == buf_.size()) Flush();
        size_t k = std::min(n, buf_.size() - bufLen_);
        std::memcpy(buf_.data() + bufLen_, p, k);
        bufLen_ += k;
        p += k;
        n -= k;
    }
}

void OutputStream::Flush() {
    const size_t n = bufLen_;
    // Reset before writing, so that a write that throws does not leave the same bytes to be sent
    // again.
    bufLen_ = 0;
    WriteAll(buf_.data(), n);
}

void OutputStream::WriteAll(const uint8_t* data, size_t n) {
    size_t done = 0;
    while (done < n) {
        // write may take fewer bytes than asked, on a pipe for example; the loop goes on from
        // where it stopped.
        ssize_t r = write(fd_, data + done, n - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            if (errno == EPIPE) throw OutputError("the output was closed early", true);
#ifdef ECONNRESET
            if (errno == ECONNRESET) throw OutputError("the output was closed early", true);
#endif
            throw OutputError("cannot write " + name_ + ": " + Errno());
        }
        done += static_cast<size_t>(r);
    }
}

void OutputStream::Commit() {
    Flush();
    // No temporary file means the data went straight to its place, so only a descriptor opened
    // here is left to close.
    if (tempPath_.empty()) {
        if (ownFd_) {
            // close can be the first call to report a failed write, so its result counts. The
            // members are reset before the throw, so Abandon does not close the same number again.
            const int r = close(fd_);
            ownFd_ = false;
            fd_ = -1;
            if (r != 0) throw OutputError("cannot write " + name_ + ": " + Errno());
        }
        return;
    }
    unsigned mode = keepMode_;
    if (!replacing_) {
        // The mask can only be read by setting it, so it is put back at once. It belongs to the
        // whole process: a file made by another thread in between would get wider permissions. A
        // mask of 022 gives mode 0644.
        const mode_t mask = umask(0);  // a new name: the permissions any new file gets here
        umask(mask);
        mode = 0666 & ~mask;
    }
#ifndef _WIN32
    // The file replaced keeps its owner and group where that is allowed (running as root,
    // or a group of the user); otherwise the new file is the user's own.
    if (replacing_ && (static_cast<uid_t>(keepOwner_) != geteuid() || static_cast<gid_t>(keepGroup_) != getegid())) {
        // Tries owner and group together, then the group alone, where -1 leaves the owner as it
        // is. If both fail the run goes on.
        if (fchown(fd_, static_cast<uid_t>(keepOwner_), static_cast<gid_t>(keepGroup_)) != 0 &&
            fchown(fd_, static_cast<uid_t>(-1), static_cast<gid_t>(keepGroup_)) != 0) {
        }
    }
#endif
    // mkostemp creates the file for its owner alone (0600). The mode is set before the rename, so
    // the final name never appears with those narrower rights.
    fchmod(fd_, mode);
    int r = close(fd_);
    ownFd_ = false;
    fd_ = -1;
    if (r != 0) throw OutputError("cannot write " + name_ + ": " + Errno());
    // Comes only after the file is closed without an error. If it fails, tempPath_ is still set
    // and Abandon removes the temporary file.
    if (ReplaceFile(tempPath_.c_str(), finalPath_.c_str()) != 0)
        throw OutputError("cannot write " + name_ + ": renaming the finished file failed: " + Errno());
    ForgetTemporary();
    tempPath_.clear();
}

// Each branch clears its own condition, so a second call does nothing. Errors are ignored, since
// this also runs from the destructor.
void OutputStream::Abandon() {
    if (ownFd_) {
        close(fd_);
        ownFd_ = false;
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        ForgetTemporary();
        unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

}  // namespace ondrel6cli
