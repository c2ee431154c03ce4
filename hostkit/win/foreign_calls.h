// Calls into the plug-in file the way a host built by another compiler makes them: the
// stack at each call is aligned to 4 bytes only (the offset from 16-byte alignment cycles
// through 4, 8, 12 and 0), for the entry points and for every worker callback. Every such
// call also checks the calling convention: a __cdecl callee leaves the stack pointer where
// it was; a callee that pops its own arguments is counted.
#pragma once

#include "abi/host_records.h"

namespace hostkit::win {

// A copy of the plug-in's table whose entry points go through the calls above. On each
// entry the record gets two host slots of the real host: `instance` is the plug-in's module
// handle, and `services` a copy of the host kit's services whose RunOnWorkerThreads wraps
// every worker.
FilterTable* ForeignCallTable(const FilterTable* pluginTable, void* module);

// Calls (entry points and workers) after which the stack pointer had moved.
int StackPointerMismatches();
// Calls made through the foreign-call path so far.
long ForeignCalls();

}  // namespace hostkit::win
