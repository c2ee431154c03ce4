/*
 * Reads a Y4M input through one buffer shared by line reading, payload reading and skipping.
 * ReadHeader has to come first, since the payload size is taken from format_, which describes an
 * empty frame until then. After that, ReadFrame and SkipFrames each consume a FRAME line and its
 * payload and advance next_, the index that error messages name. The descriptor's offset runs
 * ahead of the logical position by the unread bytes in buf_, and code that seeks or asks for the
 * offset must allow for that.
 */
#include "y4m_reader.h"

#include "descriptors.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform_compat.h"

namespace ondrel6cli {

namespace {

constexpr size_t kReadBuffer = 1 << 20;

std::string Errno() { return std::strerror(errno); }

// Compares only the length both strings have, so "YUV4", cut short, counts as a match, and so does
// an empty string.
bool StartsWithPrefixOf(const std::string& s, const std::string& magic) {
    size_t n = std::min(s.size(), magic.size());
    return s.compare(0, n, magic, 0, n) == 0;
}

}  // namespace

Y4mReader::Y4mReader(const std::string& path, const std::atomic<bool>* stop) : stop_(stop) {
    if (path == "-") {
        if (StandardDescriptorClosed(0)) throw InputError("standard input is closed: there is no video to read (-)");
        fd_ = 0;
        name_ = "standard input";
    } else {
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw InputError("cannot open " + path + ": " + Errno());
        // Only a descriptor opened here is closed by the destructor; standard input is left open.
        ownFd_ = true;
        name_ = path;
    }
    struct stat st;
    // Opening a directory for reading succeeds on POSIX systems, so it is refused here by name and
    // not at the first read.
    if (fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) throw InputError("cannot read " + path + ": it is a directory");
    seekable_ = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    if (!seekable_) WidenPipe(fd_);
    buf_.resize(kReadBuffer);
}

Y4mReader::~Y4mReader() {
    if (ownFd_) close(fd_);
}

// Drains the buffer before touching the descriptor, which keeps the bytes in order. A short read,
// common on pipes, just goes round again; a result below n means end of input or a stop request.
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
            int r = poll(&p, 1, 100);
            // A stop counts as end of input: between frames ReadFrame returns false, inside one it
            // reports truncation.
            if (stop_->load()) {
                eof_ = true;
                break;
            }
            if (r == 0 || (r < 0 && errno == EINTR)) continue;
        }
        // Large remainders go straight to the destination.
        uint8_t* target = (n - done >= buf_.size()) ? dst + done : buf_.data();
        // With an empty buffer, a frame of 3110400 bytes is read directly until less than 1048576
        // bytes remain. The rest then comes through the buffer, which may also take in the start
        // of the next frame.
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

// Drops the newline. False means either end of input or maxBytes read without a newline; callers
// tell them apart by the line's length, and sawAnything shows whether even one byte came.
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
        // Tested before the length, so that a long binary file is reported as not being Y4M and
        // not as an overlong header.
        if (!StartsWithPrefixOf(line, "YUV4MPEG2 ")) ParseStreamHeader(line);  // names what was found
        if (line.size() >= kMaxHeaderBytes)
            throw InputError("malformed Y4M header: no end of line within " + std::to_string(kMaxHeaderBytes) +
                             " bytes");
        throw InputError("the input ends inside the Y4M stream header");
    }
    format_ = ParseStreamHeader(line);
    return format_;
}

bool Y4mReader::ReadFrameHeader() {
    std::string& line = line_;
    bool any = false;
    if (!ReadLine(line, kMaxFrameHeaderBytes, any)) {
        // Ending exactly between two frames is the one clean end; any byte read makes it an error.
        if (!any) return false;
        if (line.size() >= kMaxFrameHeaderBytes)
            throw InputError("frame " + std::to_string(next_) + ": FRAME header longer than " +
                                 std::to_string(kMaxFrameHeaderBytes) + " bytes",
                             next_);
        if (StartsWithPrefixOf(line, "FRAME"))
            throw InputError("frame " + std::to_string(next_) + " is truncated: the input ends inside its FRAME header",
                             next_);
        // The bytes read cannot begin a FRAME line, so this call throws and quotes them.
        CheckFrameHeader(line, next_);
        throw InputError("frame " + std::to_string(next_) + " is truncated: the input ends inside its FRAME header",
                         next_);
    }
    CheckFrameHeader(line, next_);
    return true;
}

// The payload must have room for FrameBytes(), for example 24 + 2 * 6 = 36 bytes for 6x4 8-bit
// 4:2:0. The index advances only after a full payload, so errors name the frame being read.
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
    uint64_t inBuf = bufLen_ - bufPos_;
    if (n <= inBuf) {
        bufPos_ += static_cast<size_t>(n);
        return true;
    }
    n -= inBuf;
    // The descriptor already stands after the buffered bytes, so they are subtracted first:
    // skipping 36 with 10 buffered seeks 26 further.
    bufPos_ = bufLen_ = 0;
    if (seekable_) {
        off_t pos = lseek(fd_, 0, SEEK_CUR);
        struct stat st;
        if (pos < 0 || fstat(fd_, &st) != 0) throw InputError("cannot read " + name_ + ": " + Errno(), next_);
        // Seeking past the end of a file succeeds, so truncation has to be found by comparing with
        // the size. Landing exactly on the end is a complete skip.
        if (static_cast<uint64_t>(pos) + n > static_cast<uint64_t>(st.st_size)) {
            lseek(fd_, 0, SEEK_END);
            eof_ = true;
            return false;
        }
        if (lseek(fd_, static_cast<off_t>(n), SEEK_CUR) < 0)
            throw InputError("cannot read " + name_ + ": " + Errno(), next_);
        return true;
    }
    std::vector<uint8_t> scratch(std::min<uint64_t>(n, kReadBuffer));
    while (n > 0) {
        size_t k = static_cast<size_t>(std::min<uint64_t>(n, scratch.size()));
        if (ReadSome(scratch.data(), k) < k) return false;
        n -= k;
    }
    return true;
}

// FRAME lines vary in length, so each is still read and checked; only payloads are skipped.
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

int Y4mReader::CountRemainingFrames(int limit) {
    if (!seekable_) return -1;
    off_t pos = lseek(fd_, 0, SEEK_CUR);
    struct stat st;
    if (pos < 0 || fstat(fd_, &st) != 0) return -1;
    // The logical position: with 1000 bytes read and 600 of them still unread in the buffer,
    // counting starts at 400.
    uint64_t offset = static_cast<uint64_t>(pos) - (bufLen_ - bufPos_);
    uint64_t size = static_cast<uint64_t>(st.st_size);
    int count = 0;
    char head[kMaxFrameHeaderBytes + 1];
    while (count < limit && offset < size) {
        // Reading at an explicit offset leaves the descriptor's position and the buffer as they
        // were.
        ssize_t r = pread(fd_, head, sizeof head, static_cast<off_t>(offset));
        if (r <= 0) break;
        void* nl = std::memchr(head, '\n', static_cast<size_t>(r));
        if (!nl || std::strncmp(head, "FRAME", 5) != 0) break;
        offset += static_cast<uint64_t>(static_cast<char*>(nl) - head) + 1 + format_.FrameBytes();
        // A last frame whose payload is cut short is not counted.
        if (offset > size) break;
        ++count;
    }
    return count;
}

}  // namespace ondrel6cli
