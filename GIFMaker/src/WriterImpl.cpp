#include "WriterImpl.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "FloydSteinberg.h"

namespace GIFMaker {

namespace {

constexpr int kMaxSide = 65535;
constexpr int kColorTableSize = 256;
constexpr unsigned char kContentTransparentIndex = kColorTableSize - 1;
constexpr unsigned char kBlankTransparentIndex = 1;
// Disposal method 1 (leave the picture in place) with transparency on.
constexpr unsigned char kGraphicControlFlags = 0x05;
constexpr char kOpeningComment[] = "                             ";  // 29 blanks
constexpr char kClosingComment[] = "Created by Quorvanta";           // written with its zero byte

bool IsUsableGeometry(int width, int height, int bytesPerPixel, double fps) {
  if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide) return false;
  if (bytesPerPixel < 3 || bytesPerPixel > std::numeric_limits<int32_t>::max() / width)
    return false;
  if (!(fps > 0) || !std::isfinite(fps)) return false;
  // The copy of the previous frame is the largest buffer.
  const uint64_t frameBytes = uint64_t(width) * uint64_t(height) * uint64_t(bytesPerPixel);
  return frameBytes <= uint64_t(std::numeric_limits<ptrdiff_t>::max());
}

struct ColorMapDeleter {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColorMap = std::unique_ptr<ColorMapObject, ColorMapDeleter>;

}  // namespace

WriterImpl::WriterImpl(const char* path, int width, int height, int bytesPerPixel, double fps)
    : _Width(width), _Height(height), _BytesPerPixel(bytesPerPixel), _Fps(fps) {
  // Nothing is created or truncated unless the writer can work.
  if (!path || !IsUsableGeometry(width, height, bytesPerPixel, fps) ||
      !_Indices.Allocate(width, height, 1)) {
    _Error = true;
    return;
  }
  _Palette.reset(new MMCQ);
  _Line.resize(width);
  int error = 0;
  _Gif = EGifOpenFileName(path, false, &error);
  if (!_Gif) {
    _Error = true;
    return;
  }
  if (!WriteInitialTags()) _Error = true;
}

WriterImpl::~WriterImpl() { Finalize(); }

bool WriterImpl::WriteInitialTags() {
  // giflib picks the version from images held in memory, which the
  // sequential interface never has; set it before the screen descriptor.
  EGifSetGifVersion(_Gif, true);
  const unsigned char loop[3] = {0x01, static_cast<unsigned char>(_LoopCount & 0xFF), 0x00};
  return EGifPutScreenDesc(_Gif, _Width, _Height, 8, 0, nullptr) == GIF_OK &&
         EGifPutExtensionLeader(_Gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(_Gif, 11, "NETSCAPE2.0") == GIF_OK &&
         EGifPutExtensionBlock(_Gif, sizeof loop, loop) == GIF_OK &&
         EGifPutExtensionTrailer(_Gif) == GIF_OK &&
         EGifPutExtension(_Gif, COMMENT_EXT_FUNC_CODE, sizeof kOpeningComment - 1,
                          kOpeningComment) == GIF_OK;
}

bool WriterImpl::WriteFrame(unsigned char const* pixels, int stride) {
  if (_Finalized || _Error) return false;
  if (!pixels) {
    _Error = true;
    return false;
  }
  const GifBitmap frame(pixels, _Width, _Height, stride, _BytesPerPixel);
  const Rect changed = FindBoundingBoxOfChangedPixels(frame, _Previous);
  const bool written = changed.IsEmpty() ? WriteBlankFrame() : WriteFrame(frame, changed);
  // A failed frame leaves a cut-off image in the file; nothing may follow it.
  if (!written || !RememberFrame(frame, changed)) {
    _Error = true;
    return false;
  }
  return true;
}

bool WriterImpl::WriteFrame(const GifBitmap& frame, const Rect& changed) {
  const Rect whole{0, 0, _Width, _Height};
  const Rect area = _UseDeltaFrames ? changed : whole;
  const GifBitmap* previous = _UseDeltaFrames && _Previous.Pixels() ? &_Previous : nullptr;
  // Without diffusion an index depends on its pixel alone and every changed
  // pixel lies inside `area`, so mapping the area alone gives the same
  // indices; diffusion carries errors in from outside, so it maps everything.
  const Rect mapped = _UseDithering ? whole : area;
  FloydSteinbergDithering mapper(_Palette.get(), _UseDithering);
  mapper.Convert(mapped.Width(), mapped.Height(), frame.Pixel(mapped.left, mapped.top),
                 frame.Stride(), _BytesPerPixel,
                 previous ? previous->Pixel(mapped.left, mapped.top) : nullptr,
                 previous ? previous->Stride() : 0, _Indices.MutableRow(mapped.top) + mapped.left,
                 _Indices.Stride(), _UseDynamicPalette || _FramesWritten == 0);
  return WriteFrame(_Indices.Region(area), area.left, area.top);
}

bool WriterImpl::WriteFrame(const GifBitmap& indices, int left, int top) {
  GifColorType colors[kColorTableSize] = {};
  const std::vector<BGRA> palette = _Palette->Palette();
  for (size_t i = 0; i < palette.size() && i < kColorTableSize; ++i)
    colors[i] = GifColorType{palette[i].r, palette[i].g, palette[i].b};
  const ColorMap map(GifMakeMapObject(kColorTableSize, colors));
  if (!map || !WriteImageExtensions(kContentTransparentIndex) ||
      EGifPutImageDesc(_Gif, left, top, indices.Width(), indices.Height(), false, map.get()) !=
          GIF_OK)
    return false;
  for (int y = 0; y < indices.Height(); ++y) {
    std::memcpy(_Line.data(), indices.Row(y), indices.Width());
    if (EGifPutLine(_Gif, _Line.data(), indices.Width()) != GIF_OK) return false;
  }
  ++_FramesWritten;
  return true;
}

bool WriterImpl::WriteBlankFrame() {
  GifColorType black[2] = {};
  const ColorMap map(GifMakeMapObject(2, black));
  GifPixelType pixel = kBlankTransparentIndex;
  if (!map || !WriteImageExtensions(kBlankTransparentIndex) ||
      EGifPutImageDesc(_Gif, 0, 0, 1, 1, false, map.get()) != GIF_OK ||
      EGifPutLine(_Gif, &pixel, 1) != GIF_OK)
    return false;
  ++_FramesWritten;
  return true;
}

bool WriterImpl::WriteImageExtensions(unsigned char transparentIndex) {
  const int delay = NextDelay();
  const unsigned char block[4] = {kGraphicControlFlags, static_cast<unsigned char>(delay & 0xFF),
                                  static_cast<unsigned char>(delay >> 8), transparentIndex};
  return EGifPutExtension(_Gif, GRAPHICS_EXT_FUNC_CODE, sizeof block, block) == GIF_OK;
}

bool WriterImpl::WriteFileEndExtensions() {
  return EGifPutExtension(_Gif, COMMENT_EXT_FUNC_CODE, sizeof kClosingComment, kClosingComment) ==
         GIF_OK;
}

bool WriterImpl::RememberFrame(const GifBitmap& frame, const Rect& changed) {
  // Outside the changed rectangle the kept copy already has the same
  // colours, so only the rectangle is copied.
  if (!_Previous.Pixels() && !_Previous.Allocate(_Width, _Height, _BytesPerPixel)) return false;
  const size_t rowBytes = static_cast<size_t>(changed.Width()) * _BytesPerPixel;
  for (int y = changed.top; y < changed.bottom; ++y)
    std::memcpy(_Previous.MutableRow(y) + static_cast<ptrdiff_t>(changed.left) * _BytesPerPixel,
                frame.Pixel(changed.left, y), rowBytes);
  return true;
}

// Each delay is the difference of two truncated times, so the delays add up
// to the frame rate's timeline without drift: 15 fps gives 6, 7, 7, 6, ...
int WriterImpl::NextDelay() const {
  const double n = _FramesWritten;
  const double delay = std::trunc(100.0 * (n + 1) / _Fps) - std::trunc(100.0 * n / _Fps);
  // The field has 16 bits; rates below 100/65535 fps clamp to its largest value.
  return delay <= 65535 ? static_cast<int>(delay) : 65535;
}

void WriterImpl::Finalize() {
  if (_Finalized) return;
  _Finalized = true;
  if (!_Gif) return;
  if (!WriteFileEndExtensions()) _Error = true;
  // Closing writes the trailer, flushes and frees the handle whatever the outcome.
  int error = 0;
  if (EGifCloseFile(_Gif, &error) != GIF_OK) _Error = true;
  _Gif = nullptr;
}

}  // namespace GIFMaker
