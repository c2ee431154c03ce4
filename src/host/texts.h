// The filter's user-visible texts, as the Shift_JIS (code page 932) bytes the host and
// the ANSI Windows functions expect.
#pragma once

namespace texts {

extern const char kFilterName[];
extern const char kInformation[];
extern const char* const kTrackLabels[4];
extern const char* const kCheckLabels[4];
// printf formats with one %d: the rounded height, the rounded width.
extern const char kHeightMessage[];
extern const char kWidthMessage[];
extern const char kMessageCaption[];
extern const char kFontFace[];
extern const char kButtonClass[];
extern const char kButtonText[];

}  // namespace texts
