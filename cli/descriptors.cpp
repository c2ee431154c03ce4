/*
 * Finds out what a descriptor or name refers to, and prepares descriptors for use. Both identity
 * functions fill the same record, so an open file can be compared with a path. The guard notes
 * which standard descriptors were closed, and the query reads that note, so it answers false until
 * the guard has run.
 */
#include "descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform_compat.h"

namespace ondrel6cli {

FileIdentity IdentityOf(int fd) {
    FileIdentity id;
    struct stat st;
    // On failure known stays false, and Same then matches nothing, not even this record itself.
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

void WidenPipe(int fd) {
#ifdef F_SETPIPE_SZ
    struct stat st;
    // Asks for 1,048,576 bytes; the result is ignored, so a refusal leaves the pipe as it was.
    if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#else
    (void)fd;
#endif
}

namespace {
bool g_closedAtStart[3] = {false, false, false};
}  // namespace

void GuardStandardDescriptors() {
#ifndef _WIN32
    for (int fd = 0; fd < 3; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        g_closedAtStart[fd] = true;
        // The lowest free descriptor: this one, as those below it are open by now.
        const int null = open("/dev/null", O_RDWR);
        // When null equals fd it stays open on purpose, to keep the number occupied.
        if (null >= 0 && null != fd) close(null);
    }
#endif
}

bool StandardDescriptorClosed(int fd) { return fd >= 0 && fd < 3 && g_closedAtStart[fd]; }

}  // namespace ondrel6cli
