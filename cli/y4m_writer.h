// Writes a Y4M stream: the stream header, then each frame as a FRAME line and its payload.
// Every place that writes frames goes through this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "output_target.h"
#include "y4m.h"

namespace ondrel6cli {

// One frame as it is written: the FRAME line right before the payload in one block, so
// that the frame goes out in one write. The payload is 16-byte aligned.
class FrameRecord {
public:
    explicit FrameRecord(size_t payloadBytes);  // zero-filled; throws std::bad_alloc
    ~FrameRecord();
    FrameRecord(FrameRecord&& o) noexcept;
    FrameRecord(const FrameRecord&) = delete;
    FrameRecord& operator=(const FrameRecord&) = delete;
    FrameRecord& operator=(FrameRecord&&) = delete;

    uint8_t* Payload() { return block_ + kPayloadOffset; }
    const uint8_t* Payload() const { return block_ + kPayloadOffset; }
    size_t PayloadBytes() const { return payloadBytes_; }
    // The FRAME line and the payload.
    const uint8_t* Bytes() const { return block_ + kPayloadOffset - kFrameLineBytes; }
    size_t Size() const { return kFrameLineBytes + payloadBytes_; }

    static constexpr size_t kFrameLineBytes = 6;  // "FRAME\n"

private:
    static constexpr size_t kPayloadOffset = 64;
    uint8_t* block_;
    size_t payloadBytes_;
};

class Y4mWriter {
public:
    explicit Y4mWriter(OutputStream& out) : out_(out) {}
    // The stream header line as read (its tags unchanged), flushed.
    void WriteHeader(const StreamFormat& f);
    // A frame, flushed: the next program in a pipe gets each frame as soon as it is done.
    void WriteFrame(const uint8_t* payload, size_t bytes);
    void WriteFrame(const FrameRecord& frame);

private:
    OutputStream& out_;
};

}  // namespace ondrel6cli
