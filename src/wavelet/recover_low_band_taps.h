// The taps of the low-band recovery for the kernels of every level: the time-reversed
// half-sample interpolator on A (kA) and the time-reversed companion filter on C (kC),
// positions k-1 .. k+2. Internal linkage, as everything the files of several levels
// include.
#pragma once

namespace {

constexpr float kA[4] = {-0.0625f, 0.5625f, 0.5625f, -0.0625f};
constexpr float kC[4] = {-0.233253181f, 0.483253181f, -0.266746819f, 0.0167468246f};

}  // namespace
