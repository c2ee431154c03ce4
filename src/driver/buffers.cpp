// The working buffers, the per-thread scratch sets and the frame ring.
#include <cstddef>

#include "driver/filter_state.h"
#include "platform/aligned_memory.h"

namespace {

// Frees the old block before asking for the new one, so the two never coexist and the old contents
// are lost even when the allocation fails. ok is only ever cleared, so one flag can collect the
// result of many calls.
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

// Resets the keys only; the ring planes keep their old samples.
void EmptyRing(FilterState& state) {
    for (int32_t& key : state.FrameRing) key = kEmptyKey;
}

bool Allocate(FilterState& state, int32_t stride, int32_t rows) {
    bool ok = true;
    const PlaneGeometry g = PlaneGeometryFor(stride, rows);

    // A failure does not end the function: later slots are still replaced, so each ends up with a
    // new block or null, never a stale pointer.
    for (ThreadScratch& s : state.scratch) {
        Replace(s.RowScratch, g.rowScratchFloats * sizeof(float), ok);
        Replace(s.BandScratch, g.bandScratchFloats * sizeof(float), ok);
        Replace(s.CorrectionScratch, PlaneGeometry::kCorrectionScratchBytes, ok);
        Replace(s.MpegScratch, PlaneGeometry::kMpegScratchBytes, ok);
    }

    WorkBuffers& b = state.buffers;
    // Block 1: the two luma rings with 16 bytes of slack after each, then LumaPlane.
    Replace(b.lumaBlock, g.lumaBlockFloats * sizeof(float), ok);
    // The three pointers are views into one block, with offsets counted in floats, not bytes. Only
    // lumaBlock is ever freed.
    if (b.lumaBlock != nullptr) {
        b.LumaRingA = b.lumaBlock;
        b.LumaRingB = b.lumaBlock + g.lumaRingBOffset;
        b.LumaPlane = b.lumaBlock + g.lumaPlaneOffset;
    } else {
        b.LumaRingA = b.LumaRingB = b.LumaPlane = nullptr;
    }
    // Blocks 2 and 4: the ring of low bands, then the ring of detail bands.
    auto chromaBlock = [&](float*& block, float*& low, float*& high) {
        Replace(block, g.chromaBlockFloats * sizeof(float), ok);
        low = block;
        high = block != nullptr ? block + g.chromaRingBOffset : nullptr;
    };
    chromaBlock(b.chroma1Block, b.ChromaRing1A, b.ChromaRing1B);
    Replace(b.ChromaOut1, g.chromaOutSamples * sizeof(int16_t), ok);
    chromaBlock(b.chroma2Block, b.ChromaRing2A, b.ChromaRing2B);
    Replace(b.ChromaOut2, g.chromaOutSamples * sizeof(int16_t), ok);

    // Recorded even when an allocation failed, so a matching size class does not prove that the
    // buffers exist; the return value tells.
    state.allocated = SizeClass{stride, rows};
    EmptyRing(state);
    return ok;
}

void ReleaseBuffers(FilterState& state) {
    for (ThreadScratch& s : state.scratch) {
        Free(s.RowScratch);
        Free(s.BandScratch);
        Free(s.CorrectionScratch);
        Free(s.MpegScratch);
    }
    WorkBuffers& b = state.buffers;
    Free(b.lumaBlock);
    // These pointed into the block just freed, so they are cleared, not freed.
    b.LumaRingA = b.LumaRingB = b.LumaPlane = nullptr;
    Free(b.chroma1Block);
    b.ChromaRing1A = b.ChromaRing1B = nullptr;
    Free(b.ChromaOut1);
    Free(b.chroma2Block);
    b.ChromaRing2A = b.ChromaRing2B = nullptr;
    Free(b.ChromaOut2);
    state.allocated = SizeClass{0, 0};
}
