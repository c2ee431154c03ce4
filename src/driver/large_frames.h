// Frames beyond 1920 x 1088, for hosts of our own. The plug-in never calls these and its
// file does not export them: a host that does not ask gets the black frame for a frame
// wider than 1920 or higher than 1088, as always. A host that asks gets frames up to
// 4096 x 4096 after rounding to multiples of 16, in the size classes of
// PlaneGeometryForFrame; frames within 1920 x 1088 keep their classes and their bits.
#pragma once

// On or off for every later ProcessFrame, whatever InitFilter and ExitFilter do.
void EnableLargeFrames(bool on);
bool LargeFramesEnabled();

// Whether the working buffers of the frame size ProcessFrame last saw were obtained
// (false before InitFilter and after ExitFilter). When they were not, ProcessFrame hands
// back black frames until the size changes.
bool WorkingBuffersReady();
