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
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
#ifndef SIGHUP
#define SIGHUP 1
#endif
#ifndef S_ISSOCK
#define S_ISSOCK(m) 0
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
// Sets the handler of `sig` (when `sa` is given) and reports the one before (when `old` is).
inline int sigaction(int sig, const struct sigaction* sa, struct sigaction* old) {
    if (sig != SIGINT && sig != SIGTERM) {  // no hang-up signal here
        if (old) *old = {SIG_DFL, 0, 0};
        return 0;
    }
    void (*before)(int) = ::signal(sig, sa ? sa->sa_handler : SIG_DFL);
    if (before == SIG_ERR) return -1;
    if (!sa) ::signal(sig, before);  // only asked what it was
    if (old) *old = {before, 0, 0};
    return 0;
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

// The volume and file index of an open file: equal for two names of the same file.
inline bool IdentityOfHandle(HANDLE h, uint64_t* volume, uint64_t* file) {
    BY_HANDLE_FILE_INFORMATION info;
    if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return false;
    *volume = info.dwVolumeSerialNumber;
    *file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}
inline bool IdentityOfFd(int fd, uint64_t* volume, uint64_t* file) {
    return IdentityOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), volume, file);
}
inline bool IdentityOfPath(const char* path, uint64_t* volume, uint64_t* file) {
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const bool ok = IdentityOfHandle(h, volume, file);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return ok;
}

// A console: isatty() also says yes for NUL and the other character devices here.
inline bool IsTerminal(int fd) {
    DWORD mode;
    return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &mode) != 0;
}

// The longest file name in a folder (NTFS and FAT: 255).
inline long NameMax(const char*) { return 255; }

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
#include <unistd.h>

namespace ondrel6cli::compat {
inline int ReplaceFile(const char* from, const char* to) { return std::rename(from, to); }

inline bool IsTerminal(int fd) { return isatty(fd) != 0; }

// The longest file name in `folder`; 255 where the file system does not say.
inline long NameMax(const char* folder) {
    const long n = pathconf(folder, _PC_NAME_MAX);
    return n > 0 ? n : 255;
}
}  // namespace ondrel6cli::compat

namespace ondrel6cli {
using compat::IsTerminal;
using compat::NameMax;
using compat::ReplaceFile;
}
#endif
