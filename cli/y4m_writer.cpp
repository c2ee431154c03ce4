/*
 * Sends the header and frames to an OutputStream, flushing after each one. FrameRecord keeps its
 * FRAME line and payload adjacent so one write covers both; a bare payload takes two.
 */
#include "y4m_writer.h"

#include <cstring>
#include <new>

#include "platform/aligned_memory.h"

namespace ondrel6cli {

namespace {
constexpr char kFrameLine[] = "FRAME\n";
// The literal's size includes its terminating zero: 7 - 1 = 6.
static_assert(sizeof kFrameLine - 1 == FrameRecord::kFrameLineBytes);
}  // namespace

FrameRecord::FrameRecord(size_t payloadBytes)
    : block_(static_cast<uint8_t*>(platform::AllocateZeroed(kPayloadOffset + payloadBytes))),
      payloadBytes_(payloadBytes) {
    if (block_ == nullptr) throw std::bad_alloc();
    // The line fills bytes 58 to 63, so the payload starts at 64, a multiple of 16.
    std::memcpy(block_ + kPayloadOffset - kFrameLineBytes, kFrameLine, kFrameLineBytes);
}

FrameRecord::~FrameRecord() { platform::FreeAligned(block_); }

FrameRecord::FrameRecord(FrameRecord&& o) noexcept : block_(o.block_), payloadBytes_(o.payloadBytes_) {
    // Otherwise both destructors would free the same block.
    o.block_ = nullptr;
}

void Y4mWriter::WriteHeader(const StreamFormat& f) {
    out_.Write(f.header.data(), f.header.size());
    out_.Flush();
}

void Y4mWriter::WriteFrame(const uint8_t* payload, size_t bytes) {
    out_.Write(kFrameLine, FrameRecord::kFrameLineBytes);
    out_.Write(payload, bytes);
    out_.Flush();
}

void Y4mWriter::WriteFrame(const FrameRecord& frame) {
    out_.Write(frame.Bytes(), frame.Size());
    out_.Flush();
}

}  // namespace ondrel6cli
