// The few system calls of the command that differ on Windows (MinGW): everything else uses
// the POSIX names that the C runtime offers there as well.
#pragma once

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <signal.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>

// Files are always opened in binary mode: no line-end translation, no end at ^Z.
#ifndef O_CLOEXEC
#define O_CLOEXEC O_BINARY
#endif
#ifndef SIGHUP
#define SIGHUP 1
#endif

#include <sys/types.h>
static_assert(sizeof(off_t) == 8, "file offsets of 64 bits (_FILE_OFFSET_BITS=64): clips beyond 2 GB");

namespace ondrel6cli::compat {

// Standard input and output in binary mode, once per program.
inline const bool kBinaryStdio = (_setmode(0, _O_BINARY), _setmode(1, _O_BINARY), true);

struct pollfd {
    int fd;
    short events;
    short revents;
};
constexpr short POLLIN = 1;

// Waits up to timeoutMs for data on a pipe; other kinds of input are always ready.
inline int poll(pollfd* p, unsigned n, int timeoutMs) {
    if (n != 1) return 1;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(p->fd));
    if (GetFileType(h) != FILE_TYPE_PIPE) return 1;
    const DWORD start = GetTickCount();
    for (;;) {
        DWORD avail = 0;
        if (!PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr) || avail > 0) return 1;  // data or end
        if (static_cast<int>(GetTickCount() - start) >= timeoutMs) return 0;
        Sleep(5);
    }
}

struct sigaction {
    void (*sa_handler)(int);
    int sa_mask;
    int sa_flags;
};
inline int sigemptyset(int* mask) {
    *mask = 0;
    return 0;
}
inline int sigaction(int sig, const struct sigaction* sa, struct sigaction*) {
    if (sig != SIGINT && sig != SIGTERM) return 0;  // no hang-up signal here
    return ::signal(sig, sa->sa_handler) == SIG_ERR ? -1 : 0;
}

inline int mkostemp(char* templ, int flags) {
    const size_t n = std::strlen(templ);
    if (n < 6) {
        errno = EINVAL;
        return -1;
    }
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (size_t i = n - 6; i < n; ++i) templ[i] = kChars[rd() % 36];
        const int fd = ::_open(templ, _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | flags, _S_IREAD | _S_IWRITE);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

inline long long pread(int fd, void* buf, size_t n, long long offset) {
    const long long here = _lseeki64(fd, 0, SEEK_CUR);
    if (here < 0 || _lseeki64(fd, offset, SEEK_SET) < 0) return -1;
    const int r = ::_read(fd, buf, static_cast<unsigned>(n));
    _lseeki64(fd, here, SEEK_SET);
    return r;
}

inline int fchmod(int, int) { return 0; }  // the new file keeps the default permissions

// Moves the finished file over the requested name, replacing an existing file.
inline int ReplaceFile(const char* from, const char* to) {
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    errno = EACCES;
    return -1;
}

}  // namespace ondrel6cli::compat

namespace ondrel6cli {
using namespace compat;
}
#else
#include <poll.h>

namespace ondrel6cli::compat {
inline int ReplaceFile(const char* from, const char* to) { return std::rename(from, to); }
}  // namespace ondrel6cli::compat

namespace ondrel6cli {
using compat::ReplaceFile;
}
#endif
