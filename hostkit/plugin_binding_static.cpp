/*
 * Binds the host kit to a plug-in linked into the same program.
 */
#include "plugin_binding.h"

namespace hostkit {

// The leading :: picks the plug-in's global function.
FilterTable* LoadPluginTable() { return ::GetFilterTable(); }

}  // namespace hostkit
