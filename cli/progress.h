// Progress on standard error while a clip is processed: frames done (of how many, when
// known), frames per second and the time left. Rewrites one line, a few times a second.
#pragma once

#include <chrono>

namespace ondrel6cli {

class Progress {
public:
    Progress(bool enabled, int total);
    void Update(int done);
    void Finish();  // clears the line

private:
    bool enabled_;
    int total_;
    int shown_ = 0;
    std::chrono::steady_clock::time_point start_, last_;
};

}  // namespace ondrel6cli
