// Turns a session's sound into its MS ADPCM stream: float channels in,
// resampled with speexdsp when the input rate differs from the output rate,
// converted to interleaved 16-bit (saturating), encoded into ADPCM blocks,
// each written as one chunk under the writer lock. Buffers of any length are
// taken: they are worked through in slices of at most one second. The
// resampler's filter delay means the first small buffers give no output yet,
// which is no failure; input the resampler fails on is replaced by silence of
// the time it lasts.
#ifndef RECORDING_SRC_AUDIO_WRITER_H_
#define RECORDING_SRC_AUDIO_WRITER_H_

#include <stdint.h>

#include <memory>
#include <vector>

#include "AVI20/Write/Writer.h"
#include "MSADPCM/Encoder.h"
#include "audio_buffer.h"
#include "sdk_util/simple_lock.h"
#include "write_failure.h"
#include "writer_interfaces.h"

struct SpeexResamplerState_;

class AudioWriter : public AudioWriterInterface, public MSADPCM::IEncoderObserver {
 public:
  AudioWriter(int inputSampleRate, int outputSampleRate, int bitDepth, int channels,
              AVI20::Write::MediaStreamWriter stream, sdk_util::SimpleLock* writerLock,
              std::shared_ptr<WriteFailure> failure = std::make_shared<WriteFailure>());
  ~AudioWriter() override;

  Result Init() override;
  // Once a block could not be written (by this writer or the session's
  // other one) sound is taken no more; the failure is reported to the
  // session's WriteFailure, not returned.
  Result WriteBuffer(AudioBuffer& buffer) override;
  // Zeros through the same path as sound (the resampler included), so the
  // sound around them keeps its place.
  Result WriteSilence(int64_t frames) override;
  // Pushes the resampler's tail out, then the last, padded block (unless the
  // session failed).
  Result Finalize() override;
  // The AVI writer goes: the stream handle is let go of first (under the
  // writer lock); any later chunk fails as on a failed store.
  void DetachStream();

  void OnMSADPCMBlockEncoded(const uint8_t* block, int size) override;

  // The 16-bit value of a float sample: x * 32767 in single precision,
  // truncated, saturated to the 16-bit range (NaN gives 0).
  static int16_t ToPCM16(float sample);

 protected:
  // One step of one channel through the resampler (speexdsp's float
  // process): takes up to *inFrames and makes up to *outFrames, and sets
  // both to what it did. Non-zero on failure.
  virtual int ResampleChannel(int channel, const float* in, uint32_t* inFrames, float* out,
                              uint32_t* outFrames);

 private:
  // Resamples the channels into `resampled` until every input frame is used,
  // encoding each second of output as it fills; returns the input frames
  // left when the resampler failed, 0 when it took them all.
  int ResampleAndEncode(const std::vector<float*>& channels, int frames);
  // Converts and encodes frames of the channels, one second at a time.
  void Encode(const std::vector<const float*>& channels, int frames);
  // Encodes silence for what `inputFrames` at the input rate last.
  void EncodeSilenceFor(int inputFrames);
  Result FlushResampler();
  // WriteBuffer's work: checks, resamples, converts and encodes.
  Result EncodeBuffer(AudioBuffer& buffer);
  // `r`, unless a block failed: that is reported, and the session is over.
  Result ReportFailedBlock(const Result& r);

  int bitDepth;
  std::vector<uint8_t> pcm;  // one second of interleaved 16-bit output
  int pcmFrames = 0;         // frames `pcm` holds
  int channels;
  std::unique_ptr<MSADPCM::Encoder> encoder;
  int bytesPerFrame = 0;
  AVI20::Write::MediaStreamWriter stream;
  int inputSampleRate;
  int outputSampleRate;
  std::vector<std::vector<float>> resampled;
  SpeexResamplerState_* resampler = nullptr;
  int latency = 0;
  // Input frames x output rate not yet turned into silence frames: what a
  // division by the input rate left, kept so that silence adds up exactly.
  int64_t silenceRemainder = 0;
  sdk_util::SimpleLock* writerLock;
  std::shared_ptr<WriteFailure> failure;
  // A block of the current hand-over could not be written (set under the
  // writer lock, read on the writing thread).
  bool blockFailed = false;
};

#endif  // RECORDING_SRC_AUDIO_WRITER_H_
