/*
 * Each method forwards to a WriterImpl that the constructor creates and _Impl owns; failures are
 * recorded there and read back through WasError.
 */
#include "GIFMaker/Writer.h"

#include "WriterImpl.h"

namespace GIFMaker {

// Bad arguments still yield a writer, one that reports an error.
Writer::Writer(const char* path, int width, int height, int bytesPerPixel, double fps)
    : _Impl(new WriterImpl(path, width, height, bytesPerPixel, fps)) {}

// WriterImpl's destructor calls Finalize, so the file is closed here.
Writer::~Writer() = default;

bool Writer::WriteFrame(unsigned char const* pixels, int stride) {
  return _Impl->WriteFrame(pixels, stride);
}

bool Writer::WasError() const { return _Impl->WasError(); }

void Writer::Finalize() { _Impl->Finalize(); }

void Writer::SetUseDeltaFrames(bool use) { _Impl->SetUseDeltaFrames(use); }

void Writer::SetUseDithering(bool use) { _Impl->SetUseDithering(use); }

void Writer::SetUseDynamicPalette(bool use) { _Impl->SetUseDynamicPalette(use); }

}  // namespace GIFMaker
