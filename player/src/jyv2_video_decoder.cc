#include "jyv2_video_decoder.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "bitmap_fill.h"

VideoBuffer::VideoBuffer(const pp::Size& size)
    : Bitmap32(size), changedBands((height() + kRowsPerBand - 1) / kRowsPerBand, 1) {
  FillOpaqueBlack(*this);
}

bool VideoBuffer::AnyChanged() const {
  return std::find(changedBands.begin(), changedBands.end(), 1) != changedBands.end();
}

JYV2VideoDecoder::JYV2VideoDecoder(AVI20::Read::MediaStreamReader& video_reader, size_t spacing)
    : reader(video_reader), decompressor(0, 0, false), snapshotSpacing(spacing) {
  const AVI20::BITMAPINFOHEADER& bitmap = reader.StreamInfo()._BitmapInfo;
  width = std::max(bitmap.biWidth, 0);
  height = std::max(bitmap.biHeight, 0);
  // The codec refuses sizes it cannot decode (and then decodes nothing); the
  // stride only has to stay an int on the way there.
  const int stride = static_cast<int>(
      std::clamp<int64_t>(int64_t{bitmap.biWidth} * 4, int64_t{INT_MIN}, int64_t{INT_MAX}));
  decompressor.init(bitmap.biWidth, bitmap.biHeight, stride, jyv::PIXEL_FORMAT_BGRA);
}

int JYV2VideoDecoder::DecodeStartFrame(int target, int current) {
  if (target == current) return target + 1;
  if (target == current + 1) return target;
  const int keyframe =
      static_cast<int>(reader.KeyframeAtOrBefore(static_cast<unsigned int>(target)));
  if (target < current) return keyframe;
  return current > keyframe ? current : keyframe;
}

bool JYV2VideoDecoder::Fetch(int target, VideoBuffer& buffer, int* unread) {
  int first = DecodeStartFrame(target, buffer._FrameIndex);
  if (target < first) return true;
  const size_t capacity = static_cast<size_t>(buffer.stride()) * buffer.height();
  if (const Snapshot* nearest = NearestSnapshot(first, target, capacity)) {
    std::memcpy(buffer.pixels(), nearest->pixels.get(), capacity);
    buffer._FrameIndex = nearest->frame;
    buffer.MarkAllChanged();
    first = nearest->frame + 1;
    bytesSinceRestart = 0;
  }
  const auto unreadable = [unread](int frame) {
    if (unread) *unread = frame;
    return false;
  };
  for (int i = first; i <= target; ++i) {
    const unsigned int index = static_cast<unsigned int>(i);
    if (index >= reader.NumFrames()) return true;
    const unsigned int size = reader.FrameSize(index);
    if (size > chunkCapacity) {
      // A damaged index may claim a chunk larger than memory allows: the
      // fetch then stops as for a chunk that cannot be read.
      chunk.reset(new (std::nothrow) uint8_t[size]);
      chunkCapacity = chunk ? size : 0;
      if (!chunk) return unreadable(i);
    }
    if (!reader.ReadFrameData(index, chunk.get())) return unreadable(i);
    // Without picture memory (a size the bitmap refused) there is nothing
    // to decode into; the frame still counts as reached.
    if (buffer.pixels() && size > 1) {
      decompressor.decompressFrame(chunk.get(), size, buffer.pixels(), capacity);
      for (int32_t band = 0; band < buffer.bands(); ++band) {
        if (decompressor.blockRowChanged(band)) buffer.MarkChanged(band);
      }
    }
    buffer._FrameIndex = i;
    if (reader.IsKeyframe(index)) {
      bytesSinceRestart = 0;
    } else if ((bytesSinceRestart += size) >= snapshotSpacing && buffer.pixels()) {
      KeepSnapshot(buffer);
      bytesSinceRestart = 0;
    }
  }
  return true;
}

const JYV2VideoDecoder::Snapshot* JYV2VideoDecoder::NearestSnapshot(int from, int target,
                                                                    size_t bytes) const {
  const Snapshot* nearest = nullptr;
  for (const Snapshot& snapshot : snapshots) {
    if (snapshot.frame >= from && snapshot.frame <= target && snapshot.bytes == bytes &&
        (!nearest || snapshot.frame > nearest->frame))
      nearest = &snapshot;
  }
  return nearest;
}

void JYV2VideoDecoder::KeepSnapshot(const VideoBuffer& buffer) {
  const int frame = buffer._FrameIndex;
  for (const Snapshot& snapshot : snapshots) {
    if (snapshot.frame == frame) return;
  }
  const size_t bytes = static_cast<size_t>(buffer.stride()) * buffer.height();
  if (bytes == 0 || bytes > kSnapshotBytes) return;
  // Within the budget the copies farthest from this frame make room. The
  // memory of one of the same size is taken over: fresh memory would cost a
  // page fault every few kilobytes, more than the copy itself.
  std::unique_ptr<uint8_t[]> pixels;
  while ((snapshots.size() + 1) * bytes > kSnapshotBytes) {
    auto farthest = std::max_element(snapshots.begin(), snapshots.end(),
                                     [frame](const Snapshot& a, const Snapshot& b) {
                                       return std::abs(a.frame - frame) < std::abs(b.frame - frame);
                                     });
    if (!pixels && farthest->bytes == bytes) pixels = std::move(farthest->pixels);
    snapshots.erase(farthest);
  }
  if (!pixels) pixels.reset(new (std::nothrow) uint8_t[bytes]);
  if (!pixels) return;
  std::memcpy(pixels.get(), buffer.pixels(), bytes);
  snapshots.push_back(Snapshot{frame, bytes, std::move(pixels)});
}
