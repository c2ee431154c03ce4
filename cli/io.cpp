/*
 * Reads Y4M video from a file or pipe and writes output bytes to a file, a device or a descriptor
 * already open. On the input side ReadHeader comes first, because reading, skipping and counting
 * frames all take the payload size from the format it stores. An output name is resolved to a
 * target, which decides whether bytes go straight out or into a temporary file beside the final
 * name. Commit flushes the buffer and moves the temporary into place; destruction without it
 * discards both. The temporary's path is shared with the signal handler, which removes the file on
 * an interruption.
 */
#include "io.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#endif

#include <algorithm>
#include <cstring>

#include "platform_compat.h"

namespace ondrel6cli {

namespace {

// Frames are megabytes: a pipe that holds a megabyte instead of 64 KiB means fewer
// switches between this process and the one at the pipe's other end (a hint: the pipe
// works the same if it cannot be had).
void WidenPipe(int fd) {
#ifdef F_SETPIPE_SZ
    struct stat st;
    // Only a FIFO has a capacity to set, so files and devices are left alone. The result is
    // ignored because a refusal costs speed and nothing else.
    if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#else
    (void)fd;
#endif
}

}  // namespace

namespace {

// These sizes are also thresholds: a request at least this large bypasses the buffer and moves
// directly between the descriptor and the caller's memory.
constexpr size_t kReadBuffer = 1 << 20;
constexpr size_t kWriteBuffer = 1 << 20;
#ifdef _WIN32
constexpr const char* kPathSeparators = "/\\";
#else
constexpr const char* kPathSeparators = "/";
#endif

std::string Errno() { return std::strerror(errno); }

// Compares only as many bytes as the shorter string has, so input cut off early still counts as a
// match: "FRA" and the empty string both match "FRAME", while "FRX" does not.
bool StartsWithPrefixOf(const std::string& s, const std::string& magic) {
    size_t n = std::min(s.size(), magic.size());
    return s.compare(0, n, magic, 0, n) == 0;
}

// The temporary output of the running command, for the signal handler: the path is
// written only while gTempSet is false, and read only while it is true.
char gTempPath[4096];
std::atomic<bool> gTempSet{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read from a signal handler");

// Runs in signal context, so it sticks to calls that are allowed there. Restoring the default
// action and raising the signal again lets the process end by that signal, which the parent can
// then see in the exit status.
void OnInterrupt(int sig) {
    if (gTempSet.load()) unlink(gTempPath);
    signal(sig, SIG_DFL);
    raise(sig);
}

void RememberTemporary(const std::string& path) {
    // The flag goes down before the path is touched and up again after the copy, so the handler
    // cannot act on a half-written path. A path that does not fit with its terminating zero leaves
    // the flag down.
    gTempSet.store(false);
    if (path.size() >= sizeof gTempPath) return;
    std::memcpy(gTempPath, path.c_str(), path.size() + 1);
    gTempSet.store(true);
}

void ForgetTemporary() { gTempSet.store(false); }

// Holds back the interrupting signals while a temporary file is created and recorded, so
// that no interruption leaves one behind unrecorded.
class HoldSignals {
public:
    // Blocks the signals for the calling thread only and saves the mask that was in force. A
    // signal left pending meanwhile is delivered once the destructor restores that mask.
    HoldSignals() {
#ifndef _WIN32
        sigset_t set;
        sigemptyset(&set);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
        pthread_sigmask(SIG_BLOCK, &set, &before_);
#endif
    }
    ~HoldSignals() {
#ifndef _WIN32
        // Puts the saved mask back instead of unblocking the three signals, so one that the caller
        // had already blocked stays blocked.
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
#endif
    }

private:
#ifndef _WIN32
    sigset_t before_;
#endif
};

}  // namespace

void InstallSignalHandling() {
#ifdef SIGPIPE
    signal(SIGPIPE, SIG_IGN);  // a closed output pipe is reported as an error, not a silent death
#endif
#ifdef SIGXFSZ
    signal(SIGXFSZ, SIG_IGN);  // so is a file size limit (the write fails with EFBIG)
#endif
    struct sigaction sa = {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored by whoever started the command (nohup, a background job of a
        // script) stays ignored.
        struct sigaction before = {};
        if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(sig, &sa, nullptr);
    }
}

// Returns a default FileIdentity when the descriptor is negative or cannot be examined. Device and
// inode number together identify a file however it was named; streamLike marks character devices
// and sockets.
FileIdentity IdentityOf(int fd) {
    FileIdentity id;
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return id;
    id.streamLike = S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode);
#ifdef _WIN32
    id.known = IdentityOfFd(fd, &id.device, &id.file);
#else
    id.known = true;
    id.device = static_cast<uint64_t>(st.st_dev);
    id.file = static_cast<uint64_t>(st.st_ino);
#endif
    return id;
}

// ---------------------------------------------------------------------------------------
// Reader

Y4mReader::Y4mReader(const std::string& path, const std::atomic<bool>* stop) : stop_(stop) {
    // Descriptor 0 is borrowed: ownFd_ is set only for a file opened here, so the destructor
    // leaves standard input open.
    if (path == "-") {
        fd_ = 0;
        name_ = "standard input";
    } else {
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw InputError("cannot open " + path + ": " + Errno());
        ownFd_ = true;
        name_ = path;
    }
    struct stat st;
    if (fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) throw InputError("cannot read " + path + ": it is a directory");
    // Only regular files count as seekable. This selects lseek over reading when skipping, allows
    // frames to be counted ahead, and turns off the polling for a stop request.
    seekable_ = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    if (!seekable_) WidenPipe(fd_);
    buf_.resize(kReadBuffer);
}

Y4mReader::~Y4mReader() {
    if (ownFd_) close(fd_);
}

// Fills dst from the buffer first, then from the descriptor, until n bytes are there or the input
// ends. A result below n therefore means end of input or a stop request, and not merely a short
// read; errors are thrown.
size_t Y4mReader::ReadSome(uint8_t* dst, size_t n) {
    size_t done = 0;
    while (done < n) {
        if (bufPos_ < bufLen_) {
            size_t k = std::min(n - done, bufLen_ - bufPos_);
            std::memcpy(dst + done, buf_.data() + bufPos_, k);
            bufPos_ += k;
            done += k;
            continue;
        }
        if (eof_) break;
        if (!seekable_ && stop_) {
            // Wait for data in short slices so that a stop request is seen.
            struct pollfd p = {fd_, POLLIN, 0};
            // The wait lasts at most 100 ms before the stop flag is looked at again. A stop sets
            // eof_, so callers see it as the end of the input. A hang-up makes poll return too,
            // and the read below then reports the end.
            int r = poll(&p, 1, 100);
            if (stop_->load()) {
                eof_ = true;
                break;
            }
            if (r == 0 || (r < 0 && errno == EINTR)) continue;
        }
        // Large remainders go straight to the destination.
        uint8_t* target = (n - done >= buf_.size()) ? dst + done : buf_.data();
        // The buffer is empty at this point, so reading past it keeps the byte order. With the 1
        // MiB buffer and 3 MiB still wanted, the read asks for 3 MiB straight into dst; with 10
        // bytes wanted it refills the whole buffer instead.
        size_t want = (target == buf_.data()) ? buf_.size() : n - done;
        ssize_t r = read(fd_, target, want);
        if (r < 0) {
            if (errno == EINTR) continue;
            throw InputError("cannot read " + name_ + ": " + Errno(), next_);
        }
        if (r == 0) {
            eof_ = true;
            break;
        }
        if (target == buf_.data()) {
            bufPos_ = 0;
            bufLen_ = static_cast<size_t>(r);
        } else {
            done += static_cast<size_t>(r);
        }
    }
    return done;
}

// Returns false both at the end of input and when the limit is hit. Callers tell these apart by
// sawAnything and by whether line has reached maxBytes. The newline needs a place within the
// limit: with maxBytes 4, "abc" and a newline pass, while "abcd" fails before a fifth byte is
// read.
bool Y4mReader::ReadLine(std::string& line, size_t maxBytes, bool& sawAnything) {
    line.clear();
    sawAnything = false;
    uint8_t c;
    while (line.size() < maxBytes) {
        if (ReadSome(&c, 1) == 0) return false;
        sawAnything = true;
        if (c == '\n') return true;
        line.push_back(static_cast<char>(c));
    }
    return false;
}

const StreamFormat& Y4mReader::ReadHeader() {
    std::string line;
    bool any = false;
    if (!ReadLine(line, kMaxHeaderBytes, any)) {
        if (!any) throw InputError("the input is empty: it ends before the Y4M stream header");
        // Text that cannot be the start of a Y4M header goes to the parser for a more specific
        // error. Should the parser accept it, the checks below still throw, so no incomplete
        // header gets through.
        if (!StartsWithPrefixOf(line, "YUV4MPEG2 ")) ParseStreamHeader(line);  // names what was found
        if (line.size() >= kMaxHeaderBytes)
            throw InputError("malformed Y4M header: no end of line within " + std::to_string(kMaxHeaderBytes) +
                             " bytes");
        throw InputError("the input ends inside the Y4M stream header");
    }
    // The frame methods compute payload sizes from format_, so it has to be set before any of them
    // runs.
    format_ = ParseStreamHeader(line);
    return format_;
}

bool Y4mReader::ReadFrameHeader() {
    std::string line;
    bool any = false;
    if (!ReadLine(line, kMaxFrameHeaderBytes, any)) {
        // Ending exactly between two frames is the normal end of the stream and gives false. Once
        // a single byte of a frame header has been read, an end is an error.
        if (!any) return false;
        if (line.size() >= kMaxFrameHeaderBytes)
            throw InputError("frame " + std::to_string(next_) + ": FRAME header longer than " +
                                 std::to_string(kMaxFrameHeaderBytes) + " bytes",
                             next_);
        if (StartsWithPrefixOf(line, "FRAME"))
            throw InputError("frame " + std::to_string(next_) + " is truncated: the input ends inside its FRAME header",
                             next_);
        CheckFrameHeader(line, next_);
        throw InputError("frame " + std::to_string(next_) + " is truncated: the input ends inside its FRAME header",
                         next_);
    }
    CheckFrameHeader(line, next_);
    return true;
}

// The payload must have room for format_.FrameBytes() bytes. next_ advances only after the whole
// payload has arrived, so the errors thrown on the way carry the index of the frame being read.
bool Y4mReader::ReadFrame(uint8_t* payload) {
    if (!ReadFrameHeader()) return false;
    size_t want = format_.FrameBytes();
    size_t got = ReadSome(payload, want);
    if (got < want)
        throw InputError("frame " + std::to_string(next_) + " is truncated: the input ends after " +
                             std::to_string(got) + " of its " + std::to_string(want) + " bytes",
                         next_);
    ++next_;
    return true;
}

bool Y4mReader::SkipBytes(uint64_t n) {
    // The descriptor already stands after the buffered bytes, so these are subtracted before
    // seeking. With 100 bytes buffered and 250 to skip, the buffer is dropped and the file moves
    // on by 150.
    uint64_t inBuf = bufLen_ - bufPos_;
    if (n <= inBuf) {
        bufPos_ += static_cast<size_t>(n);
        return true;
    }
    n -= inBuf;
    bufPos_ = bufLen_ = 0;
    if (seekable_) {
        off_t pos = lseek(fd_, 0, SEEK_CUR);
        struct stat st;
        if (pos < 0 || fstat(fd_, &st) != 0) throw InputError("cannot read " + name_ + ": " + Errno(), next_);
        // lseek accepts a position beyond the end of a file, so a truncated payload would go
        // unnoticed without this comparison. Landing exactly on the end is allowed: the last frame
        // is complete.
        if (static_cast<uint64_t>(pos) + n > static_cast<uint64_t>(st.st_size)) {
            lseek(fd_, 0, SEEK_END);
            eof_ = true;
            return false;
        }
        if (lseek(fd_, static_cast<off_t>(n), SEEK_CUR) < 0)
            throw InputError("cannot read " + name_ + ": " + Errno(), next_);
        return true;
    }
    // A pipe cannot seek, so the bytes are read and thrown away in pieces of at most 1 MiB.
    std::vector<uint8_t> scratch(std::min<uint64_t>(n, kReadBuffer));
    while (n > 0) {
        size_t k = static_cast<size_t>(std::min<uint64_t>(n, scratch.size()));
        if (ReadSome(scratch.data(), k) < k) return false;
        n -= k;
    }
    return true;
}

// Returns how many frames were skipped, which is less than count if the stream ends between
// frames. A payload cut short throws instead. next_ advances as it does in ReadFrame, so later
// errors keep the right frame index.
int Y4mReader::SkipFrames(int count) {
    int done = 0;
    while (done < count) {
        if (!ReadFrameHeader()) break;
        if (!SkipBytes(format_.FrameBytes()))
            throw InputError("frame " + std::to_string(next_) + " is truncated", next_);
        ++next_;
        ++done;
    }
    return done;
}

// Looks ahead without disturbing the reader: pread leaves the file position alone and the buffer
// is not touched. Returns -1 where the input cannot be counted, and stops at limit, at a malformed
// header or at an incomplete frame, without reporting an error.
int Y4mReader::CountRemainingFrames(int limit) {
    if (!seekable_) return -1;
    off_t pos = lseek(fd_, 0, SEEK_CUR);
    struct stat st;
    if (pos < 0 || fstat(fd_, &st) != 0) return -1;
    // The next unread byte lies before the descriptor's position by what is still buffered: at
    // position 1000 with 300 bytes unread, counting starts at 700.
    uint64_t offset = static_cast<uint64_t>(pos) - (bufLen_ - bufPos_);
    uint64_t size = static_cast<uint64_t>(st.st_size);
    int count = 0;
    char head[kMaxFrameHeaderBytes + 1];
    while (count < limit && offset < size) {
        ssize_t r = pread(fd_, head, sizeof head, static_cast<off_t>(offset));
        if (r <= 0) break;
        void* nl = std::memchr(head, '\n', static_cast<size_t>(r));
        if (!nl || std::strncmp(head, "FRAME", 5) != 0) break;
        // Steps over the header, its newline and the payload. A bare "FRAME" line takes 5 + 1
        // bytes, so the next header is expected 6 + FrameBytes() further on.
        offset += static_cast<uint64_t>(static_cast<char*>(nl) - head) + 1 + format_.FrameBytes();
        if (offset > size) break;
        ++count;
    }
    return count;
}

// ---------------------------------------------------------------------------------------
// Output

namespace {

// Gives "a" for "a/b", "." for a bare "b" and "/" for "/b", so the result can be used as a folder
// in each case.
std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of(kPathSeparators);
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A path ending in a separator gives an empty name, which Open rejects as naming a folder.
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
        // Nine digits at most keep std::stoi within the range of int: 999999999 fits, while a
        // tenth digit might not.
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
        // readlink cuts a long target silently and adds no terminating zero. A completely filled
        // buffer may therefore hold a cut target, so the buffer doubles, 256 to 512 and so on,
        // until there is room to spare.
        if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

// Opens the listening socket at `path` as a stream client.
int ConnectSocket(const std::string& path) {
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // The path must fit together with its terminating zero. Failures here are reported through
    // errno and -1, as open does, so the caller handles both the same way.
    if (path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // close may change errno, and the caller builds its message from the connect failure.
        const int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    // The socket is used for output only, so its receiving side is closed.
    shutdown(fd, SHUT_RD);
    return fd;
}
#endif

// Counterpart of IdentityOf for a path that is not open. It fills in the same fields, so the two
// results can be compared.
FileIdentity IdentityOfName(const std::string& path, const struct stat& st) {
    FileIdentity id;
    id.streamLike = S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode);
#ifdef _WIN32
    id.known = IdentityOfPath(path.c_str(), &id.device, &id.file);
#else
    (void)path;
    id.known = true;
    id.device = static_cast<uint64_t>(st.st_dev);
    id.file = static_cast<uint64_t>(st.st_ino);
#endif
    return id;
}

}  // namespace

std::string TemporaryName(const std::string& base, size_t nameMax) {
    const std::string suffix = ".partial-XXXXXX";
    // The leading dot and the 15-byte suffix must fit within nameMax as well. With a limit of 255,
    // room is 239: a base of 250 bytes is cut to 239, or slightly less to stay on a UTF-8
    // character boundary, and the whole name takes at most 255.
    const size_t room = nameMax > suffix.size() + 1 ? nameMax - suffix.size() - 1 : 0;
    std::string b = base;
    if (b.size() > room) {
        size_t n = room;
        while (n > 0 && (static_cast<unsigned char>(b[n]) & 0xC0) == 0x80) --n;  // not inside a character
        b.resize(n);
    }
    return "." + b + suffix;
}

// Decides how an output is written without opening or creating it. Descriptor means one this
// process already has, Replace a regular file or a new name written through a temporary, and
// Direct something that has to be opened as it stands.
OutputTarget ResolveOutput(const std::string& name) {
    OutputTarget t;
    t.name = name;
    if (name == "-") {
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
        const int fd = OwnDescriptor(path);
        if (fd >= 0) {
            // Asking for the flags fails if the descriptor is not open, so a bad number is
            // reported here and not at the first write.
            if (fcntl(fd, F_GETFL) < 0) throw OutputError("cannot write " + name + ": " + Errno());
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
        // Up to 40 links are followed; another one is taken for a loop and reported with the
        // system's own error for that.
        if (hops == 40) {
            errno = ELOOP;
            throw OutputError("cannot write " + name + ": " + Errno());
        }
        const std::string target = ReadLink(path, name);
        // A relative target counts from the link's folder, not from the working directory:
        // "out/cur" leading to "v1.y4m" becomes "out/v1.y4m".
        path = target[0] == '/' ? target : FolderOf(path) + "/" + target;
    }
#endif
    t.path = path;
    struct stat st;
    // A link whose target does not exist also ends up here, with path already naming the target,
    // so the new file is created there and the link stays.
    if (stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) throw OutputError("cannot write " + name + ": " + Errno());
        t.kind = OutputTarget::Kind::Replace;  // a new name
        return t;
    }
    if (S_ISDIR(st.st_mode)) throw OutputError("cannot write " + name + ": it is a directory");
    t.exists = true;
    t.identity = IdentityOfName(path, st);
    // A regular file reached through another process's descriptor is excluded, because its /proc
    // name cannot be replaced by a rename. It becomes Direct and is written in place.
    if (S_ISREG(st.st_mode) && path.compare(0, 6, "/proc/") != 0) {
        t.kind = OutputTarget::Kind::Replace;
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
            // The descriptor stays the property of whoever opened it: ownFd_ is not set, so Commit
            // and Abandon do not close it.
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
            // Opening a socket by its path fails with ENXIO, and so may other kinds of file. The
            // stat check makes sure that a connection is tried only for a socket.
            if (fd_ < 0 && errno == ENXIO && stat(t.path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
                fd_ = ConnectSocket(t.path);
#endif
            if (fd_ < 0) throw OutputError("cannot write " + name_ + ": " + Errno());
            ownFd_ = true;
        }
        if (IsTerminal(fd_))
            throw OutputError(name_ == "standard output"
                                  ? "refusing to write video to a terminal: redirect standard output or use -o FILE"
                                  : "refusing to write video to a terminal (" + name_ + "): use -o FILE or a pipe",
                              false, true);
        WidenPipe(fd_);
        struct stat st;
        // The open above does not truncate, so old contents longer than the new output would
        // remain after its end. A Descriptor target is not emptied, since its owner may want the
        // output appended.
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
    if (base.size() > static_cast<size_t>(nameMax)) {
        errno = ENAMETOOLONG;
        throw OutputError("cannot write " + name_ + ": " + Errno());
    }
    // The temporary shares the final file's folder, so the rename in Commit stays within one
    // directory. For the root folder dir is dropped, giving "/name" and not "//name".
    const std::string templ = (dir == "/" ? "" : dir) + "/" + TemporaryName(base, static_cast<size_t>(nameMax));
    std::vector<char> tn(templ.begin(), templ.end());
    tn.push_back(0);
    // Must stand before mkostemp and last until the path is recorded. Its destructor also restores
    // the signals if creating the file throws.
    HoldSignals hold;
    fd_ = mkostemp(tn.data(), O_CLOEXEC);
    if (fd_ < 0) throw OutputError("cannot write " + name_ + ": " + Errno());
    ownFd_ = true;
    // mkostemp writes the chosen characters over the X's in tn, so the real name can be taken only
    // after the call.
    tempPath_ = tn.data();
    RememberTemporary(tempPath_);
}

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
        // A full buffer is written out only when another byte arrives. With 6 bytes free, a write
        // of 10 copies 6, flushes, and then buffers the other 4.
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
    // The length is cleared before writing, so a flush that throws does not leave the same bytes
    // to be sent again by a later one.
    bufLen_ = 0;
    WriteAll(buf_.data(), n);
}

void OutputStream::WriteAll(const uint8_t* data, size_t n) {
    size_t done = 0;
    while (done < n) {
        // write may take only part of the data, as pipes and sockets often do, so the loop goes on
        // from what was accepted.
        ssize_t r = write(fd_, data + done, n - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            // This error can be seen only while SIGPIPE is ignored, as InstallSignalHandling
            // arranges; otherwise the signal would end the process first.
            if (errno == EPIPE) throw OutputError("the output was closed early", true);
#ifdef ECONNRESET
            if (errno == ECONNRESET) throw OutputError("the output was closed early", true);
#endif
            throw OutputError("cannot write " + name_ + ": " + Errno());
        }
        done += static_cast<size_t>(r);
    }
}

namespace {
// Whether st is the null device, where bytes go nowhere whatever their order.
bool IsNullDevice(const struct stat& st) {
#ifndef _WIN32
    struct stat null;
    return S_ISCHR(st.st_mode) && stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) && st.st_rdev == null.st_rdev;
#else
    (void)st;
    return false;
#endif
}
}  // namespace

// Answers before the output is opened whether bytes may be written at chosen positions out of
// order. A temporary file allows it and the null device does not care; other targets must receive
// their bytes in sequence.
bool TakesPlacedWrites(const OutputTarget& t) {
    if (t.kind == OutputTarget::Kind::Replace) return true;
    struct stat st;
    if (t.kind == OutputTarget::Kind::Descriptor) return fstat(t.fd, &st) == 0 && IsNullDevice(st);
    return stat(t.path.c_str(), &st) == 0 && IsNullDevice(st);
}

// The same question for an open stream, answered with the descriptor to use or -1. Nothing is
// flushed here, so bytes still buffered by Write have not reached that descriptor.
int OutputStream::PlacedDescriptor() const {
    if (fd_ < 0) return -1;
    if (!tempPath_.empty()) return fd_;
    struct stat st;
    return fstat(fd_, &st) == 0 && IsNullDevice(st) ? fd_ : -1;
}

void OutputStream::Commit() {
    Flush();
    // Without a temporary there is nothing to rename. An owned descriptor is closed here and not
    // left to the destructor, because a failure reported by close can still be thrown.
    if (tempPath_.empty()) {
        if (ownFd_) {
            const int r = close(fd_);
            ownFd_ = false;
            fd_ = -1;
            if (r != 0) throw OutputError("cannot write " + name_ + ": " + Errno());
        }
        return;
    }
    unsigned mode = keepMode_;
    if (!replacing_) {
        // umask can be read only by setting it, hence the second call to put it back. With a mask
        // of 022 the new file gets 0666 & ~022 = 0644.
        const mode_t mask = umask(0);  // a new name: the permissions any new file gets here
        umask(mask);
        mode = 0666 & ~mask;
    }
#ifndef _WIN32
    // The file replaced keeps its owner and group where that is allowed (running as root,
    // or a group of the user); otherwise the new file is the user's own.
    if (replacing_ && (static_cast<uid_t>(keepOwner_) != geteuid() || static_cast<gid_t>(keepGroup_) != getegid())) {
        // Tries owner and group together, then the group alone, where -1 leaves the owner
        // unchanged. If both fail, the output is still kept under the user's own identity.
        if (fchown(fd_, static_cast<uid_t>(keepOwner_), static_cast<gid_t>(keepGroup_)) != 0 &&
            fchown(fd_, static_cast<uid_t>(-1), static_cast<gid_t>(keepGroup_)) != 0) {
        }
    }
#endif
    // mkostemp creates the file for its owner alone, so the intended permissions are set before
    // the final name refers to it.
    fchmod(fd_, mode);
    int r = close(fd_);
    ownFd_ = false;
    fd_ = -1;
    // Some file systems report a failed write only at close, so the result is checked before the
    // rename and an existing file survives such a failure. tempPath_ is still set, so Abandon
    // removes the temporary.
    if (r != 0) throw OutputError("cannot write " + name_ + ": " + Errno());
    if (ReplaceFile(tempPath_.c_str(), finalPath_.c_str()) != 0)
        throw OutputError("cannot write " + name_ + ": renaming the finished file failed: " + Errno());
    // Forgotten only after the rename: an interruption before it still removes the temporary, and
    // one just after it finds that name already gone.
    ForgetTemporary();
    tempPath_.clear();
}

// Drops the output without flushing, so buffered bytes are lost for devices and descriptors too.
// After a successful Commit of an owned output, ownFd_ is false and tempPath_ empty, so the
// destructor's call changes nothing.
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
