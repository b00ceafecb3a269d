#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "AVI20/Types.h"
#include "AVI20/WaveFormatEx.h"
#include "AVI20/Write/Stream.h"

namespace AVI20 {
namespace Write {

class WriterImpl;
class MediaStreamWriterImpl;

// The outcome of finalising a file.
enum class Status {
  Ok,
  NotStarted,    // Finalize on a writer that never started the file
  StreamFailed,  // the stream refused a write, a flush or a read
  IndexFull,     // more chunks than the preallocated indexes hold
  BadLayout,     // the file read back is not in the writer's capture layout
};

const char* StatusText(Status status);

// What a completed file indexes for one stream: its chunks (for video, the
// frames a reader lists) and their data bytes.
struct StreamContents {
  std::uint64_t _Chunks = 0;
  std::uint64_t _DataBytes = 0;
};

// A non-owning handle on one stream of a Writer, valid while the Writer
// lives. A default-made handle writes nothing.
class MediaStreamWriter {
 public:
  explicit MediaStreamWriter(MediaStreamWriterImpl* impl = nullptr) : _Impl(impl) {}

  // Appends one data chunk. For video `keyframe` chooses the chunk id; audio
  // chunks are always keyframes. Chunks of 2^31 bytes or more cannot be
  // indexed and are refused. Returns false when nothing could be written or
  // the stream has failed; once it has, nothing more is written. The stream
  // hands bytes on in blocks, so a failure shows when its block is handed on.
  bool WriteFrame(const void* data, unsigned int size, bool keyframe);
  // Hands every byte written so far, by any stream of the file, to the file
  // now, as for chunks that stand for time already gone by. False when
  // nothing could be handed over or the stream has failed.
  bool HandOver();

 private:
  MediaStreamWriterImpl* _Impl;
};

// Writes an OpenDML (AVI 2.0) file in capture layout: every header up front
// with the fields that depend on the whole recording zeroed, zero-filled
// index placeholders, each chunk padded to 512 bytes, and a new RIFF 'AVIX'
// segment before one would pass the segment limit. Finalize fills every size,
// header field and index in place.
//
// Order: add every stream, Start (or write a first frame), WriteFrame any
// number of times, Finalize. No locks inside: the caller serialises all calls
// on a writer and its stream handles. Destroying a writer that was not
// finalised leaves the file as it stands.
class Writer {
 public:
  static constexpr std::uint64_t kDefaultSegmentLimit = 950000000;

  explicit Writer(Stream& stream);
  virtual ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // A video stream: a BITMAPINFOHEADER of these values with biPlanes 1.
  MediaStreamWriter AddMediaStream(int width, int height, int bitCount, unsigned int compression,
                                   unsigned int sizeImage, int frameRate);
  MediaStreamWriter AddMediaStream(const BITMAPINFOHEADER& bih, int frameRate);
  // An audio stream; nBlockAlign must not be 0.
  MediaStreamWriter AddMediaStream(const WaveFormatEx& wfx);

  // Segment size at which a new 'AVIX' RIFF begins; set before writing.
  void SetSegmentLimit(std::uint64_t bytes);

  // Bounds how long written bytes wait in the stream's block before they
  // reach the file: from now on, after each chunk (and in HandOverIfDue),
  // when bytes are pending and `seconds` have passed on `clock` since they
  // last went to the file (a full block, a seek, a flush or this), the
  // pending bytes are handed on and the stream is flushed (to the operating
  // system, not to the disk). A null clock turns this off (the default).
  void SetHandOverInterval(double (*clock)(), double seconds);
  // The same check when no chunk comes. False when the stream has failed.
  bool HandOverIfDue();
  // Hands the pending bytes on (and flushes) now, whatever the interval;
  // the interval runs from here. False when the stream has failed.
  bool HandOver();

  void Start();
  // Completes the file; a second call does nothing and returns the first
  // call's status. After the stream failed (a full store), the file is
  // completed in place from the whole chunks that reached it, with nothing
  // appended (no 'idx1' in a single segment), and StreamFailed is returned
  // all the same.
  Status Finalize();

  // After Finalize: what the completed file indexes, stream by stream in
  // stream order, as a reader of it finds it (also after a failure, for the
  // chunks the file was completed from; nothing for any stream when the
  // store refused part of the head); empty when the file could not be read
  // back.
  std::vector<StreamContents> Contents() const;

  // No write to the stream has failed so far.
  bool IsGood() const;
  int NumMediaStreams() const;
  int NumRIFFs() const;

 private:
  std::unique_ptr<WriterImpl> _Impl;
};

}  // namespace Write
}  // namespace AVI20
