#pragma once
// Takes request frames off the byte stream from the PC: hunts for the sync byte, takes
// the length byte (7 .. 255; anything else is no frame), waits for the body and checks
// it. A request to a phase carries its destination shifted and a CRC that the PC may have
// computed before the shift (a fresh frame) or after it (a frame sent again): both count. Garbage, frames with a bad CRC and frames whose source is not the PC (such as an
// echo of our own replies) are skipped; the hunt then goes on from the byte after the
// rejected sync byte, so that a frame hidden behind noise is still found. A sync byte of
// noise whose length would swallow a request is seen through as soon as that request is
// complete behind it.
// Not thread-safe: the server thread owns it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kestrava::sim {

class SimFrameReader {
 public:
  using FrameSink = std::function<void(const uint8_t* frame, size_t length)>;

  // Takes `count` bytes; every complete, intact request frame among them goes to `sink`
  // before Feed returns.
  void Feed(const uint8_t* bytes, size_t count, const FrameSink& sink);
  // The line has been quiet for a while: a started frame will not be completed, so its
  // sync byte is given up and the bytes after it are searched again.
  void Expire(const FrameSink& sink);

  // True while bytes of a frame that is not complete are held.
  bool Pending() const { return !buffer_.empty(); }
  // Bytes skipped and frames rejected so far (for the server's summary).
  uint64_t skippedBytes() const { return skippedBytes_; }
  uint64_t rejectedFrames() const { return rejectedFrames_; }

 private:
  // The steps of the hunt, applied to the bytes held.
  enum class Step { Sync, Length, Body };
  void Scan(const FrameSink& sink);
  void DropFirst();
  // Offset of a complete, intact request behind the first byte, 0 when there is none.
  size_t CompleteFrameAfterStart() const;

  std::vector<uint8_t> buffer_;  // from a sync byte on; never more than one frame plus what came with it
  uint64_t skippedBytes_ = 0;
  uint64_t rejectedFrames_ = 0;
};

}  // namespace kestrava::sim
