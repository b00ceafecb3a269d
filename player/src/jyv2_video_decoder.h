// Brings a frame buffer to any frame of a "jyv2" video stream with as little
// decoding as possible: on from the frame it holds when it can, else from the
// keyframe at or before the frame asked for.
#ifndef PLAYER_JYV2_VIDEO_DECODER_H_
#define PLAYER_JYV2_VIDEO_DECODER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "AVI20/Read/MediaStreamReader.h"
#include "Pelk/PelkH263.h"
#include "module/bitmap_32.h"
#include "ppapi/cpp/size.h"

// A picture of the player's (B, G, R, A, rows of 4 * width bytes) and the
// number of the frame it shows, -1 before the first decode. It starts opaque
// black, so a stream whose first chunk codes nothing shows black rather than
// whatever the memory held.
class VideoBuffer : public Bitmap32 {
 public:
  // Pixel rows per block row of the codec.
  static constexpr int32_t kRowsPerBand = 8;

  explicit VideoBuffer(const pp::Size& size);

  // Which bands (block rows of kRowsPerBand pixel rows) may have changed
  // since the player last copied the picture out: only those need copying
  // again. A frame that repeats the picture changes none; a new buffer and a
  // picture restored whole change all.
  void MarkChanged(int32_t band) { changedBands[band] = 1; }
  void MarkAllChanged() { changedBands.assign(changedBands.size(), 1); }
  bool Changed(int32_t band) const { return changedBands[band] != 0; }
  bool AnyChanged() const;
  void ClearChanged() { changedBands.assign(changedBands.size(), 0); }
  int32_t bands() const { return static_cast<int32_t>(changedBands.size()); }

  int32_t _FrameIndex = -1;

 private:
  std::vector<uint8_t> changedBands;
};

// Going back (or far ahead) restarts at a keyframe, and keyframes may be many
// frames apart. So while it decodes, the decoder keeps copies of the picture
// (within kSnapshotBytes in all): one whenever the frames decoded since the
// last restart point (a keyframe or a kept copy) hold `spacing` bytes of coded
// data, so that reaching any frame decodes about that much at most. Decoding
// time follows the coded bytes, so a recording of little change keeps few
// copies and a busy one many. A fetch starts from the nearest copy at or
// before its target when that saves decoding. A copy holds exactly the
// picture the decode from its keyframe gives, so the pictures fetched are the
// same either way.
class JYV2VideoDecoder {
 public:
  static constexpr size_t kSnapshotBytes = size_t{64} << 20;
  static constexpr size_t kDefaultSnapshotSpacing = size_t{4} << 20;

  // Sets the decompressor up for the stream's frame size as stored; the
  // reader must outlive the decoder.
  explicit JYV2VideoDecoder(AVI20::Read::MediaStreamReader& reader,
                            size_t spacing = kDefaultSnapshotSpacing);
  JYV2VideoDecoder(const JYV2VideoDecoder&) = delete;
  JYV2VideoDecoder& operator=(const JYV2VideoDecoder&) = delete;

  // Brings `buffer` to frame `target` (0 <= target < the stream's frame
  // count). A chunk that cannot be read ends the fetch at the frame before
  // it: false, with that chunk's frame in `unread` (when given); a chunk
  // that does not decode still counts as decoded (the picture then carries
  // the codec's marker). Chunks are read into one buffer kept from fetch to
  // fetch.
  bool Fetch(int target, VideoBuffer& buffer, int* unread = nullptr);
  // The first frame Fetch decodes to go from `current` to `target`;
  // target + 1 (none) when they are equal.
  int DecodeStartFrame(int target, int current);

  // The stored frame size, negative sides taken as 0.
  pp::Size frame_size() const { return pp::Size(width, height); }

 private:
  struct Snapshot {
    int frame;
    size_t bytes;
    std::unique_ptr<uint8_t[]> pixels;
  };

  // The kept picture of `bytes` bytes with the highest frame number in
  // [from, target].
  const Snapshot* NearestSnapshot(int from, int target, size_t bytes) const;
  void KeepSnapshot(const VideoBuffer& buffer);

  AVI20::Read::MediaStreamReader& reader;
  jyv::PelkH263 decompressor;
  int32_t width = 0;
  int32_t height = 0;
  std::unique_ptr<uint8_t[]> chunk;
  size_t chunkCapacity = 0;
  std::vector<Snapshot> snapshots;
  const size_t snapshotSpacing;
  // Coded bytes decoded since the buffer's picture was last a restart point.
  size_t bytesSinceRestart = 0;
};

#endif  // PLAYER_JYV2_VIDEO_DECODER_H_
