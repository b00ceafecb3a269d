// One recording opened for playback: the file, the AVI reader, the readers
// of its first video and first sound stream (ADPCM sound read as PCM), and,
// when it has a video stream, the frame decoder and the frame buffer.
#ifndef PLAYER_JYV2_VIDEO_H_
#define PLAYER_JYV2_VIDEO_H_

#include <fstream>
#include <memory>
#include <string>

#include "AVI20/Read/MediaStreamReader.h"
#include "AVI20/Read/Reader.h"
#include "AVI20/Read/Stream.h"
#include "jyv2_video_decoder.h"

class JYV2Video {
 public:
  // Opens the file at `path` (a "/persistent/..." name). A file that does not
  // open, that is not an AVI file, or whose headers or stream indexes the AVI
  // reader rejects, leaves the object without a container reader and without
  // stream readers. A recording whose session never ended opens with the
  // chunks that reached the file whole; one without any is rejected, and so
  // is a finished one that holds none of the chunks it promises (cut short
  // before its first). A recording ended with nothing in it opens empty.
  explicit JYV2Video(const std::string& path);
  // Releases in reverse order of making: frame buffer, decoder, sound and
  // video stream readers, container reader, container stream, file.
  ~JYV2Video();
  JYV2Video(const JYV2Video&) = delete;
  JYV2Video& operator=(const JYV2Video&) = delete;

  bool has_container() const { return containerReader != nullptr; }
  // Seconds; 0 without a container reader.
  double Duration() const;
  // Null without a container reader; otherwise present, possibly invalid.
  AVI20::Read::MediaStreamReader* video_reader() const { return videoReader.get(); }
  AVI20::Read::MediaStreamReader* audio_reader() const { return audioReader.get(); }
  // Present when the video stream reader is valid.
  JYV2VideoDecoder* decoder() const { return decoderPtr.get(); }
  // The frame buffer, of the decoder's frame size; present with the decoder.
  VideoBuffer* video_buffer() const { return _VidBuffer.get(); }

  // Whether a read through the stream readers failed (the file was cut or
  // damaged after it was opened). The stream readers share the AVI reader's
  // stream, which keeps that state, failing every later read, until it is
  // cleared.
  bool read_failed() const { return containerStream && !containerStream->IsGood(); }
  void ClearReadFailure() {
    if (containerStream) containerStream->Clear();
  }

 private:
  void Release();

  std::unique_ptr<std::ifstream> fileStream;
  std::unique_ptr<AVI20::Read::Stream> containerStream;
  std::unique_ptr<AVI20::Read::Reader> containerReader;
  std::unique_ptr<AVI20::Read::MediaStreamReader> videoReader;
  std::unique_ptr<AVI20::Read::MediaStreamReader> audioReader;
  std::unique_ptr<JYV2VideoDecoder> decoderPtr;
  std::unique_ptr<VideoBuffer> _VidBuffer;
};

#endif  // PLAYER_JYV2_VIDEO_H_
