#pragma once

#include <memory>

namespace GIFMaker {

class WriterImpl;

// Writes a looping animated GIF89a file frame by frame. Every frame is a full
// picture of width x height pixels whose first three bytes are blue, green and
// red. The writer stores only the rectangle that changed since the previous
// frame, with the unchanged pixels inside it transparent, gives each frame its
// own 256-entry colour table from a median cut of its changed colours, and
// gives each frame a delay in hundredths of a second that follows the frame
// rate exactly over time. An unchanged frame becomes a 1 x 1 transparent one.
//
// `path` is an ordinary file-system path, opened (created or truncated) by
// giflib itself; callers that name files in the module's persistent storage
// map that name to the host path before constructing the writer.
//
// Errors: the writer keeps one error state (WasError). It is set when the
// geometry or the rate is unusable (nothing is opened then), when the file
// cannot be created, when memory runs short, when a frame cannot be written
// and when the closing blocks or the close fail. Output is buffered, so a
// full disk may only show at the close: check WasError after Finalize. Once
// in error, or once finalized, WriteFrame writes nothing and returns false.
class Writer {
 public:
  // width and height 1..65535, bytesPerPixel 3 or more, fps a positive finite
  // number. Writes the opening blocks.
  Writer(const char* path, int width, int height, int bytesPerPixel, double fps);
  // Finalizes when that has not happened yet.
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // One frame of height rows, `stride` bytes apart; the writer copies what it
  // keeps. Returns false when nothing (or not all of the frame) was written.
  bool WriteFrame(unsigned char const* pixels, int stride);
  bool WasError() const;
  // Writes the closing comment and the trailer and closes the file, once.
  void Finalize();

  // Each applies to the frames written after the call. Delta frames (on):
  // store only the changed rectangle. Dithering (on): Floyd-Steinberg error
  // diffusion. Dynamic palette (on): a new colour table for every frame
  // rather than the first frame's for all.
  void SetUseDeltaFrames(bool use);
  void SetUseDithering(bool use);
  void SetUseDynamicPalette(bool use);

 private:
  std::unique_ptr<WriterImpl> _Impl;
};

}  // namespace GIFMaker
