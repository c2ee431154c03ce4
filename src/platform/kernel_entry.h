// How the kernels of a table entry are declared and defined, in every kernel area.
//
// Each entry has one type, `<Entry>Fn`, written once in its area's `<area>_kernels.h`;
// the table member is a pointer to it, and DECLARE_KERNEL_LEVELS(<Entry>) declares the
// kernels of every level from it: `<Entry>Scalar` (the plain twin), `<Entry>Sse3`,
// `<Entry>Avx2` and `<Entry>Avx512`. A level that has no kernel of its own for an entry
// leaves that name undefined, and the fill function keeps the lower level's kernel in
// the entry.
//
// Every kernel definition starts with KERNEL_ENTRY: the host calls its workers on a stack
// that is only 4-byte aligned on the 32-bit plug-in, so each entry realigns it there and
// spilled vectors stay aligned. (Elsewhere the macro is empty.)
#pragma once

#if defined(__i386__) && defined(_WIN32)
#define KERNEL_ENTRY __attribute__((force_align_arg_pointer))
#else
#define KERNEL_ENTRY
#endif

#define DECLARE_KERNEL_LEVELS(Entry) Entry##Fn Entry##Scalar, Entry##Sse3, Entry##Avx2, Entry##Avx512
