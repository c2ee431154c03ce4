// The filter table the host reads through GetFilterTable.
#include "host/entry_points.h"
#include "abi/host_records.h"
#include "host/texts.h"

namespace {

// These arrays run parallel to the four track labels: index i holds one track's default, minimum
// and maximum. Index 1, for example, starts at 25 within 0 to 50.
const int32_t kTrackDefaults[4] = {10, 25, 0, 1};
const int32_t kTrackMinimums[4] = {0, 0, 0, 0};
const int32_t kTrackMaximums[4] = {20, 50, 50, 2};
const int32_t kCheckDefaults[4] = {1, 1, 1, 0};

FilterTable MakeTable() {
    // Value-initialised, so a field not assigned below does not reach the host with an
    // indeterminate value.
    FilterTable t{};
    t.flags = 0x00080000;
    t.name = texts::kFilterName;
    t.trackCount = 4;
    t.trackLabels = texts::kTrackLabels;
    t.trackDefaults = kTrackDefaults;
    t.trackMinimums = kTrackMinimums;
    t.trackMaximums = kTrackMaximums;
    t.checkCount = 4;
    t.checkLabels = texts::kCheckLabels;
    t.checkDefaults = kCheckDefaults;
    t.processFrame = &ProcessFrame;
    t.initFilter = &InitFilter;
    t.exitFilter = &ExitFilter;
    t.updateSettings = &UpdateSettings;
    t.filterWindowProc = &FilterWindowProc;
    t.information = texts::kInformation;
    t.saveStart = &SaveStart;
    return t;
}

// Static storage keeps the pointer GetFilterTable hands out valid while the module stays loaded.
FilterTable g_table = MakeTable();

}  // namespace

extern "C" FilterTable* ONDREL_STDCALL GetFilterTable() { return &g_table; }
