// Signals. Those that were ignored when the command started (nohup, a background job of a
// script) stay ignored; SIGPIPE and SIGXFSZ are ignored so that a closed pipe or a file
// size limit shows as a write error; SIGINT, SIGTERM and SIGHUP remove the temporary
// output file of the run, then end the process as the signal would have.
#pragma once

#include <string>

#ifndef _WIN32
#include <signal.h>
#endif

namespace ondrel6cli {

void InstallSignalHandling();

// The temporary output file that an interrupting signal removes (one at a time), and
// forgetting it once it is renamed into place or removed.
void RememberTemporary(const std::string& path);
void ForgetTemporary();

// Holds back the interrupting signals on this thread while it lives: a temporary file is
// created and recorded under it, so that no interruption leaves one behind unrecorded.
class HoldSignals {
public:
    HoldSignals();
    ~HoldSignals();
    HoldSignals(const HoldSignals&) = delete;
    HoldSignals& operator=(const HoldSignals&) = delete;

private:
#ifndef _WIN32
    sigset_t before_;
#endif
};

}  // namespace ondrel6cli
