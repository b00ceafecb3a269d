#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "GifBitmap.h"
#include "MMCQ.h"

namespace GIFMaker {

class WriterImpl {
 public:
  WriterImpl(const char* path, int width, int height, int bytesPerPixel, double fps);
  ~WriterImpl();
  WriterImpl(const WriterImpl&) = delete;
  WriterImpl& operator=(const WriterImpl&) = delete;

  bool WriteFrame(unsigned char const* pixels, int stride);
  bool WasError() const { return _Error; }
  void Finalize();

  void SetUseDeltaFrames(bool use) { _UseDeltaFrames = use; }
  void SetUseDithering(bool use) { _UseDithering = use; }
  void SetUseDynamicPalette(bool use) { _UseDynamicPalette = use; }

 private:
  // Header, screen descriptor, looping block and opening comment.
  bool WriteInitialTags();
  // A frame that differs from the previous one inside `changed`.
  bool WriteFrame(const GifBitmap& frame, const Rect& changed);
  // Palette indices of one image placed at (left, top), with its colour table.
  bool WriteFrame(const GifBitmap& indices, int left, int top);
  // A 1 x 1 transparent image: the picture stays while the delay runs on.
  bool WriteBlankFrame();
  // The graphic control block of the next image.
  bool WriteImageExtensions(unsigned char transparentIndex);
  // The closing comment.
  bool WriteFileEndExtensions();
  // Keeps the frame's pixels to compare the next frame with.
  bool RememberFrame(const GifBitmap& frame, const Rect& changed);
  // Hundredths of a second for the next image.
  int NextDelay() const;

  bool _Finalized = false;
  int32_t _FramesWritten = 0;
  GifBitmap _Previous;
  GifBitmap _Indices;
  int32_t _Width;
  int32_t _Height;
  int32_t _BytesPerPixel;
  int32_t _LoopCount = 0;
  double _Fps;
  bool _UseDeltaFrames = true;
  bool _UseDithering = true;
  bool _UseDynamicPalette = true;
  bool _Error = false;
  GifFileType* _Gif = nullptr;
  std::unique_ptr<MMCQ> _Palette;
  // giflib masks the rows it is given in place, so rows go through this copy.
  std::vector<GifPixelType> _Line;
};

}  // namespace GIFMaker
