// Sound on its way to the audio writer: float samples (full scale -1..1),
// one array per channel, `frames` samples each. The arrays may be reached
// only after MapChannelData, which consumers call when channelData is empty.
#ifndef RECORDING_SRC_AUDIO_BUFFER_H_
#define RECORDING_SRC_AUDIO_BUFFER_H_

#include <stdint.h>

#include <vector>

#include "ppapi/cpp/audio_buffer.h"
#include "ppapi/cpp/media_stream_audio_track.h"
#include "ppapi/cpp/var_array_buffer.h"
#include "sdk_util/ref_object.h"

class AudioBuffer : public sdk_util::RefObject {
 public:
  virtual void MapChannelData() = 0;

  int32_t frames = 0;
  std::vector<float*> channelData;
  int32_t channelCount = 0;

 protected:
  ~AudioBuffer() override = default;
};

// Channels the page posted: one array buffer of 32-bit floats each. The
// frame count comes from the first; the message handler makes sure that
// every channel has the same length.
class VarArrayAudioBuffer : public AudioBuffer {
 public:
  explicit VarArrayAudioBuffer(std::vector<pp::VarArrayBuffer> buffers);
  void MapChannelData() override;

 protected:
  ~VarArrayAudioBuffer() override;

 private:
  std::vector<pp::VarArrayBuffer> arrayBuffers;
};

// Channels whose memory belongs to someone else (the track-fed source's
// accumulator), valid while this lives.
class RawPointerAudioBuffer : public AudioBuffer {
 public:
  RawPointerAudioBuffer(int frames, const std::vector<float*>& channels);
  void MapChannelData() override {}
};

// A track's sound buffer, given back to its track when the last reference
// goes.
class MediaStreamAudioBufferRef : public sdk_util::RefObject {
 public:
  MediaStreamAudioBufferRef(const pp::MediaStreamAudioTrack& track, const pp::AudioBuffer& buffer)
      : track(track), buffer(buffer) {}

  pp::MediaStreamAudioTrack track;
  pp::AudioBuffer buffer;

 protected:
  ~MediaStreamAudioBufferRef() override;
};

#endif  // RECORDING_SRC_AUDIO_BUFFER_H_
