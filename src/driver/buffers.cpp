// The working buffers, the per-thread scratch sets and the frame ring.
#include <cstddef>

#include "driver/module_state.h"
#include "platform/aligned_memory.h"

ModuleState Module;

namespace {

template <class T>
void Replace(T*& slot, size_t bytes, bool& ok) {
    platform::FreeAligned(slot);
    slot = static_cast<T*>(platform::AllocateZeroed(bytes));
    if (slot == nullptr) ok = false;
}

template <class T>
void Free(T*& slot) {
    platform::FreeAligned(slot);
    slot = nullptr;
}

}  // namespace

void EmptyRing() {
    for (int32_t& key : Module.FrameRing) key = kEmptyKey;
}

bool Allocate(int32_t stride, int32_t rows) {
    bool ok = true;
    const size_t S = static_cast<size_t>(stride);
    const size_t N = S * static_cast<size_t>(rows);
    const size_t Nc = (S / 2) * static_cast<size_t>(rows);

    for (ThreadScratch& s : Module.scratch) {
        Replace(s.RowScratch, (S + 4) * 32, ok);
        Replace(s.BandScratch, (3 * S + 12) * 4, ok);
        Replace(s.CorrectionScratch, 512, ok);
        Replace(s.MpegScratch, 400, ok);
    }

    WorkBuffers& b = Module.buffers;
    // Block 1: the two luma rings with 16 bytes of slack after each, then LumaPlane.
    Replace(b.lumaBlock, (N + 4) * 28, ok);
    if (b.lumaBlock != nullptr) {
        char* base = reinterpret_cast<char*>(b.lumaBlock);
        b.LumaRingA = reinterpret_cast<float*>(base);
        b.LumaRingB = reinterpret_cast<float*>(base + 12 * N + 16);
        b.LumaPlane = reinterpret_cast<float*>(base + 24 * N + 32);
    } else {
        b.LumaRingA = b.LumaRingB = b.LumaPlane = nullptr;
    }
    Replace(b.chroma1Block, 24 * Nc + 96, ok);
    if (b.chroma1Block != nullptr) {
        char* base = reinterpret_cast<char*>(b.chroma1Block);
        b.ChromaRing1A = reinterpret_cast<float*>(base);
        b.ChromaRing1B = reinterpret_cast<float*>(base + 12 * Nc + 16);
    } else {
        b.ChromaRing1A = b.ChromaRing1B = nullptr;
    }
    Replace(b.ChromaOut1, 2 * Nc, ok);
    Replace(b.chroma2Block, 24 * Nc + 96, ok);
    if (b.chroma2Block != nullptr) {
        char* base = reinterpret_cast<char*>(b.chroma2Block);
        b.ChromaRing2A = reinterpret_cast<float*>(base);
        b.ChromaRing2B = reinterpret_cast<float*>(base + 12 * Nc + 16);
    } else {
        b.ChromaRing2A = b.ChromaRing2B = nullptr;
    }
    Replace(b.ChromaOut2, 2 * Nc, ok);

    Module.allocated = SizeClass{stride, rows};
    EmptyRing();
    return ok;
}

void Release() {
    for (ThreadScratch& s : Module.scratch) {
        Free(s.RowScratch);
        Free(s.BandScratch);
        Free(s.CorrectionScratch);
        Free(s.MpegScratch);
    }
    WorkBuffers& b = Module.buffers;
    Free(b.lumaBlock);
    b.LumaRingA = b.LumaRingB = b.LumaPlane = nullptr;
    Free(b.chroma1Block);
    b.ChromaRing1A = b.ChromaRing1B = nullptr;
    Free(b.ChromaOut1);
    Free(b.chroma2Block);
    b.ChromaRing2A = b.ChromaRing2B = nullptr;
    Free(b.ChromaOut2);
    Module.allocated = SizeClass{0, 0};
}
