/*
 * Keeps one status line on stderr up to date by returning to its start with \r and overwriting it.
 * Update and Finish share shown_, the length of the last text, which tells how much old text has
 * to be blanked.
 */
#include "progress.h"

#include <cstdio>
#include <string>

namespace ondrel6cli {

namespace {
std::string Clock(double seconds) {
    // Rounds to the nearest second: 59.6 becomes 60 and prints as "1:00", 3725 as "1:02:05".
    long s = static_cast<long>(seconds + 0.5);
    char buf[32];
    if (s >= 3600) std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}
}  // namespace

Progress::Progress(bool enabled, int total) : enabled_(enabled), total_(total) {
    start_ = last_ = std::chrono::steady_clock::now();
}

void Progress::Update(int done) {
    if (!enabled_) return;
    auto now = std::chrono::steady_clock::now();
    // The final count passes the 250 ms limit, so the line can end at 100%.
    if (now - last_ < std::chrono::milliseconds(250) && done != total_) return;
    last_ = now;
    double elapsed = std::chrono::duration<double>(now - start_).count();
    double fps = elapsed > 0 ? done / elapsed : 0;
    char line[160];
    if (total_ > 0) {
        std::string eta = fps > 0 ? Clock((total_ - done) / fps) : "?";
        std::snprintf(line, sizeof line, "\rframe %d/%d (%d%%), %.1f fps, ETA %s", done, total_,
                      static_cast<int>(100.0 * done / total_), fps, eta.c_str());
    } else {
        std::snprintf(line, sizeof line, "\rframe %d, %.1f fps, %s elapsed", done, fps, Clock(elapsed).c_str());
    }
    std::string s = line;
    int len = static_cast<int>(s.size());
    // Spaces cover the tail of a longer previous line.
    if (len < shown_) s.append(shown_ - len, ' ');
    shown_ = len;
    std::fputs(s.c_str(), stderr);
    std::fflush(stderr);
}

void Progress::Finish() {
    if (!enabled_ || shown_ == 0) return;
    std::fprintf(stderr, "\r%*s\r", shown_, "");
    std::fflush(stderr);
    shown_ = 0;
}

}  // namespace ondrel6cli
