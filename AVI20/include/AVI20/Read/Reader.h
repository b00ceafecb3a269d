#pragma once
#include <memory>

#include "AVI20/Read/MediaStreamInfo.h"
#include "AVI20/Read/MediaStreamReader.h"
#include "AVI20/Read/Stream.h"

namespace AVI20 {
namespace Read {

class ReaderImpl;

// Opens an AVI file for playback: reads the header list of its first RIFF
// and hands out per-stream readers, made on first request and owned here.
//
// A recording the writer never finalised (its first RIFF still unsized, or a
// super index still the zeroed placeholder) is read as it stands: the
// constructor walks the 'movi' lists of every RIFF segment for the streams'
// chunks, as the finaliser does, leaving out a torn last chunk, and never
// writes. A file still being written opens with the chunks it holds so far.
//
// Throws a plain std::exception in three cases only: from the constructor
// when the main header declares more than 50 streams, or when an unfinished
// file holds not one whole chunk (or what its layout never holds); and from
// the first request for a stream's reader when that stream's index is
// missing or unusable.
//
// The stream, and the file under it, must outlive the reader; all stream
// readers share its read position and are used from one thread at a time.
class Reader {
 public:
  Reader();
  explicit Reader(Stream& stream);
  virtual ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  int NumStreams() const;
  // The zero record outside 0..NumStreams()-1.
  MediaStreamInfo StreamInfo(int i) const;
  // The invalid reader outside 0..NumStreams()-1.
  MediaStreamReader StreamReader(int i);
  MediaStreamReader FirstVideoStreamReader();
  MediaStreamReader FirstAudioStreamReader();
  // The longest duration among the stream readers made so far; 0 for none.
  double Duration() const;

 private:
  std::unique_ptr<ReaderImpl> _Impl;
};

}  // namespace Read
}  // namespace AVI20
