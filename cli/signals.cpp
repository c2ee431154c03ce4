#include "signals.h"

#include <signal.h>
#include <unistd.h>
#ifndef _WIN32
#include <pthread.h>
#endif

#include <atomic>
#include <cstring>

#include "platform_compat.h"

namespace ondrel6cli {

namespace {

// The temporary output of the running command, for the signal handler: the path is
// written only while gTempSet is false, and read only while it is true.
char gTempPath[4096];
std::atomic<bool> gTempSet{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read from a signal handler");

void OnInterrupt(int sig) {
    if (gTempSet.load()) unlink(gTempPath);
    signal(sig, SIG_DFL);
    raise(sig);
}

#ifndef _WIN32
sigset_t Interrupts() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    return set;
}
#endif

}  // namespace

void RememberTemporary(const std::string& path) {
    gTempSet.store(false);
    if (path.size() >= sizeof gTempPath) return;
    std::memcpy(gTempPath, path.c_str(), path.size() + 1);
    gTempSet.store(true);
}

void ForgetTemporary() { gTempSet.store(false); }

HoldSignals::HoldSignals() {
#ifndef _WIN32
    const sigset_t set = Interrupts();
    pthread_sigmask(SIG_BLOCK, &set, &before_);
#endif
}

HoldSignals::~HoldSignals() {
#ifndef _WIN32
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
#endif
}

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

}  // namespace ondrel6cli
