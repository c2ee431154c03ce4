// Where the host kit gets the filter table from. The portable build links the plug-in
// and calls GetFilterTable directly; a Windows build may load ondrel6a.auf instead.
#pragma once

#include "abi/host_records.h"

namespace hostkit {

// The table GetFilterTable returns, or null when the plug-in cannot be reached.
FilterTable* LoadPluginTable();

}  // namespace hostkit
